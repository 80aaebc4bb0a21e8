/*
 * Checks what the control-point screen draws and lists, without opening a window. Drawing
 * functions append items to a DisplayList, and the tests read them back by type with all<T>(), in
 * the order they were added. Stored image positions are multiplied by the magnification to give
 * viewer positions, while marker sizes stay in viewer pixels. The remaining tests cover the texts
 * of the point list, the choice of straight lines and the keyboard table. Because items
 * accumulate, a list is cleared before it is used for another case.
 */
#include <gtest/gtest.h>

#include "desk/cpeditor/cpkeys.h"
#include "desk/cpeditor/cplist.h"
#include "desk/cpeditor/displaylist.h"
#include "desk/project/cControlPoint.h"
#include "desk/project/cFileData.h"
#include "desk/project/cPolygon.h"

namespace corv::desk {
namespace {

// The first pair of coordinates belongs to the left image and the second to the right. The colour
// keeps red in its lowest byte, so 0x0000FF is drawn as RgbColor{255, 0, 0}.
cControlPoint point(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  cControlPoint cp;
  cp.Image1 = "a";
  cp.image2 = "b";
  cp.x1 = x1;
  cp.y1 = y1;
  cp.x2 = x2;
  cp.y2 = y2;
  cp.color = 0x0000FF;  // red
  return cp;
}

TEST(Markers, TheFourShapes) {
  MarkerStyle style;
  style.radius = 5;
  style.drawWidth = 3;
  const RgbColor red{255, 0, 0};
  DisplayList list;

  style.markerType = 0;
  addMarkerShape(list, {100, 50}, red, 5, style);
  ASSERT_EQ(list.all<DlCircle>().size(), 1u);
  EXPECT_EQ(list.all<DlCircle>()[0].radius, 5);
  EXPECT_EQ(list.all<DlCircle>()[0].width, 3);

  list.clear();
  style.markerType = 1;
  addMarkerShape(list, {100, 50}, red, 5, style);
  ASSERT_EQ(list.all<DlRect>().size(), 1u);
  // The square reaches one radius to each side: 100 - 5 = 95, 50 - 5 = 45, and the sides are 2 * 5
  // = 10.
  EXPECT_EQ(list.all<DlRect>()[0].rect, (RectI{95, 45, 10, 10}));

  // Diagonal cross: four strokes from 3 to 5 pixels off the centre, the centre open.
  list.clear();
  style.markerType = 2;
  addMarkerShape(list, {100, 50}, red, 5, style);
  const auto diagonal = list.all<DlLine>();
  ASSERT_EQ(diagonal.size(), 4u);
  // The order of the strokes and of their ends is compared too: the first runs inwards, the second
  // outwards.
  const std::pair<PointI, PointI> expectedDiagonal[4] = {
      {{95, 45}, {97, 47}}, {{103, 53}, {105, 55}}, {{105, 45}, {103, 47}}, {{97, 53}, {95, 55}}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(diagonal[i].a.x, expectedDiagonal[i].first.x);
    EXPECT_EQ(diagonal[i].a.y, expectedDiagonal[i].first.y);
    EXPECT_EQ(diagonal[i].b.x, expectedDiagonal[i].second.x);
    EXPECT_EQ(diagonal[i].b.y, expectedDiagonal[i].second.y);
    EXPECT_GE(std::abs(diagonal[i].a.x - 100), 3);
    EXPECT_GE(std::abs(diagonal[i].b.x - 100), 3);
  }

  list.clear();
  style.markerType = 3;
  addMarkerShape(list, {100, 50}, red, 5, style);
  const auto upright = list.all<DlLine>();
  ASSERT_EQ(upright.size(), 4u);
  // The upright cross has the same open centre: stroke 0 is the upper arm, from 5 to 3 pixels
  // above the centre, and stroke 2 is the right arm.
  EXPECT_EQ(upright[0].a.y, 45);
  EXPECT_EQ(upright[0].b.y, 47);
  EXPECT_EQ(upright[2].a.x, 105);
  EXPECT_EQ(upright[2].b.x, 103);

  list.clear();
  style.markerType = 7;
  addMarkerShape(list, {100, 50}, red, 5, style);
  // An unknown marker type adds nothing instead of falling back to another shape.
  EXPECT_TRUE(list.empty());
}

TEST(Markers, HighlightRadiiRoundHalvesToEven) {
  MarkerStyle style;
  style.radius = 5;
  EXPECT_EQ(markerRadius(style, true), 8);  // 7.5
  EXPECT_EQ(markerRadius(style, false), 5);
  style.radius = 3;
  // A highlighted marker is 1.5 times as large. Both results are ties, and this one tells the
  // rules apart: rounding halves up would give 5.
  EXPECT_EQ(markerRadius(style, true), 4);  // 4.5
}

TEST(Markers, PointsAreDrawnInBothViewersAtTheMagnification) {
  MarkerStyle style;
  style.markerType = 0;
  DisplayList left, right;
  // The point is highlighted and the magnification is 0.5, so x = 200 becomes 100 on the left and
  // x = 60 becomes 30 on the right.
  addControlPointMarker(left, right, point(200, 101, 60, 40), true, style, 0.5f);
  ASSERT_EQ(left.all<DlCircle>().size(), 1u);
  EXPECT_EQ(left.all<DlCircle>()[0].centre.x, 100);
  EXPECT_EQ(left.all<DlCircle>()[0].centre.y, 50);  // 50.5 to even
  // The radius is 5 * 1.5 rounded to 8; the magnification does not shrink it.
  EXPECT_EQ(left.all<DlCircle>()[0].radius, 8);
  EXPECT_EQ(left.all<DlCircle>()[0].color, (RgbColor{255, 0, 0}));
  EXPECT_EQ(right.all<DlCircle>()[0].centre.x, 30);
  EXPECT_TRUE(left.all<DlText>().empty());  // plain point: no labels
}

TEST(Markers, LabelTextsAndCorners) {
  MarkerStyle style;  // radius 5, font 16
  // a = 6 (6.25), n = -(6 + 20.8) = -27
  EXPECT_EQ(labelOffset(style, 1, 1), (PointI{-27, -27}));
  // Corners run clockwise from the top left: 2 is top right, 3 bottom right and 4 bottom left. The
  // negative offset makes room for the font above or to the left of the point.
  EXPECT_EQ(labelOffset(style, 2, 1), (PointI{6, -27}));
  EXPECT_EQ(labelOffset(style, 3, 1), (PointI{6, 6}));
  EXPECT_EQ(labelOffset(style, 4, 1), (PointI{-27, 6}));

  EXPECT_EQ(alignmentLabel(0), "");
  EXPECT_EQ(alignmentLabel(1), " V(|)");
  EXPECT_EQ(alignmentLabel(2), " H(-)");
  // Codes 1 and 2 have fixed texts; a straight line shows its own code.
  EXPECT_EQ(alignmentLabel(7), " Line#7");

  cControlPoint cp = point(100, 100, 50, 60);
  EXPECT_EQ(indexLabel(12, cp, true), "12");
  cp.optimizerDistance = 3.445f;
  // The float nearest to 3.445 lies slightly below it, so 3.44 is the closer value with two
  // decimals.
  EXPECT_EQ(indexLabel(12, cp, true), "12 (3.44)");
  cp.optimizerDistance = 3.45f;
  EXPECT_EQ(indexLabel(12, cp, true), "12 (3.45)");
  EXPECT_EQ(indexLabel(12, cp, false), "12");
  cp.optimizerDistance = 0.00005f;
  // A distance this close to zero counts as none, so the label does not show an empty "(0.00)".
  EXPECT_EQ(indexLabel(3, cp, true), "3");

  // A line point, morphed alone and micro-positioned: labels at corners 4, 1 and 2.
  cp = point(100, 100, 50, 60);
  cp.alignmentCode = 7;
  cp.useMorphToFit = true;
  // The shift shown is the present position minus the previous one: 50 - 47 = 3 and 60 - 62 = -2.
  cp.previous_x2 = 47;
  cp.previous_y2 = 62;
  // In mode 2 a point is morphed by its own flag, and the "M" marks those that have it.
  style.morphToFit = 2;
  DisplayList left, right;
  addControlPointMarker(left, right, cp, false, style, 1.0f);
  const auto texts = left.all<DlText>();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].text, " Line#7");
  // Corner 4 has the offset (-27, 6), so the point at (100, 100) gets its text at (73, 106).
  EXPECT_EQ(texts[0].at, (PointI{73, 106}));
  EXPECT_EQ(texts[1].text, "M");
  EXPECT_EQ(texts[1].at, (PointI{73, 73}));
  EXPECT_EQ(texts[2].text, "(3,-2)");
  EXPECT_EQ(texts[2].at, (PointI{106, 73}));
  // The right viewer carries the same labels around its own point: (50, 60) plus (6, -27) is (56,
  // 33).
  EXPECT_EQ(right.all<DlText>()[2].at, (PointI{56, 33}));
  EXPECT_EQ(texts[0].pointSize, 16);
  // Morphing every point (mode 1) draws no "M".
  style.morphToFit = 1;
  left.clear();
  right.clear();
  addControlPointMarker(left, right, cp, false, style, 1.0f);
  for (const DlText& t : left.all<DlText>()) EXPECT_NE(t.text, "M");
  // Without the micro-position setting no shift is shown.
  style.showMicroPosition = false;
  left.clear();
  right.clear();
  addControlPointMarker(left, right, cp, false, style, 1.0f);
  // The line label is the one left, since mode 1 is still set and also keeps the "M" away.
  EXPECT_EQ(left.all<DlText>().size(), 1u);
}

