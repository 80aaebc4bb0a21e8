// The project as a whole panorama: rotation, extremes, levelling, equalising,
// panorama size, the image nearest a direction and the layout project. The
// work is done by the routines of panogeometry on the images' values; these
// members hand the images over and take the changed values back.
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

#include "desk/project/PanoToolsAPI.h"
#include "desk/project/cImageMath.h"
#include "desk/project/cPTObject.h"
#include "desk/project/cPanoConstantConverter.h"
#include "desk/project/panogeometry.h"
#include "desk/services/cSorter.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/interfaces.h"
#include "desk/services/vberror.h"

namespace corv::desk {
namespace {

// An error that is already a VbError is copied as it is, which keeps its source for messages such
// as the one in takeYPRAndControlPoints; others are converted.
VbError asVbError(const std::exception& e) {
  if (const auto* vb = dynamic_cast<const VbError*>(&e)) return *vb;
  return toVbError(e);
}

}  // namespace

// Takes a snapshot of the project for the geometry routines. Images are in collection order, which
// equalizeParams relies on to match results to images, and changes to the snapshot don't reach the
// project.
GeometryProject geometryOf(const cPTObject& project) {
  GeometryProject g;
  g.lensProjection = cPanoConstantConverter::projectionFormatForLensType(project.LENS_TYPE);
  g.lens_FOV = project.lens_FOV;
  g.link_FOV = project.link_FOV;
  g.projection = project.projection;
  for (const auto& image : project.colImageFiles) {
    GeometryImage gi;
    gi.values = panoImageValues(*image);
    gi.useWhenStitching = image->useWhenStitching;
    gi.name = image->name;
    g.images.push_back(std::move(gi));
  }
  return g;
}

PanoImageValues panoImageValues(const cFileData& f) {
  PanoImageValues v;
  v.width = f.width;
  v.height = f.height;
  v.lens_FOV = f.lens_FOV;
  v.yaw = f.yaw;
  v.pitch = f.pitch;
  v.roll = f.roll;
  const cCameraParams& c = f.camera;
  // The order of these eight values is fixed by position: a lands in camera[0], H in camera[7].
  const double camera[8] = {c.a, c.b, c.c, c.d, c.e, c.f, c.g, c.H};
  for (int i = 0; i < 8; ++i) v.camera[i] = camera[i];
  v.lens_a = f.lens_a;
  v.lens_b = f.lens_b;
  v.lens_c = f.lens_c;
  v.lens_d = f.lens_d;
  v.lens_e = f.lens_e;
  v.lens_g = f.lens_g;
  v.lens_t = f.lens_t;
  v.description = f.toString();
  return v;
}

void cPTObject::numericalTransform(double dYaw, double dPitch, double dRoll) {
  debugOutput("Project Rotation: Yaw=" + formatFixed(dYaw, 2, 2) + " Pitch=" + formatFixed(dPitch, 2, 2) +
              " Roll=" + formatFixed(dRoll, 2, 2));
  // Changes each image in place; the project keeps no copy of the earlier angles here.
  for (const auto& image : colImageFiles) image->transformAngles(dYaw, dPitch, dRoll);
}

void cPTObject::getExtremeYawAndRoll(float& leftMostYaw, float& leftMostRoll, float& rightMostYaw,
                                     float& rightMostRoll) const {
  // The desk:: prefix is needed here and in the members below: inside the class, the member's own
  // name hides the free function.
  desk::getExtremeYawAndRoll(geometryOf(*this), leftMostYaw, leftMostRoll, rightMostYaw, rightMostRoll);
}

float cPTObject::getExtremePitch(float& maxPitch, float& minPitch) const {
  return desk::getExtremePitch(geometryOf(*this), maxPitch, minPitch);
}

std::int32_t cPTObject::levelHorizon(float& pitchChange) const {
  // Every trial runs on a copy of the images; the project stays as it is.
  return desk::levelHorizon(geometryOf(*this), pitchChange);
}

// Runs the routine on a snapshot and copies back just the parameter that index selects. For an
// index not in the switch the shift is still returned, but the images stay unchanged.
float cPTObject::equalizeParams(std::int16_t index) {
  GeometryProject g = geometryOf(*this);
  const float shift = desk::equalizeParams(g, index);
  std::size_t i = 0;
  for (const auto& image : colImageFiles) {
    // i moves in step with the loop; this holds because geometryOf adds one entry per image in the
    // same order.
    const PanoImageValues& v = g.images[i++].values;
    switch (index) {
      case 0: image->yaw = v.yaw; break;
      case 1: image->pitch = v.pitch; break;
      case 2: image->roll = v.roll; break;
      case 25: image->lens_d = v.lens_d; break;
      case 26: image->lens_e = v.lens_e; break;
      case 27: image->lens_g = v.lens_g; break;
      case 28: image->lens_t = v.lens_t; break;
      default: break;
    }
  }
  return shift;
}

bool cPTObject::takeYPRAndControlPoints(const cPTObject& anotherPT) {
  try {
    // Checked before anything is written, so a mismatch leaves this project untouched. Images are
    // paired by position, not by name, so both projects must hold them in the same order.
    if (colImageFiles.count() != anotherPT.colImageFiles.count())
      throw VbError(-20000, "Incompatible number of images", "takeYPR");
    for (std::size_t i = 1; i <= colImageFiles.count(); ++i) {
      const auto& mine = colImageFiles.item(i);
      const auto& theirs = anotherPT.colImageFiles.item(i);
      mine->yaw = theirs->yaw;
      mine->pitch = theirs->pitch;
      mine->roll = theirs->roll;
    }
    // The new points are gathered separately and then replace the old ones in one step, so a
    // failure while gathering leaves the present points in place.
    CPCollection points;
    for (const auto& cp : anotherPT.colControlPoints) points.add(cp);
    colControlPoints = std::move(points);
    return true;
  } catch (const std::exception& e) {
    const VbError error = asVbError(e);
    app().dialogs().messageBox("Error: " + error.source() + ": " + error.description(), vb::Critical, "");
    return false;
  }
}

bool cPTObject::determinePanoDimensions(float& panoFOV, float& panoFOVUnadjusted, float& panoVFOVUnadjusted,
                                        std::int32_t& fullWidth, std::int32_t& fullHeight) const {
  // The size is measured in the projection the script will ask for, with the
  // parameters the script will carry (the library keeps whatever was passed
  // last otherwise).
  try {
    // Must come before the measurement. A failure here is only logged, and the measurement goes on
    // with the settings already in force.
    applyProjectionSettings();
  } catch (const std::exception& e) {
    debugOutput("determinePanoDimensions: projection settings not passed: " + asVbError(e).description());
  }
  return desk::determinePanoDimensions(geometryOf(*this), panoFOV, panoFOVUnadjusted, panoVFOVUnadjusted, fullWidth,
                                       fullHeight);
}

std::int16_t cPTObject::getImageClosestToPanoPosition(float yaw, float pitch) const {
  return desk::getImageClosestToPanoPosition(geometryOf(*this), yaw, pitch);
}

float cRollCalculator::getBestRotation(cPTObject& aPT, bool /*bShowDialogs*/) {
  float maxPitch = 0, minPitch = 0;
  // Hands the search two actions: measure the pitch extremes, and roll the project. Both work on
  // aPT itself, so trial rolls change its images. The two pitch variables only receive the
  // outputs; the search uses the returned value.
  return getBestRotation([&] { return aPT.getExtremePitch(maxPitch, minPitch); },
                         [&](float roll) { aPT.numericalTransform(0, 0, roll); });
}

// Lays the images out as flat sheets in rows and columns, on a clone. Pitch splits the images into
// rows, yaw splits each row into columns, and the sheets then get new angles from their places in
// the grid. Returns null on failure, after a debug line.
std::shared_ptr<cPTObject> cPTObject::getComponentMosaicProject() const {
  try {
    std::shared_ptr<cPTObject> copy = clone();
    for (const auto& image : copy->colImageFiles) {
      float azimuth = 0, elevation = 0;
      image->getAzimuthElevtion(azimuth, elevation);
      image->yaw = azimuth;
      image->pitch = elevation;
    }
    using Item = std::shared_ptr<cFileData>;
    // The collection is copied, but its items are pointers to the clone's images, so the changes
    // made in layRow act on those same images.
    FileDataCollection sorted = copy->colImageFiles;
    cSorter().SortCollectionByProperty<Item, float>(
        sorted, [](const Item& f) { return f->pitch; }, false, [](const Item& f) { return f->name; });
    // A gap above a fifth of the field of view starts a new row or column: 50 gives 10. Each image
    // is compared with the one before it, so pitches 0, 8 and 16 form a single row.
    const float T = copy->lens_FOV / 5;
    float rowOffset = 0;
    FileDataCollection laidOut;
    std::vector<Item> row;
    const auto layRow = [&]() {
      std::vector<Item> ordered = row;
      FileDataCollection byYaw;
      for (const Item& f : ordered) byYaw.add(f, f->name);
      cSorter().SortCollectionByProperty<Item, float>(
          byYaw, [](const Item& f) { return f->yaw; }, true, [](const Item& f) { return f->name; });
      // The column starts at -1 and the previous yaw far outside normal angles, so the first image
      // opens column 0.
      std::int32_t column = -1;
      float previousYaw = 999999;
      float rowHeight = 0;
      for (const Item& f : byYaw) {
        const bool newColumn = std::fabs(f->yaw - previousYaw) > T;
        if (newColumn) ++column;
        previousYaw = f->yaw;
        // Whatever the layout still needs is read before init() resets the image; yaw was saved
        // just above for the next comparison.
        const float roll = f->roll;
        const std::int32_t width = f->width, height = f->height;
        const std::string name = f->name;
        f->init();
        f->width = width;
        f->height = height;
        f->name = name;
        // Rounds to the nearest quarter turn: 100 becomes 90, 200 becomes 180.
        f->roll = static_cast<float>(90.0 * vbRound(roll / 90.0));
        float sheetHeight = 0;
        const std::int64_t quarter = std::llabs(static_cast<std::int64_t>(vbRound(f->roll / 90.0)));
        // On an odd quarter turn the sides change roles. A 3000 by 2000 image turned by 90 gets a
        // field of view of 1.45 and a sheet height of 1.5; upright it gets 0.95 and about 0.67.
        if (quarter % 2 == 1) {
          f->lens_FOV = static_cast<float>(width) / static_cast<float>(height) - 0.05f;
          sheetHeight = static_cast<float>(width) / static_cast<float>(height);
        } else {
          f->lens_FOV = 0.95f;
          sheetHeight = static_cast<float>(height) / static_cast<float>(width);
        }
        rowHeight = std::max(rowHeight, sheetHeight);
        // An image sharing a column is shifted by 0.02 in yaw and pitch from the column's first:
        // in column 2 it sits at 2.02 instead of 2.
        f->yaw = static_cast<float>(column) + (newColumn ? 0.0f : 0.02f);
        f->pitch = rowOffset - (newColumn ? 0.0f : 0.02f);
        laidOut.add(f, f->name);
      }
      // The next row starts lower by the tallest sheet of this one.
      rowOffset -= rowHeight;
      row.clear();
    };
    float previousPitch = 0;
    bool first = true;
    for (const Item& f : sorted) {
      // The finished row is laid out before the current image joins the next. The previous pitch
      // is held as a number because layRow overwrites the pitch of the images it places.
      if (!first && std::fabs(f->pitch - previousPitch) > T) layRow();
      previousPitch = f->pitch;
      row.push_back(f);
      first = false;
    }
    // The loop lays a row only when the next one begins, so the last row is still waiting here.
    if (!row.empty()) layRow();

    copy->colImageFiles = std::move(laidOut);
    copy->link_FOV = false;
    copy->LENS_TYPE = 4;
    copy->projection = engine::kProjEquirectangular;
    // Yaw and pitch are equalised after the grid is in place, and before the size is measured from
    // those angles.
    copy->equalizeParams(0);
    copy->equalizeParams(1);
    copy->output_file_format = kOutputJpeg;
    float fov = 0, fovUnadjusted = 0, vfovUnadjusted = 0;
    std::int32_t width = 0, height = 0;
    copy->determinePanoDimensions(fov, fovUnadjusted, vfovUnadjusted, width, height);
    // The output is a twentieth of the measured size each way: a width of 4000 becomes 200.
    copy->full_width = vbCLng(width / 20.0);
    copy->full_height = vbCLng(height / 20.0);
    copy->full_FOV = fovUnadjusted + 0.1f;
    return copy;
  } catch (const std::exception& e) {
    const VbError error = asVbError(e);
    debugOutput("Error " + std::to_string(error.number()) + ": " + error.description());
    return nullptr;
  }
}

}  // namespace corv::desk
