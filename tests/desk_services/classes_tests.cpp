/*
 * Checks small service classes and routines: a collection reached by position or key, sorting,
 * rectangles, exchange of list rows, angle and image orientation arithmetic, recognition of
 * programs by file name, and the status text relay. In the collection and the row swapper
 * positions count from 1, and collection keys ignore letter case. The point mapping between stored
 * and displayed images is tested by itself and then serves to work out what the rectangle mapping
 * must return. Tests built on DeskTest use its log, pointer record or application object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "desk/services/cKeyValue.h"
#include "desk/services/cListItemSwapper.h"
#include "desk/services/cRect.h"
#include "desk/services/cSorter.h"
#include "desk/services/keyedcollection.h"
#include "desk/services/mathroutines.h"
#include "desk/services/miscellaneous.h"
#include "desk_fixture.h"

using namespace corv::desk;
using corv::desk::test::DeskTest;
using Strings = std::vector<std::string>;

namespace {

template <class T>
Strings texts(const KeyedCollection<T>& c) {
  Strings out;
  for (const auto& item : c) out.push_back(item);
  return out;
}

TEST(KeyedCollectionTest, PositionsKeysAndErrors) {
  KeyedCollection<std::string> c;
  c.add("a", "Img");
  c.add("b");
  c.add("c", "third");
  EXPECT_EQ(c.count(), 3u);
  EXPECT_EQ(c.item(1), "a");
  EXPECT_EQ(c.item("IMG"), "a");
  EXPECT_TRUE(c.hasKey("img"));
  EXPECT_FALSE(c.hasKey(""));
  // Error numbers tell the cases apart: 457 for a key in use whatever its letter case, 9 for a
  // position outside 1 to 3, 5 for an unknown key. The std::size_t on the last call selects
  // removal by position.
  const std::pair<std::function<void()>, int> failures[] = {
      {[&] { c.add("x", "iMG"); }, 457}, {[&] { c.item(0); }, 9},        {[&] { c.item(4); }, 9},
      {[&] { c.item("nope"); }, 5},      {[&] { c.remove("nope"); }, 5}, {[&] { c.remove(std::size_t{9}); }, 9},
  };
  for (const auto& [call, number] : failures) {
    try {
      call();
      ADD_FAILURE() << "no error " << number;
    } catch (const VbError& e) {
      EXPECT_EQ(e.number(), number);
    }
  }
  EXPECT_EQ(c.count(), 3u);  // the failed add changed nothing
  // Positions refer to the collection as it is at the call: after this insert b has moved from 2
  // to 3, so addAfter with 3 puts the new text behind b.
  c.addBefore("first", 1, "F");
  c.addAfter("after-b", 3);
  EXPECT_EQ(texts(c), (Strings{"first", "a", "b", "after-b", "c"}));
  c.remove("img");
  EXPECT_EQ(texts(c), (Strings{"first", "b", "after-b", "c"}));
  EXPECT_EQ(c.keyAt(4), "third");
  c.add("again", "IMG");  // the key is free again
  // The collection hands out the stored object.
  c.item("third") += "!";
  EXPECT_EQ(c.item(4), "c!");
  KeyedCollection<std::string> copy = c;
  copy.item(1) = "changed";
  EXPECT_EQ(c.item(1), "first");
  EXPECT_EQ(copy.item("f"), "changed");
}

TEST(KeyedCollectionTest, SharedElementsAreTheSameObjects) {
  KeyedCollection<std::shared_ptr<int>> a;
  a.add(std::make_shared<int>(1), "x");
  // The copy holds its own shared_ptr to the same int, so a write through one collection is seen
  // through the other.
  KeyedCollection<std::shared_ptr<int>> b = a;
  *b.item("X") = 5;
  EXPECT_EQ(*a.item(1), 5);
}

TEST(RectTest, CornersScaleAndText) {
  cRect r;
  // The two corners may come in either order: x runs from 10 to 30 and y from 20 to 50, so the
  // smaller values give the origin and the differences 20 and 30 the size.
  r.init2(10, 50, 30, 20);
  EXPECT_EQ(r.toString(), "10:20:20:30");
  r.init(3, 5, 7, 9);
  // Halves go to the even neighbour: 1.5, 2.5, 3.5 and 4.5 become 2, 2, 4 and 4.
  r.resize(0.5);
  EXPECT_EQ(r.toString(), "2:2:4:4");
  r.init2(-5, 3, -9, -1);
  EXPECT_EQ(r.toString(), "-9:-1:4:4");
}

TEST_F(DeskTest, SorterSortsArraysAndLogsThem) {
  // Logging has to be on before the sort, because the sorter writes the values as it finds them
  // and again, after two asterisks, once they are in order.
  logToFile();
  std::vector<int> numbers{3, 10, 2};
  cSorter().sort(numbers);
  EXPECT_EQ(numbers, (std::vector<int>{2, 3, 10}));
  EXPECT_NE(logText().find("): 3,10,2,\r\n"), std::string::npos);
  EXPECT_NE(logText().find("): \r\n**2,3,10,\r\n"), std::string::npos);
  Strings words{"b", "B", "a"};
  cSorter().sort(words);
  EXPECT_EQ(words, (Strings{"B", "a", "b"}));  // texts compare exactly
}

TEST(SorterTest, SortCollectionIgnoresCaseAndKeepsEqualOrder) {
  KeyedCollection<std::string> list;
  int n = 0;
  // The text a is added as k2 and A as k4; they are equal without regard to case, so the order of
  // adding puts a first.
  for (const char* s : {"B", "a", "C", "A"}) list.add(s, "k" + std::to_string(++n));
  cSorter().SortCollection(list);
  EXPECT_EQ(texts(list), (Strings{"a", "A", "B", "C"}));
  EXPECT_FALSE(list.hasKey("k1"));  // keys are not carried over
  Strings plain{"b", "A", "a", "B"};
  cSorter().SortCollection(plain);
  EXPECT_EQ(plain, (Strings{"A", "a", "b", "B"}));
}

struct Item {
  int value;
  std::string id;
};

TEST_F(DeskTest, SortByPropertyIsStableAndKeepsKeysOnlyWhenAsked) {
  auto make = [] {
    KeyedCollection<Item> list;
    for (const Item& i : {Item{1, "a"}, Item{3, "b"}, Item{3, "c"}, Item{2, "d"}}) list.add(i, i.id);
    return list;
  };
  const std::function<int(const Item&)> value = [](const Item& i) { return i.value; };
  const std::function<std::string(const Item&)> key = [](const Item& i) { return i.id; };
  auto ids = [](const KeyedCollection<Item>& l) {
    std::string s;
    for (const Item& i : l) s += i.id;
    return s;
  };
  KeyedCollection<Item> list = make();
  // The argument false sorts from high to low: 3, 3, 2, 1. The equal items b and c keep their
  // order, and the key function lets a moved item be stored under its id again.
  cSorter().SortCollectionByProperty(list, value, false, key);
  EXPECT_EQ(ids(list), "bcda");
  for (const char* k : {"a", "b", "c", "d"}) EXPECT_EQ(list.item(k).id, k);
  EXPECT_FALSE(pointer->waitCursor);
  // The wait cursor is turned on once and off once for the whole sort; this is checked before a
  // second sort can add to the history.
  EXPECT_EQ(pointer->history, (std::vector<bool>{true, false}));

  list = make();
  cSorter().SortCollectionByProperty(list, value, true);
  EXPECT_EQ(ids(list), "adbc");
  EXPECT_TRUE(list.hasKey("a"));   // never moved
  EXPECT_FALSE(list.hasKey("d"));  // moved without a key property
}

TEST(ListItemSwapperTest, ExchangesWholeRows) {
  ListRows rows;
  rows.rows = {{"k1", "one", {"1a", "1b"}, true}, {"k2", "two", {"2a", "2b"}, false}, {"k3", "three", {"3a", "3b"}, false}};
  cListItemSwapper swapper;
  EXPECT_TRUE(swapper.swapListItems(1, 3, rows));
  EXPECT_EQ(rows.rows[0].key, "k3");
  EXPECT_EQ(rows.rows[0].text, "three");
  EXPECT_EQ(rows.rows[0].subItems, (Strings{"3a", "3b"}));
  EXPECT_FALSE(rows.rows[0].checked);
  EXPECT_EQ(rows.rows[2].key, "k1");
  EXPECT_TRUE(rows.rows[2].checked);
  // With false as the last argument the main texts stay behind while the keys move, so text and
  // key of a row may no longer belong together.
  EXPECT_TRUE(swapper.swapListItemsEx(1, 2, rows, false));
  EXPECT_EQ(rows.rows[0].text, "three");  // main texts stay
  EXPECT_EQ(rows.rows[0].key, "k2");
  const auto before = rows.rows;
  // With three rows, 0, -1 and 4 are no valid positions; the call returns false and must leave the
  // rows as they were.
  for (const auto& [a, b] : {std::pair{0, 1}, {1, 4}, {-1, 2}}) EXPECT_FALSE(swapper.swapListItems(a, b, rows));
  EXPECT_EQ(rows.rows.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(rows.rows[i].key, before[i].key);
  EXPECT_THROW(rows.setKey(1, "k1"), VbError);  // keys stay unique
  cKeyValue<std::string, double> kv;
  kv.setKeyValue("fov", 50.5);
  EXPECT_EQ(kv.getKey(), "fov");
  EXPECT_EQ(kv.getValue(), 50.5);
}

TEST(MathRoutines, AnglesAndInverseFunctions) {
  EXPECT_EQ(degToRad(180), static_cast<float>(3.14159265358979));
  EXPECT_EQ(radToDeg(1), static_cast<float>(57.29577951308238));
  // The real function is infinite at 1 and undefined at -1.5, so callers get the marker 999
  // instead of an infinity or NaN.
  EXPECT_EQ(hyperbolicArcTangent(1), 999);
  EXPECT_EQ(hyperbolicArcTangent(-1.5), 999);
  EXPECT_NEAR(hyperbolicArcTangent(0.5), std::atanh(0.5), 1e-12);
  EXPECT_NEAR(hyperbolicSine(1), std::sinh(1.0), 1e-12);
  EXPECT_NEAR(hyperbolicCosine(1), std::cosh(1.0), 1e-12);
  EXPECT_NEAR(hyperbolicArcSine(2), std::asinh(2.0), 1e-12);
  EXPECT_EQ(arcSin(1), 1.570796326794895);
  EXPECT_EQ(arcSin(-1), -1.570796326794895);
  EXPECT_NEAR(arcSin(0.5), std::asin(0.5), 1e-12);
  EXPECT_EQ(arcCos(1), 0);
  EXPECT_EQ(arcCos(-1), kPi);
  EXPECT_EQ(arcCos(1.0000001), 0);  // rounding noise past 1
  EXPECT_NEAR(arcCos(0.5), std::acos(0.5), 1e-12);
  // With x at 0 there is no quotient y / x, so the sign of y decides between plus and minus a
  // quarter turn; both zero gives 0.
  struct {
    double y, x, result;
  } cases[] = {{0, 0, 0}, {1, 0, 1.5707963267949}, {-1, 0, -1.5707963267949}, {0, -1, 3.14159265358979}};
  for (const auto& c : cases) EXPECT_EQ(corv::desk::atan2(c.y, c.x), c.result) << c.y << "," << c.x;
  EXPECT_NEAR(corv::desk::atan2(-1, -1), -2.356194490192, 1e-9);
  EXPECT_EQ(minOf(2, 2), 2);
  EXPECT_EQ(clampTo(5.0, 0.0, 3.0), 3.0);
  EXPECT_EQ(clampTo(-1, 0, 3), 0);
}

TEST(MathRoutines, OrientationTurnsAndBack) {
  // Worked from the point 100, 200 in a 4000 x 3000 image. For 6, x becomes 3000 - 1 - 200 = 2799
  // and y becomes 100; for 8, x becomes 200 and y becomes 4000 - 1 - 100 = 3899; 3 mirrors both.
  struct {
    int orientation;
    float x, y, width, height;
  } cases[] = {{6, 2799, 100, 3000, 4000}, {8, 200, 3899, 3000, 4000}, {3, 3899, 2799, 4000, 3000}, {1, 100, 200, 4000, 3000}};
  for (const auto& c : cases) {
    float x = 100, y = 200, w = 4000, h = 3000;
    rotatePointByOrientation(x, y, c.orientation, w, h);
    EXPECT_EQ(x, c.x) << c.orientation;
    EXPECT_EQ(y, c.y) << c.orientation;
    EXPECT_EQ(w, c.width) << c.orientation;
    EXPECT_EQ(h, c.height) << c.orientation;
    // The call above has exchanged w and h for 6 and 8, so the way back is given the stored size,
    // not the changed variables.
    unrotatePointByOrientation(x, y, c.orientation, 4000, 3000);
    EXPECT_EQ(x, 100) << c.orientation;
    EXPECT_EQ(y, 200) << c.orientation;
  }
  // The centre of five pixels lies at 2.5 and y grows upwards: x is 3 - 2.5 = 0.5 and y is 2.5 - 0
  // = 2.5.
  const PointI p = pixelToCenteredRounded(3, 0, 5, 5);
  EXPECT_EQ(p.x, 0);  // 0.5 to the even neighbour
  EXPECT_EQ(p.y, 2);  // 2.5 to the even neighbour
  const PointI q = centeredToPixelRounded(0, 0, 5, 5);
  EXPECT_EQ(q.x, 2);
  EXPECT_EQ(q.y, 2);
  // The corner pixels of a turned image are the corner pixels of the stored one.
  for (int orientation : {3, 6, 8}) {
    float x = 0, y = 0, w = 4000, h = 3000;
    rotatePointByOrientation(x, y, orientation, w, h);
    EXPECT_TRUE((x == 0 || x == w - 1) && (y == 0 || y == h - 1)) << orientation << ": " << x << "," << y;
  }
}

// A box drawn over a turned photograph (a selection box, a finder's region)
// goes back to the stored pixel grid covering exactly the pixels it covered
// on screen: its two corner pixels turned back by the point mapping span it,
// and a box over the whole picture is the whole stored image.
TEST(MathRoutines, BoxesOverTurnedImagesCoverTheSamePixels) {
  const float W = 4000, H = 3000;
  const auto box = [](std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    cRect r;
    r.init(x, y, width, height);
    return r;
  };
  for (int orientation : {1, 3, 6, 8}) {
    const bool quarter = orientation == 6 || orientation == 8;
    const std::int32_t shownW = quarter ? 3000 : 4000, shownH = quarter ? 4000 : 3000;
    // Points keep their pixel-to-pixel mapping: every stored pixel lands on a
    // displayed pixel and comes back to itself.
    const float points[][2] = {{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}, {100, 200}, {1999, 1500}};
    for (const auto& p : points) {
      float x = p[0], y = p[1], w = W, h = H;
      rotatePointByOrientation(x, y, orientation, w, h);
      EXPECT_EQ(w, shownW);
      EXPECT_EQ(h, shownH);
      EXPECT_TRUE(x >= 0 && x <= w - 1 && y >= 0 && y <= h - 1) << orientation << ": " << x << "," << y;
      unrotatePointByOrientation(x, y, orientation, W, H);
      EXPECT_EQ(x, p[0]) << orientation;
      EXPECT_EQ(y, p[1]) << orientation;
    }
    // Displayed rectangles: the whole picture, boxes at the edges and inside, one pixel.
    const cRect boxes[] = {box(0, 0, shownW, shownH), box(2800, 100, 100, 50), box(0, 0, 1, 1),
                           box(shownW - 1, shownH - 1, 1, 1), box(10, 20, 30, 40), box(0, shownH - 7, shownW, 7)};
    for (const cRect& shown : boxes) {
      // The expected box from the two corner pixels, each turned back on its own.
      float x1 = static_cast<float>(shown.x), y1 = static_cast<float>(shown.y);
      // The far corner is the last pixel inside the box, hence the - 1; a box from 2800 with width
      // 100 ends at 2899.
      float x2 = static_cast<float>(shown.x + shown.width - 1), y2 = static_cast<float>(shown.y + shown.height - 1);
      unrotatePointByOrientation(x1, y1, orientation, W, H);
      unrotatePointByOrientation(x2, y2, orientation, W, H);
      // Turning may change which corner is the smaller one, so the origin is the minimum; the + 1
      // turns the distance between two included pixels back into a count, which keeps a one-pixel
      // box at width 1.
      const cRect expected =
          box(static_cast<std::int32_t>(std::min(x1, x2)), static_cast<std::int32_t>(std::min(y1, y2)),
              static_cast<std::int32_t>(std::fabs(x2 - x1)) + 1, static_cast<std::int32_t>(std::fabs(y2 - y1)) + 1);
      cRect r = shown;
      unrotateRectByOrientation(r, orientation, W, H);
      EXPECT_EQ(r.toString(), expected.toString()) << "orientation " << orientation << ", box " << shown.toString();
      EXPECT_GE(r.x, 0);
      EXPECT_GE(r.y, 0);
      EXPECT_LE(r.x + r.width, 4000);
      EXPECT_LE(r.y + r.height, 3000);
    }
    cRect whole = box(0, 0, shownW, shownH);
    unrotateRectByOrientation(whole, orientation, W, H);
    EXPECT_EQ(whole.toString(), "0:0:4000:3000") << orientation;
  }
  // The displayed columns 2800 to 2899 of an orientation-6 picture are the
  // stored rows 199 down to 100.
  cRect r = box(2800, 100, 100, 50);
  unrotateRectByOrientation(r, 6, W, H);
  // Displayed rows 100 to 149 become stored columns, so the 100 x 50 box comes back 50 wide and
  // 100 high.
  EXPECT_EQ(r.toString(), "100:100:50:100");
}

TEST(DialectPredicates, TheEndingOfTheProgramNameWithOrWithoutExe) {
  // Each predicate tests the ending of the file name, without regard to
  // letter case, with or without ".exe"; anything after the name (a blank, a
  // quote, another extension, a final slash) makes it false.
  struct {
    const char* path;
    bool ownStitcher, ptStitcher, ownOptimizer;
  } cases[] = {
      {"C:\\Tools\\CORVWEAVE.EXE", true, false, true},
      {"/usr/bin/corvweave", true, false, true},
      {"corvweave", true, false, true},
      {"/opt/Corvweave.exe", true, false, true},
      {"C:\\Tools\\mycorvweave.exe", true, false, true},
      {"/usr/local/bin/mycorvweave", true, false, true},
      {"/opt/corvweave-dir/x-CORVWEAVE", true, false, true},
      {"C:\\Tools\\corvweave.exe ", false, false, false},
      {"C:\\Tools\\corvweave.exe.bak", false, false, false},
      {"\"C:\\Tools\\corvweave.exe\"", false, false, false},
      {"/usr/bin/corvweave2", false, false, false},
      {"/opt/corvweave/", false, false, false},
      {"/opt/corvweave/enblend", false, false, false},
      {"", false, false, false},
      {"C:\\PT\\PTStitcher.exe", false, true, false},
      {"/opt/pt/PTStitcher", false, true, false},
      {"ptstitcher.EXE", false, true, false},
      {"/opt/pt/oldPTStitcher", false, true, false},
      {"/usr/bin/PTmender", false, false, false},
      {"PTStitcher.exe.old", false, false, false},
      {"/x/PTStitcher/", false, false, false},
      {"C:\\x\\QRVOptimizer.exe", false, false, true},
      {"qrvoptimizer", false, false, true},
      {"/opt/myQRVOptimizer", false, false, true},
      {"/usr/bin/PToptimizer", false, false, false},
      {"C:\\x\\QRVOptimizer.exe\"", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(usesOwnStitcher(c.path), c.ownStitcher) << c.path;
    EXPECT_EQ(usesPTStitcher(c.path), c.ptStitcher) << c.path;
    EXPECT_EQ(usesOwnOptimizer(c.path), c.ownOptimizer) << c.path;
  }
  EXPECT_EQ(stitcherBaseName("C:\\PT\\PTStitcher.exe"), "PTStitcher");
  // The dot in corv.d belongs to a folder and must not be taken for the start of an extension.
  EXPECT_EQ(stitcherBaseName("/opt/corv.d/corvweave"), "corvweave");
  EXPECT_EQ(stitcherBaseName("/usr/local/bin/mycorvweave"), "mycorvweave");
}

TEST(DialectPredicates, OutputFormatGroups) {
  for (int f = 0; f <= 20; ++f) {
    EXPECT_EQ(isMultipleTIFFOutputFormat(f), f == 11 || f == 12 || f == 14) << f;
    EXPECT_EQ(isBlendedOutputFormat(f), f == 14) << f;
  }
}

}  // namespace

namespace {

TEST_F(DeskTest, StatusRelayShowsTextsOnlyWhileTheFirstRelayLives) {
  auto status = std::make_shared<FakeStatusWindow>();
  app_.setStatusWindow(status);
  // No relay is listening yet, so this text is dropped rather than kept for later.
  relayStatus("before any relay");
  {
    cEventHandler outer;
    EXPECT_TRUE(outer.isListening());
    relayStatus("Reading project");
    {
      cEventHandler inner;  // a second relay does not listen, and its end hides nothing
      EXPECT_FALSE(inner.isListening());
    }
    // The end of inner must not close the window that outer still uses; outer hides it when it is
    // destroyed.
    EXPECT_TRUE(status->visible);
    relayStatus("50% complete");
  }
  EXPECT_FALSE(status->visible);
  relayStatus("after the relay");
  EXPECT_EQ(status->shown, (Strings{"Reading project", "50% complete"}));
}

}  // namespace
