/*
 * Checks how a long list of images is cut into pages of tabs and how tabs are marked with the
 * number of points they share with a chosen image. Populating a strip sets its tabs and its page
 * start, and a click is turned into an image number from the tab and that page start. Marks are
 * written into the captions of a populated strip, so old ones must be cleared before those of
 * another image are added.
 */
#include <gtest/gtest.h>

#include "desk/cpeditor/tabstrip.h"
#include "tests/desk_project/project_fixture.h"

namespace corv::desk::test {
namespace {

std::vector<std::string> captions(const TabStripModel& s) {
  std::vector<std::string> out;
  for (const ImageTab& t : s.tabs) out.push_back(t.caption);
  return out;
}

std::string plain(std::int32_t n) { return std::to_string(n); }

TEST(TabStrip, PagesOf250For600Images) {
  struct Case {
    std::int32_t index;
    std::int32_t pageStart;
    bool prev, next;
    std::int32_t first, last;
  } cases[] = {
      {1, 0, false, true, 1, 250},      {250, 0, false, true, 1, 250},   {260, 250, true, true, 251, 500},
      {500, 250, true, true, 251, 500}, {501, 500, true, false, 501, 600}, {600, 500, true, false, 501, 600},
  };
  TabStripModel strip;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // The same strip serves every case, so each call must replace the tabs of the one before.
    // Image 500 is still on the page starting at 250, since (500 - 1) / 250 * 250 = 250; image 501
    // opens the next.
    strip.populate(c.index, 600, 250, plain);
    EXPECT_EQ(strip.pageStart, c.pageStart);
    const auto cap = captions(strip);
    ASSERT_FALSE(cap.empty());
    EXPECT_EQ(cap.front() == "Prev", c.prev);
    EXPECT_EQ(cap.back() == "Next", c.next);
    const std::size_t firstImage = c.prev ? 1 : 0;
    EXPECT_EQ(cap[firstImage], std::to_string(c.first));
    EXPECT_EQ(cap[cap.size() - 1 - (c.next ? 1 : 0)], std::to_string(c.last));
    // Prev and Next are tabs too: the middle page has 250 + 2, the last one 100 + 1.
    EXPECT_EQ(cap.size(), static_cast<std::size_t>(c.last - c.first + 1) + c.prev + c.next);
    EXPECT_EQ(strip.tabs[firstImage].key, "Img" + std::to_string(c.first));
  }
  // Going back down moves the page back.
  strip.populate(260, 600, 250, plain);
  EXPECT_EQ(strip.pageStart, 250);
  strip.populate(3, 600, 250, plain);
  EXPECT_EQ(strip.pageStart, 0);
  // The result is a tab position counted from 0, not an image number.
  EXPECT_EQ(strip.findImage(3), 2);
  // The key was stored as "Img3", so the search must ignore case.
  EXPECT_EQ(strip.findKey("img3"), 2);
}

TEST(TabStrip, NextAndPrevChooseTheNeighbouringPagesImage) {
  TabStripModel strip;
  strip.populate(300, 600, 250, plain);  // offset 250
  ASSERT_EQ(strip.tabs.front().key, "Prev");
  // Next leads to the first image after this page, 250 + 250 + 1; Prev leads to the last image
  // before it, which equals the page start.
  EXPECT_EQ(imageForTabClick(strip.tabs.back(), strip.pageStart, 250), 501);
  EXPECT_EQ(imageForTabClick(strip.tabs.front(), strip.pageStart, 250), 250);
  EXPECT_EQ(imageForTabClick({"Img7", "7* (12)"}, 0, 250), 7);
}

TEST(TabStrip, CaptionsWithNamesAndTheNumberReadBack) {
  EXPECT_EQ(imageTabCaption(12, "/photos/trip/IMG_0012.JPG", true), "12:IMG_0012");
  EXPECT_EQ(imageTabCaption(12, "C:\\photos\\IMG_0012.JPG", true), "12:IMG_0012");
  EXPECT_EQ(imageTabCaption(12, "/photos/IMG_0012.JPG", false), "12");
  // Only the leading digits count; the digits of the name or of the shared count must not be read.
  // A caption without a number gives 0.
  EXPECT_EQ(imageNumberFromCaption("12:IMG_0034"), 12);
  EXPECT_EQ(imageNumberFromCaption("4* (12)"), 4);
  EXPECT_EQ(imageNumberFromCaption("Next"), 0);
  EXPECT_FALSE(captionStartsWithDigit("Prev"));
  EXPECT_TRUE(captionStartsWithDigit("3"));
}

class TabStripMarks : public ProjectTest {};

TEST_F(TabStripMarks, SharedPointsMarkTheOtherStripAndFillTheTooltip) {
  for (int i = 1; i <= 6; ++i) addImage("/p/IMG_000" + std::to_string(i) + ".JPG");
  auto img5 = project->fileDataForIndex(5);
  img5->yaw = 10.5f;
  img5->pitch = -2.0f;
  for (int i = 0; i < 12; ++i) addCP("/p/IMG_0004.JPG", "/p/IMG_0005.JPG", i, i, i, i);
  // Image 5 is the second image of the first twelve points and the first image of these three, so
  // both sides must be counted.
  for (int i = 0; i < 3; ++i) addCP("/p/IMG_0005.JPG", "/p/IMG_0002.JPG", i, i, i, i);

  const auto shared = sharedImagesOf(*project, 5);
  ASSERT_EQ(shared.size(), 2u);
  // Ordered by image number, although the points with image 4 were added first.
  EXPECT_EQ(shared[0], (SharedImage{2, 3}));
  EXPECT_EQ(shared[1], (SharedImage{4, 12}));
  EXPECT_EQ(imageTabToolTip(*project, 5, shared),
            "Img#5 (IMG_0005.JPG, 0KB): YPR=10.5, -2.0, 0.0.  Shares 15 points with 2 images:  Img#2 (3)  Img#4 (12)  ");

  TabStripModel other;
  other.populate(1, 6, 250, plain);
  addSharedMarks(other, shared, 6, 250);
  EXPECT_EQ(captions(other), (std::vector<std::string>{"1", "2* (3)", "3", "4* (12)", "5", "6"}));
  // Choosing another image removes the old marks first.
  clearSharedMarks(other);
  addSharedMarks(other, sharedImagesOf(*project, 4), 6, 250);
  EXPECT_EQ(captions(other), (std::vector<std::string>{"1", "2", "3", "4", "5* (12)", "6"}));

  EXPECT_EQ(imageTabToolTip(*project, 6, sharedImagesOf(*project, 6)),
            "Img#6 (IMG_0006.JPG, 0KB): YPR=0.0, 0.0, 0.0.  Shares no control points with other images");
}

TEST_F(TabStripMarks, AnImageOffTheOtherPageGetsNoMarkAndNextStaysNext) {
  TabStripModel other;
  other.populate(1, 300, 250, plain);
  // Image 251 would fall at position 250, where the Next tab stands, so it must be skipped rather
  // than overwrite that caption.
  addSharedMarks(other, {{251, 4}, {250, 2}}, 300, 250);
  EXPECT_EQ(other.tabs[249].caption, "250* (2)");
  EXPECT_EQ(other.tabs.back().caption, "Next");
  // On a later page the "Prev" tab takes the first place.
  other.populate(260, 300, 250, plain);
  addSharedMarks(other, {{251, 4}}, 300, 250);
  EXPECT_EQ(other.tabs[0].caption, "Prev");
  EXPECT_EQ(other.tabs[1].caption, "251* (4)");
}

}  // namespace
}  // namespace corv::desk::test
