// The small value classes: camera, photometric and metadata records, control
// points, morph lines, polygons, triangles and photometric points.
#include <gtest/gtest.h>

#include "project_fixture.h"

using namespace corv::desk;
using corv::desk::test::ProjectTest;

namespace {

// A group counts as in use once one of its own fields is nonzero, and useCameraParams asks the two
// camera groups, YPR and XYZ, together.
TEST(RecordsTest, GroupsInUse) {
  cCameraParams cam;
  cam.g = 1;
  cam.H = 2;
  EXPECT_FALSE(cam.useCameraParams());  // g and H are not looked at
  // f is the third number of the XYZ group in toString's text, so this one field switches on
  // useXYZ and with it useCameraParams, while the YPR group stays all zero.
  cam.f = 0.5;
  EXPECT_TRUE(cam.useXYZ());
  EXPECT_FALSE(cam.useYPR());
  EXPECT_TRUE(cam.useCameraParams());
  EXPECT_EQ(cam.toString(), "(Camera YPR)=0,0,0  (Camera XYZ)=0,0,0.5");
  cam.init();
  EXPECT_FALSE(cam.useCameraParams());
  EXPECT_EQ(cam.g, 0);

  cPhotometricParams ph;
  ph.Q = 3;
  EXPECT_TRUE(ph.useVignette());  // the centre alone counts
  EXPECT_FALSE(ph.useExposure() || ph.useWhitebalance() || ph.useResponseCurve());
  ph.M = 1;
  EXPECT_TRUE(ph.useResponseCurve());

  cPhotometricOptions opts;
  opts.adjust_exposure = false;
  opts.reference_image = "a.jpg";
  auto copy = opts.clone();
  EXPECT_FALSE(copy->adjust_exposure);
  EXPECT_EQ(copy->reference_image, "a.jpg");
  // init must overwrite what was changed: adjust_exposure goes from false back to true and
  // reference_image from a.jpg to empty. Three of the checked defaults are true and three false,
  // so a blanket reset to one value would fail.
  opts.init();
  EXPECT_TRUE(opts.adjust_exposure && opts.adjust_vignette_params && opts.adjust_response_curve);
  EXPECT_FALSE(opts.adjust_whitebalance || opts.adjust_vignette_ctr || opts.balance_exposure);
  EXPECT_EQ(opts.reference_image, "");
}

TEST_F(ProjectTest, MetadataCloneHasItsOwnGpsPointAndIsNotPopulated) {
  cProjectMetadata md;
  md.name = "Harbour";
  md.gpsData.latitude = 48.1;
  // The flag is set on the source first, so a clone that simply copied every field would fail the
  // last check.
  md.exif_populated = true;
  auto copy = md.clone();
  copy->gpsData.latitude = 10;
  EXPECT_EQ(md.gpsData.latitude, 48.1);
  EXPECT_EQ(copy->name, "Harbour");
  EXPECT_FALSE(copy->exif_populated);
}

TEST_F(ProjectTest, MetadataFromImageKeepsThePreviousPositionUnlessBothCoordinatesAreSet) {
  cProjectMetadata md;
  md.gpsData.latitude = 1;
  md.gpsData.longitude = 2;
  auto fd = addImage("/pics/dir/img1.jpg");

  exif->entries = false;  // no EXIF at all
  md.populateEXIFFromFiledata(*fd);
  EXPECT_FALSE(md.exif_populated);
  // The source name is recorded even though nothing could be read, and as the bare name: the
  // folder /pics/dir/ is cut off.
  EXPECT_EQ(md.exif_source_image, "img1.jpg");
  EXPECT_EQ(md.gpsData.latitude, 1);

  exif->shutter = "1/250";
  exif->lat = 0;  // on the equator: taken as no position
  exif->lon = 13.5;
  // The other tags are taken all the same. The position is replaced as a pair or not at all, so
  // 13.5 is not combined with the latitude 1 from before.
  md.populateEXIFFromFiledata(*fd);
  EXPECT_TRUE(md.exif_populated);
  EXPECT_EQ(md.shutter, "1/250");
  EXPECT_EQ(md.gpsData.longitude, 2);

  exif->lat = 52.5;
  exif->alt = 30;
  // Time and date arrive as two texts separated by colons and are joined into one DateTime;
  // compare the six numbers expected below.
  exif->gpsTime = "10:11:12";
  exif->gpsDate = "2011:06:07";
  md.populateEXIFFromFiledata(*fd);
  EXPECT_EQ(md.gpsData.latitude, 52.5);
  EXPECT_EQ(md.gpsData.longitude, 13.5);
  EXPECT_EQ(md.gpsData.altitude, 30.0f);
  EXPECT_EQ(md.gpsData.date_time, (DateTime{2011, 6, 7, 10, 11, 12}));
}

TEST_F(ProjectTest, NewControlPointAndMicroPositioning) {
  cControlPoint cp;
  EXPECT_EQ(cp.optimizerDistance, -1.0f);
  EXPECT_TRUE(cp.useWhenOptimizing);
  // Minus one means unset in these six fields, so 0 remains usable as a real pixel position.
  for (int v : {cp.previous_x1, cp.previous_y1, cp.previous_x2, cp.previous_y2, cp.projected_x, cp.projected_y})
    EXPECT_EQ(v, -1);
  EXPECT_FALSE(cp.hasBeenMicroPositioned());
  EXPECT_EQ(cp.dateAdded, clock->current);
  cp.x2 = 5;
  cp.y2 = 6;
  // The old 5,6 is kept aside before 10,20 takes its place; restorePreviousX2Y2 puts it back and
  // clears the mark that hasBeenMicroPositioned reports.
  cp.updateX2Y2(10, 20);
  EXPECT_TRUE(cp.hasBeenMicroPositioned());
  EXPECT_NE(app_.logger().lastLine().find("Updating from 5,6 to 10,20"), std::string::npos);
  EXPECT_EQ(cp.x2, 10);
  cp.restorePreviousX2Y2();
  EXPECT_EQ(cp.x2, 5);
  EXPECT_EQ(cp.y2, 6);
  EXPECT_FALSE(cp.hasBeenMicroPositioned());
}

TEST_F(ProjectTest, IdentityCounterWrapsAndCopiesKeepTheirIdentity) {
  // The constructor counts up first and takes the new value: 2000001, then 0 after the wrap, then
  // 1. The clone uses up 2 while being built but ends with a's identity.
  setControlPointIdCounter(2000000);
  cControlPoint a;
  EXPECT_EQ(a.id, 2000001);
  cControlPoint b;
  EXPECT_EQ(b.id, 0);
  cControlPoint c;
  EXPECT_EQ(c.id, 1);
  auto copy = a.clone();
  EXPECT_EQ(copy->id, 2000001);
  EXPECT_EQ(controlPointIdCounter(), 2);  // the copy still took a number
}

TEST_F(ProjectTest, LowerImageFirstSwapsEverythingThatBelongsToAnImage) {
  cControlPoint cp;
  cp.Image1 = "b.jpg";
  cp.image2 = "a.jpg";
  cp.x1 = 10, cp.y1 = 20, cp.x2 = 30, cp.y2 = 40;
  cp.previous_x1 = 1, cp.previous_x2 = 2;
  cp.morphLine1 = std::make_shared<cMorphLine>();
  cp.optimizerDistance = 3;
  // The pointer is held to show that the swap moves the same morph line object to side two, while
  // the empty side two arrives on side one as null.
  const auto ml1 = cp.morphLine1;
  cp.lowerImageFirst();
  EXPECT_EQ(cp.Image1, "a.jpg");
  EXPECT_EQ(cp.x1, 30);
  EXPECT_EQ(cp.y1, 40);
  EXPECT_EQ(cp.x2, 10);
  EXPECT_EQ(cp.previous_x1, 2);
  EXPECT_EQ(cp.morphLine2, ml1);
  EXPECT_EQ(cp.morphLine1, nullptr);
  // The distance belongs to the pair and not to one image, so the swap leaves it alone.
  EXPECT_EQ(cp.optimizerDistance, 3.0f);

  cControlPoint upper;
  upper.Image1 = "a.jpg";
  upper.image2 = "B.jpg";  // capitals sort first
  upper.x1 = 1;
  upper.lowerImageFirst();
  EXPECT_EQ(upper.Image1, "B.jpg");
  EXPECT_EQ(upper.x2, 1);
}

TEST_F(ProjectTest, CloseToUsesTheRadiusSettingStrictly) {
  settings().radius = 5;
  cControlPoint cp;
  cp.x1 = 100, cp.y1 = 100, cp.x2 = 50, cp.y2 = 50;
  // The axes are compared separately: 104,96 is 4 away on both and passes, though the straight
  // distance is about 5.7. A difference of exactly 5 on one axis fails.
  EXPECT_TRUE(cp.isCloseTo(104, 96, 1));
  EXPECT_FALSE(cp.isCloseTo(105, 100, 1));
  EXPECT_TRUE(cp.isCloseTo(54, 54, 2));
  EXPECT_FALSE(cp.isCloseTo(50, 45, 2));
  // The third argument picks the image side. 3 is neither side, so even the point's exact position
  // is not close.
  EXPECT_FALSE(cp.isCloseTo(100, 100, 3));
}

TEST_F(ProjectTest, ControlPointTextsAndMetrics) {
  cControlPoint cp;
  cp.Image1 = "/x/a.jpg";
  cp.image2 = "/y/b.jpg";
  cp.x1 = 3, cp.y1 = 4, cp.x2 = 5, cp.y2 = 6, cp.alignmentCode = 1;
  EXPECT_EQ(cp.toStringBrief(), "Control Point: (a.jpg,b.jpg) --> 3,4 - 5,6  (align = 1)");
  EXPECT_EQ(cp.getCLinePartialSyntax(), "x3 y4 X5 Y6 t1");
  // The metric is x1 * y1 + x2 * y2, here 3 * 4 + 5 * 6. With 60000 in all four it is 2 *
  // 3600000000, which needs a 64-bit sum.
  EXPECT_EQ(cp.getPositionMetric(), 42);
  cp.morphLine2 = std::make_shared<cMorphLine>();
  cp.morphLine2->imageName = "b";
  cp.morphLine2->small_x = 1.5f;
  // Only a morph line that is set is added to the text; side one has none and is left out.
  EXPECT_EQ(cp.toString(), cp.toStringBrief() + "    Morph line 2--> Image: b x1.5 y0 X0 Y0");
  // Large images cannot overflow the metric.
  cp.x1 = cp.y1 = cp.x2 = cp.y2 = 60000;
  EXPECT_EQ(cp.getPositionMetric(), 7200000000LL);
  EXPECT_EQ(tagText(cp.tag), "0");
  cp.tag = std::string("pair-7");
  EXPECT_EQ(tagText(cp.tag), "pair-7");
}

TEST_F(ProjectTest, OrientedCopiesTurnEachImageByItsOwnOrientation) {
  auto a = addImage("a.jpg", 4000, 3000);
  a->orientation = 6;
  addImage("b.jpg", 4000, 3000)->orientation = 1;
  auto cp = addCP("a.jpg", "b.jpg", 100, 200, 300, 400);
  auto turned = cp->applyOrientation(false);
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->x1, 2799);  // 3000 - 1 - 200: the turned picture's column of that pixel
  EXPECT_EQ(turned->y1, 100);
  EXPECT_EQ(turned->x2, 300);
  EXPECT_EQ(turned->y2, 400);
  EXPECT_EQ(turned->previous_x1, -1);  // unset previous positions stay unset
  // The argument true undoes the turn: x comes from the turned y, 100, and y from 3000 - 1 - 2799
  // = 200, so the round trip loses no pixel.
  auto back = turned->applyOrientation(true);
  EXPECT_EQ(back->x1, 100);
  EXPECT_EQ(back->y1, 200);
  EXPECT_EQ(cp->x1, 100);  // the original is untouched