TEST(Masks, AnInvertedMaskHatchesTheViewerOutsideThePolygon) {
  cFileData image;
  image.width = 400;
  image.height = 300;
  image.orientation = 1;
  cPolygon polygon;
  polygon.addCoord(100, 100);
  polygon.addCoord(300, 100);
  polygon.addCoord(200, 250);
  polygon.inverse = true;
  DisplayList list;
  // The viewer size is the 400 x 300 image at 0.5. It becomes the bounds of the item, which an
  // inverted mask needs because its hatch lies outside the points.
  addMaskPolygon(list, polygon, image, 0.5f, {200, 150});
  const auto items = list.all<DlHatchedPolygon>();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].inverted);
  EXPECT_EQ(items[0].bounds, (RectI{0, 0, 200, 150}));
  ASSERT_EQ(items[0].points.size(), 3u);
  EXPECT_EQ(items[0].points[1], (PointI{150, 50}));
  EXPECT_EQ(items[0].outline, (RgbColor{0x88, 0x88, 0x88}));
  EXPECT_EQ(items[0].hatch, (RgbColor{0xBB, 0xBB, 0xBB}));
  EXPECT_EQ(items[0].width, 3);
  // A mask on a turned image is drawn turned: the stored (0, 0) corner of an
  // image turned a quarter clockwise lies at the top right.
  image.orientation = 6;
  cPolygon corner;
  corner.addCoord(0, 0);
  corner.addCoord(10, 0);
  corner.addCoord(0, 10);
  list.clear();
  // Once turned, the 400 x 300 image is 300 wide and 400 high. Stored row 0 becomes column 300 - 1
  // - 0 = 299 and stored column 0 becomes row 0.
  addMaskPolygon(list, corner, image, 1.0f, {300, 400});
  EXPECT_EQ(list.all<DlHatchedPolygon>()[0].points[0], (PointI{299, 0}));  // the last column
}

