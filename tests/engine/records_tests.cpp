/*
 * Checks the starting values that the engine's record setters write and what copying a project
 * shares. The default tests first put other values into some fields, then call the setter, so
 * those checks show that old contents are overwritten and not merely that a fresh record looks
 * right. The copy test changes the copy and reads the source again.
 */
#include <gtest/gtest.h>

#include "engine/records.h"

namespace {
using namespace corv::engine;

TEST(EngineRecords, ProjectDefaults) {
  Project project;
  // The script path is the one field here expected to survive the reset; the name, width, two
  // images and pass count set below must all be replaced.
  project.scriptPath = "keep.txt";
  project.outputName = "changed";
  project.output.width = 5;
  project.images.resize(2);
  project.options.passes = 4;
  setDefaultProject(project);
  EXPECT_EQ(project.scriptPath, "keep.txt");
  EXPECT_EQ(project.outputName, "output");
  EXPECT_EQ(project.output.width, 0);
  EXPECT_EQ(project.output.height, 0);
  EXPECT_DOUBLE_EQ(project.output.fov, 100.0);
  EXPECT_EQ(project.output.projection.code, 2);
  EXPECT_EQ(project.output.format, kFormatTiffMulti);
  EXPECT_EQ(project.output.quality, 0);
  EXPECT_EQ(project.output.cropped, 0);
  EXPECT_EQ(project.output.halving, 1);
  EXPECT_EQ(project.imageCount(), 0);
  // Only a lower bound, so the count may differ from machine to machine but never be zero.
  EXPECT_GE(project.threadCount, 1);
  const OptimizerOptions& o = project.options;
  EXPECT_EQ(o.strategy, 0);
  EXPECT_EQ(o.strategyInEffect, -1);
  EXPECT_EQ(o.metric, 1);
  EXPECT_DOUBLE_EQ(o.toleranceX, 0.05);
  EXPECT_DOUBLE_EQ(o.toleranceY, 1e-6);
  EXPECT_EQ(o.passes, 1);
  EXPECT_DOUBLE_EQ(o.scaleA, 10.0);
  EXPECT_DOUBLE_EQ(o.scaleD, 100.0);
  EXPECT_DOUBLE_EQ(o.scaleL, 100.0);
  EXPECT_DOUBLE_EQ(o.scaleF, 10.0);
  EXPECT_EQ(o.upperValid, 255);
  EXPECT_EQ(o.lowerValid, 3);
  EXPECT_EQ(o.pointsCollected, 960);
  EXPECT_EQ(o.pointsAnalysed, 96);
  EXPECT_DOUBLE_EQ(o.weight, 1.0);
  EXPECT_EQ(o.regions, 16);
}

TEST(EngineRecords, ImageAndProjectionDefaults) {
  ImageParams image;
  image.width = 100;
  image.projection.code = 14;
  image.projection.squeezedRectilinear[0] = 1;
  image.cropRight = 5;
  setDefaultImageParams(image);
  EXPECT_EQ(image.width, 0);
  // Resetting an image also resets its projection code, 14 back to 0, whereas
  // setDefaultProjectionParams below leaves the code as it finds it.
  EXPECT_EQ(image.projection.code, 0);
  EXPECT_DOUBLE_EQ(image.projection.squeezedRectilinear[0], 35.0);
  EXPECT_DOUBLE_EQ(image.radiusScale, 1.0);
  EXPECT_DOUBLE_EQ(image.inverseRadiusScale, 1.0);
  EXPECT_EQ(image.cropTop, 0);
  EXPECT_EQ(image.cropLeft, 0);
  EXPECT_EQ(image.cropBottom, 999999999);
  EXPECT_EQ(image.cropRight, 999999999);

  ProjectionParams params;
  params.code = 17;
  params.rectiCylHybrid[0] = 3;
  params.hybrid[2] = 9;
  setDefaultProjectionParams(params);
  EXPECT_EQ(params.code, 17);  // the code is the caller's
  EXPECT_DOUBLE_EQ(params.rectiCylHybrid[0], 40.0);
  EXPECT_DOUBLE_EQ(params.rectiCylHybrid[1], 50.0);
  EXPECT_EQ(params.hybrid[2], 1);
  EXPECT_DOUBLE_EQ(params.compressedRectilinear[0], 1.2);
  EXPECT_DOUBLE_EQ(params.rectiPerspective[1], 2.0);
  EXPECT_DOUBLE_EQ(params.cylEqualArea[0], 45.0);
  EXPECT_DOUBLE_EQ(params.cylEquidistant[0], 45.0);
  EXPECT_DOUBLE_EQ(params.cylEx[0], 0.0);
  EXPECT_DOUBLE_EQ(params.rectilindrical[0], 1.0);
}

TEST(EngineRecords, CopyProjectOwnsArraysButSharesPixels) {
  Project source;
  setDefaultProject(source);
  // These pixels live on the stack, so neither project may free them when it goes out of scope.
  unsigned char pixels[4] = {1, 2, 3, 4};
  source.images.resize(2);
  source.images[0].pixels = pixels;
  source.images[1].yaw = 30;
  source.controlPoints.resize(1);
  source.controlPoints[0].x = 5;
  source.optimizeVars.resize(2);
  source.photoVars.resize(2);
  Project copy;
  copyProject(source, copy);
  // Had the copy shared its arrays, the source's yaw would now read 99 instead of 30.
  copy.images[1].yaw = 99;
  copy.controlPoints[0].x = 6;
  EXPECT_DOUBLE_EQ(source.images[1].yaw, 30);
  EXPECT_DOUBLE_EQ(source.controlPoints[0].x, 5);
  // Equal pointers mean one buffer: a pixel written through either project shows in both.
  EXPECT_EQ(copy.images[0].pixels, pixels);
  EXPECT_EQ(copy.optimizeVars.size(), 2u);
}

}  // namespace