  cControlPoint stray;
  stray.Image1 = "a.jpg";
  stray.image2 = "gone.jpg";
  // An image the project does not hold gives no orientation to turn by, so the result is null and
  // not a half-turned point. Callers must test for it.
  EXPECT_EQ(stray.applyOrientation(false), nullptr);

  cTriangle t;
  t.imageName = "a.jpg";
  t.imageName2 = "b.jpg";
  t.init(100, 200, 0, 0, 10, 10);
  // The second set of vertices belongs to b.jpg, whose orientation is 1, so this 7 must come
  // through unchanged while the first set turns.
  t.ax2 = 7;
  auto tt = t.applyOrientation(false);
  ASSERT_TRUE(tt);
  EXPECT_FLOAT_EQ(tt->ax, 2799);
  EXPECT_FLOAT_EQ(tt->ay, 100);
  EXPECT_FLOAT_EQ(tt->ax2, 7);

  cPolygon poly;
  poly.addCoord(100, 200);
  auto pp = poly.applyOrientation(*a, false);
  EXPECT_EQ(pp->points.item(1)->x, 2799);
  EXPECT_EQ(pp->points.item(1)->y, 100);
  EXPECT_EQ(poly.points.item(1)->x, 100);
}

TEST(PolygonTest, CrossingTestAndInverse) {
  cPolygon tri;
  tri.addCoord(0, 0);
  tri.addCoord(10, 0);
  tri.addCoord(0, 10);
  struct Case {
    int x, y;
    bool inside;
  };
  for (const Case c : {Case{2, 2, true}, Case{8, 8, false}, Case{1, 1, true}, Case{-1, 2, false}, Case{20, 1, false}}) {
    tri.inverse = false;
    EXPECT_EQ(tri.containsPoint(c.x, c.y), c.inside) << c.x << "," << c.y;
    tri.inverse = true;
    EXPECT_EQ(tri.containsPoint(c.x, c.y), !c.inside) << c.x << "," << c.y;
  }
  cPolygon two;
  two.addCoord(0, 0);
  two.addCoord(10, 10);
  EXPECT_FALSE(two.containsPoint(5, 5));
  two.inverse = true;
  // Fewer than three corners enclose nothing, and inverse does not change that: such a polygon
  // does not turn into a mask over the whole image.
  EXPECT_FALSE(two.containsPoint(5, 5));
  // A mask on a large image: the products pass the 32-bit range.
  cPolygon big;
  big.addCoord(0, 0);
  big.addCoord(100000, 0);
  big.addCoord(100000, 100000);
  big.addCoord(0, 100000);
  EXPECT_TRUE(big.containsPoint(99999, 99999));
  EXPECT_FALSE(big.containsPoint(100001, 5));

  EXPECT_EQ(tri.toString(), "Polygon:  (0,0)  (10,0)  (0,10)  ");
  cPolygon same;
  same.addCoord(0, 10);
  same.addCoord(0, 0);
  same.addCoord(10, 0);
  EXPECT_TRUE(same.equals(tri));  // order is not compared
  same.addCoord(3, 3);
  EXPECT_FALSE(same.equals(tri));
  auto copy = tri.clone();
  copy->points.item(1)->x = 99;
  EXPECT_EQ(tri.points.item(1)->x, 0);
  // clone copies the corners, but addPoint keeps the caller's object, so a later change through
  // this pointer would show in the polygon.
  auto shared = std::make_shared<cPoint>();
  tri.addPoint(shared);
  EXPECT_EQ(tri.points.item(4), shared);  // stored itself
}