TEST(Masks, PartialPolygonNodesAndOpenEdges) {
  cPolygon polygon;
  polygon.addCoord(10, 10);
  polygon.addCoord(50, 10);
  polygon.addCoord(50, 40);
  DisplayList list;
  // Three nodes give three circles but two edges, because the edge from the last node back to the
  // first is missing while the polygon is being drawn.
  addPartialPolygon(list, polygon, 1.0f);
  EXPECT_EQ(list.all<DlCircle>().size(), 3u);
  EXPECT_EQ(list.all<DlCircle>()[0].color, (RgbColor{255, 68, 0}));
  EXPECT_EQ(list.all<DlCircle>()[0].radius, 5);
  ASSERT_EQ(list.all<DlLine>().size(), 2u);  // not closed
  EXPECT_EQ(list.all<DlLine>()[0].color, (RgbColor{170, 170, 170}));
}

TEST(ClickMarkers, BorderContrastsWithThePixel) {
  DisplayList list;
  // The last argument is the brightness under the marker. The switch lies between 128, which still
  // gets a white border, and 129, which gets a black one.
  addClickMarker(list, {5, 6}, 128);
  addClickMarker(list, {5, 6}, 129);
  EXPECT_EQ(list.all<DlCircle>()[0].color, (RgbColor{255, 255, 255}));
  EXPECT_EQ(list.all<DlCircle>()[1].color, (RgbColor{0, 0, 0}));
}