TEST_F(ProjectTest, TriangleGeometry) {
  cTriangle t;
  t.init(0, 0, 10, 0, 0, 10);
  EXPECT_TRUE(t.insideTriangle(1, 2, 2));
  EXPECT_FALSE(t.insideTriangle(1, 5, 0));  // on an edge
  EXPECT_FALSE(t.insideTriangle(1, 5, 5));  // on the hypotenuse
  EXPECT_FALSE(t.insideTriangle(2, 2, 2));  // the second set is all zero
  EXPECT_FALSE(t.insideTriangle(3, 2, 2));
  EXPECT_FLOAT_EQ(t.getAngle(0, 0, 0, 5), 90);
  EXPECT_FLOAT_EQ(t.getAngle(0, 0, 0, -5), 270);
  EXPECT_FLOAT_EQ(t.getAngle(0, 0, -1, 0), 180);
  // 45 degrees come out as about 45.0013, outside the tolerance of the exact value. The three axis
  // directions above are exact, so this factor has no part in them.
  EXPECT_NEAR(t.getAngle(0, 0, 1, 1), 45.0 * 3.14159265358979 / 3.1415, 1e-4);  // the factor uses 3.1415

  cControlPoint p1, p2, p3;
  p1.Image1 = p2.Image1 = p3.Image1 = "a";
  p1.image2 = p2.image2 = p3.image2 = "b";
  p1.x1 = 1, p1.y1 = 2, p1.x2 = 11, p1.y2 = 12;
  p2.x1 = 3, p2.y1 = 4, p2.x2 = 13, p2.y2 = 14;
  p3.x1 = 5, p3.y1 = 6, p3.x2 = 15, p3.y2 = 16;
  cTriangle fromCp;
  // Index 2 makes image2's side the first set: bx is p2.x2 = 13, and by2 is p2.y1 = 4 from the
  // other side.
  fromCp.init_from_cp(p1, p2, p3, 2);
  EXPECT_EQ(fromCp.imageName, "b");
  EXPECT_FLOAT_EQ(fromCp.bx, 13);
  EXPECT_FLOAT_EQ(fromCp.by2, 4);
  fromCp.init_from_cp(p1, p2, p3, 3);
  EXPECT_EQ(dialogs->count("messageBox"), 1u);
  EXPECT_EQ(dialogs->calls.back().text, "init_from_cp: Invalid image index");
  EXPECT_EQ(fromCp.imageName, "b");  // unchanged

  fromCp.ax = 1.5f;  // halves go to the even neighbour
  auto v0 = fromCp.getVertexAsControlPoint(0);
  EXPECT_EQ(v0->x1, 2);
  EXPECT_EQ(v0->x2, 1);
  EXPECT_EQ(v0->Image1, "b");
  // A vertex number out of range still gives a point with both image names, but its coordinates
  // stay 0.
  auto none = fromCp.getVertexAsControlPoint(5);
  EXPECT_EQ(none->x1, 0);
  EXPECT_EQ(none->image2, "a");

  fromCp.swapImages();
  EXPECT_EQ(fromCp.imageName, "a");
  EXPECT_FLOAT_EQ(fromCp.bx, 3);

  cTriangle ccw;
  // The circle through these corners has its centre at 5,5 and a radius of about 7.07, while 20,20
  // lies 21.2 from the centre.
  ccw.init(0, 0, 10, 0, 0, 10);
  // The circumcircle test sees a point inside and one far outside differently.
  EXPECT_NE(ccw.insideCircumcircle(5, 5), ccw.insideCircumcircle(20, 20));
  // The text reorders the vertices first.
  EXPECT_EQ(ccw.toString(), "Triangle => 0,10  :  10,0  :  0,0  :  \r\nTriangle => 0,0  :  0,0  :  0,0  :  ");
}

TEST(PhotometricPointTest, TextsAndIdentity) {
  cPhotometricDataPoint p;
  EXPECT_EQ(p.toString(), "z n-1 N-1 x0.0000 y0.0000 X0.0000 Y0.0000 r0 g0 b0 R0 G0 B0");
  p.Image1 = "a";
  p.image2 = "b";
  p.x1 = 1.23456;
  // Rounded to four decimals this is zero, and it must print as 0.0000 without a minus sign, since
  // the text also serves as the identity.
  p.y2 = -0.00004;
  p.r1 = 200;
  EXPECT_EQ(p.getZLineSyntax(0, 3), "z n0 N3 x1.2346 y0.0000 X0.0000 Y0.0000 r200 g0 b0 R0 G0 B0");
  EXPECT_EQ(p.getID(), "na Nb x1.2346 y0.0000 X0.0000 Y0.0000");
  auto q = p.clone();
  q->r1 = 5;
  q->b2 = 9;
  EXPECT_EQ(q->getID(), p.getID());  // colours are not part of the identity
  p.init();
  EXPECT_EQ(p.Image1, "-1");
  EXPECT_EQ(p.x1, 0);
}

}  // namespace