TEST(PointList, RowsInStoredPixels) {
  cControlPoint cp = point(1034, 512, 7, 1234567);
  cp.alignmentCode = 7;
  cp.optimizerDistance = 3.4567f;
  cp.useWhenOptimizing = false;
  // The last argument is the morphing mode, which decides cell 6: 0 gives "None", 1 gives "All",
  // and 2 shows the point's own flag.
  ControlPointRow row = controlPointListRow(7, cp, 0);
  EXPECT_EQ(row.text, " 7");
  EXPECT_EQ(row.cells[0], "   1034");
  EXPECT_EQ(row.cells[2], "      7");
  EXPECT_EQ(row.cells[3], "1234567");
  EXPECT_EQ(row.cells[4], "Line#7");
  // Distances have three decimals and are padded to 12 characters, coordinates to 7, so the digits
  // line up in the list.
  EXPECT_EQ(row.cells[5], "       3.457");
  EXPECT_EQ(row.cells[6], "None");
  EXPECT_EQ(row.cells[7], "No");
  // The id ties the row to its point, since the shown number is cut to two digits: 123 appears as
  // "23".
  EXPECT_EQ(row.pointId, cp.id);
  EXPECT_EQ(controlPointListRow(123, cp, 1).text, "23");
  EXPECT_EQ(controlPointListRow(123, cp, 1).cells[6], "All");
  cp.useMorphToFit = true;
  cp.optimizerDistance = -1;
  row = controlPointListRow(1, cp, 2);
  EXPECT_EQ(row.cells[6], "Yes");
  // A negative distance means there is none, and the cell stays empty rather than showing -1.
  EXPECT_EQ(row.cells[5], "");
  cp.optimizerDistance = 123.4567f;
  EXPECT_EQ(controlPointListRow(1, cp, 0).cells[5], "     123.457");
  cp.alignmentCode = 0;
  // The list spells out code 0, for which the marker label in the viewer is empty.
  EXPECT_EQ(controlPointListRow(1, cp, 0).cells[4], "Horiz & Vert");
}

TEST(PointList, StraightLineChoices) {
  EXPECT_EQ(lineAlignmentEntries(3), (std::vector<std::string>{"New..."}));
  EXPECT_EQ(lineAlignmentEntries(6), (std::vector<std::string>{"New...", "t3", "t4", "t5"}));
  // The arguments are the remembered entry, the old entry count and the next free code. Here code
  // 4 gives two entries where there was one, so the new last entry, index 1, is chosen.
  EXPECT_EQ(lineAlignmentSelection(0, 1, 4), 1);  // a line appeared: the last entry
  EXPECT_EQ(lineAlignmentSelection(2, 4, 6), 2);  // unchanged: the remembered one
  // Code 5 gives three entries, 0 to 2, so the remembered index 3 no longer exists.
  EXPECT_EQ(lineAlignmentSelection(3, 4, 5), 0);  // remembered one gone: "New..."
}

TEST(Keys, TheTabsTable) {
  // The second argument is the Shift key. With it, N and P move the two viewers in opposite
  // directions.
  EXPECT_EQ(controlPointsKeyAction('N', false), CpKeyAction::NextPair);
  EXPECT_EQ(controlPointsKeyAction('N', true), CpKeyAction::NextLeftPreviousRight);
  EXPECT_EQ(controlPointsKeyAction('P', true), CpKeyAction::PreviousLeftNextRight);
  EXPECT_EQ(controlPointsKeyAction(vbkey::Plus, true), CpKeyAction::CloseUpZoomIn);
  EXPECT_EQ(controlPointsKeyAction(vbkey::Plus, false), CpKeyAction::CloseUpZoomIn);
  // The slash key acts only with Shift, that is as "?", whereas plus works either way.
  EXPECT_EQ(controlPointsKeyAction(vbkey::Slash, false), CpKeyAction::None);
  EXPECT_EQ(controlPointsKeyAction(vbkey::Slash, true), CpKeyAction::ShortcutList);
  EXPECT_EQ(controlPointsKeyAction(vbkey::OpenBracket, true), CpKeyAction::FitToViewers);
  EXPECT_EQ(controlPointsKeyAction(vbkey::CloseBracket, true), CpKeyAction::ZoomTo100);
  EXPECT_EQ(controlPointsKeyAction('H', true), CpKeyAction::ThinByGeography);
  EXPECT_EQ(controlPointsKeyAction('Z', false), CpKeyAction::None);
}

TEST(Keys, ShortcutListText) {
  const std::string text = controlPointsShortcutText();
  // Searching backwards from position 0 can match only at the start, so this tests how the text
  // begins. A tab separates each key from its description.
  EXPECT_EQ(text.rfind("Keyboard Shortcuts for Control Points/Step 3 Screen\r\n\r\n[\tDecreases", 0), 0u);
  EXPECT_NE(text.find("\r\n\r\n-\tDecreases the magnification in the mini \"zoom\" window.\r\n"), std::string::npos);
  EXPECT_NE(text.find("H\tThins control points.  Limits the number of control points to the \r\n\tamount specified"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("?\tShows this screen.\r\n"));
}

}  // namespace
}  // namespace corv::desk
