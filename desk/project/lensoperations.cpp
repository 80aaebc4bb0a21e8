/*
 * Keeps the lens tab's focal-length texts consistent with one another, carries the resulting field
 * of view into a project, and runs several project-wide operations. liveConversion decides whether
 * a keystroke leads to syncFocalLengthAndFOV; applyEXIFFocalLength fills the boxes first, calls
 * the same function and then reads the field of view back from its text. The boxes hold text, so
 * numbers pass through mcSng on the way in and vbTextSingle on the way out. The functions keep no
 * state of their own: they work on the project handed in, except applyParamsFromAnotherProject,
 * which replaces the one held by app().
 */
#include "desk/project/lensoperations.h"

#include <cmath>

#include "desk/metadata/cLensCalculator.h"
#include "desk/project/cPTObject.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cHourGlass.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/programinfo.h"
#include "desk/services/vberror.h"
#include "shared/angles.h"

namespace corv::desk {

namespace {

constexpr const char* kCRLF = "\r\n";

// Digits in groups of three: "#,###,###,###,##0".
std::string groupedWholeNumber(double value) {
  // The absolute value is formatted so that only digits are counted; the sign goes back on at the
  // end.
  std::string digits = formatFixed(std::round(std::fabs(value)), 0, 0);
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[i];
    // left is the number of digits still to come. For 1234567 it is 6 after the 1 and 3 after the
    // 4, which gives 1,234,567; the test for left > 0 prevents a trailing comma.
    const std::size_t left = n - 1 - i;
    if (left > 0 && left % 3 == 0) out += ",";
  }
  return value < 0 ? "-" + out : out;
}

}  // namespace

// ---- Focal length and field of view -------------------------------------------------------------------

void syncFocalLengthAndFOV(FocalLengthFields& fields, int changedField, const cPTObject& project) {
  try {
    cLensCalculator calculator;
    calculator.lensType = project.LENS_TYPE;
    std::int32_t width = 3000, height = 2000;
    // Image indexes start at 1 here.
    const auto first = project.fileDataForIndex(1);
    if (first) {
      width = first->width;
      height = first->height;
    }
    // A square image counts as portrait. The size is added only when it comes from a real image,
    // so the fallback size is never shown.
    std::string orientation = height < width ? "Orientation: Landscape" : "Orientation: Portrait";
    if (first) orientation += " w:" + std::to_string(width) + " h:" + std::to_string(height);

    float multiplier = mcSng(fields.multiplier);
    // The lower bound also protects the division by the multiplier below.
    if (multiplier < 0.001f) multiplier = 1;
    float fov = 0, focal = 0, focal35 = 0;
    // The calculator works in 35 mm equivalent lengths, the multiplier leads to the real one: an
    // equivalent of 30 with multiplier 1.5 is a real 20. A changed multiplier takes the other
    // branch, so the real focal length stays and the field of view moves.
    if (changedField == 0) {
      fov = mcSng(fields.fov);
      focal35 = calculator.focalLength(fov, width, height);
      focal = focal35 / multiplier;
    } else {
      focal = mcSng(fields.focalLength);
      focal35 = focal * multiplier;
      fov = calculator.fieldOfView(focal35, width, height);
    }
    // The boxes are written only after all values are computed, so an exception in the calculation
    // leaves the texts as they were. The box that was changed is rewritten too.
    fields.orientation = orientation;
    fields.fov = vbTextSingle(fov);
    fields.focalLength = vbTextSingle(focal);
    fields.multiplier = vbTextSingle(multiplier);
    fields.focal35 = vbTextSingle(focal35);
  } catch (const std::exception& ex) {
    debugOutput("Error computing flen/fov: " + std::to_string(toVbError(ex).number()));
  }
}

int applyEXIFFocalLength(FocalLengthFields& fields, bool showMessages, cPTObject& project) {
  const auto first = project.fileDataForIndex(1);
  // A project without a first image also gives 0, with nothing changed and no message.
  if (!first) return 0;
  const std::string title = kProgramTitle;
  const std::string focal = first->getExifFocalLength();
  if (focal.empty() || mcSng(focal) <= 0) {
    if (showMessages)
      app().dialogs().messageBox(title + " could not find any focal length information in the " + kCRLF +
                                     "image EXIF data...Please enter values manually.",
                                 vb::Information, "EXIF Data Information");
    return 1;
  }
  fields.focalLength = focal;
  int result = 0;
  const std::string multiplier = first->getExifMultiplier();
  if (multiplier.empty()) {
    // A missing multiplier does not end the work: the conversion below still runs with the box's
    // value, and 2 only tells the caller so.
    result = 2;
    if (showMessages)
      app().dialogs().messageBox(
          title + " found focal length information (" + focal + "mm), but could not " + kCRLF +
              "find the focal length multiplier information needed to convert this value " + kCRLF +
              "to a '35mm equivalent focal length'." + kCRLF + kCRLF +
              "Horizontal FOV will be computed using the current " + kCRLF + "multiplier value (" +
              fields.multiplier + ") but you may need to update the focal length " + kCRLF +
              "multiplier if this value produces incorrect results." + kCRLF + kCRLF +
              "NOTE: It is strongly recommended that you compute the multiplier value for your " + kCRLF +
              "camera using the instructions in Corvanta's help documentation.  Once you have " + kCRLF +
              "computed the value, you can enter it on the 'misc' tab of the preferences screen, " + kCRLF +
              "and Corvanta will reuse it for all future projects.",
          vb::Information, "EXIF Data Information");
  } else {
    fields.multiplier = vbTextSingle(mcSng(multiplier));
  }
  // Both boxes must be filled before this call. Box 11 selects the branch that keeps the focal
  // length and derives the field of view.
  syncFocalLengthAndFOV(fields, 11, project);
  // The project's value must be set before it is passed on to the images.
  project.lens_FOV = mcSng(fields.fov);
  project.propogateLensParamsToImages(false, false, false, false, false, false, false, true);
  return result;
}

int fitFieldOfViewToStoredFrames(cPTObject& project) {
  const auto first = project.fileDataForIndex(1);
  if (!first || !project.link_FOV || project.LENS_TYPE != 0) return 0;
  const double w1 = first->width, h1 = first->height, fov = project.lens_FOV;
  // A square first image has no turned counterpart. The negated range test also rejects NaN, and
  // keeps the tangent of the half angle positive and finite.
  if (w1 <= 0 || h1 <= 0 || w1 == h1 || !(fov > 0 && fov < 180)) return 0;
  // Only an exact swap of width and height counts. An image of some third size is treated like the
  // first image's frame.
  const auto turned = [&](const cFileData& f) { return f.width == h1 && f.height == w1; };
  int count = 0;
  for (const auto& image : project.colImageFiles)
    if (turned(*image)) ++count;
  if (count == 0) return 0;

  // The focal length in pixels is the first image's.
  const double focal = w1 / 2 / std::tan(fov * corv::kPi / 360);
  const float turnedFov = static_cast<float>(2 * std::atan(h1 / 2 / focal) * 180 / corv::kPi);
  // With the link gone, a second call returns 0 at the top unless something links the field of
  // view again.
  project.link_FOV = false;
  const auto reference = project.getReferenceImage();
  // One pass for each frame. With A (the reference) and B level, C and D upright, A links to B and
  // D to C, while the leaders B and C keep an empty link. A reference image alone in its frame has
  // no leader and stays unlinked.
  for (const bool ofTurned : {false, true}) {
    std::shared_ptr<cFileData> leader;
    for (const auto& image : project.colImageFiles)
      if (turned(*image) == ofTurned && image != reference) {
        leader = image;
        break;
      }
    for (const auto& image : project.colImageFiles) {
      if (turned(*image) != ofTurned) continue;
      image->lens_FOV = ofTurned ? turnedFov : project.lens_FOV;
      image->link_v = leader && image != leader ? leader->name : std::string();
    }
  }
  debugOutput("Field of view: " + std::to_string(count) + " image(s) stored turned against the first, " +
              vbTextSingle(turnedFov) + " degrees across their stored width, " + vbTextSingle(project.lens_FOV) +
              " across the others'");
  return count;
}

LiveConversion liveConversion(FocalLengthFields& fields, int box, int lensType, const cPTObject& project) {
  const std::string& text = box == 0 ? fields.fov : box == 6 ? fields.multiplier : fields.focalLength;
  if (!text.empty()) {
    const char last = text.back();
    const bool hasPoint = text.find_first_of(".,") != std::string::npos;
    // A conversion rewrites the box, which would disturb half-typed text such as "1." or "1.0" on
    // the way to "1.05". Text without a point, such as "10", is converted at once.
    if (last == '.' || last == ',' || (hasPoint && last == '0')) return LiveConversion::Wait;
  }
  // This test uses the caller's lensType, whereas the conversion itself reads the project's
  // LENS_TYPE.
  if (lensType == 0 || lensType == 2 || lensType == 3 || lensType == 29) {
    syncFocalLengthAndFOV(fields, box, project);
    return LiveConversion::Convert;
  }
  // The field of view can still be typed for other lens types, so box 0 falls through without a
  // message.
  if (box == 11 || box == 6) {
    app().dialogs().messageBox("Sorry, can only translate between focal length and FOV for rectilinear and fisheye "
                               "lenses",
                               vb::OKOnly, "Not smart enough!");
    return LiveConversion::Refuse;
  }
  return LiveConversion::Nothing;
}

// ---- Project-wide operations -------------------------------------------------------------------------------

bool applyParamsFromAnotherProject(ITabsHost& host) {
  const std::string path = host.openProjectDialog();
  if (path.empty()) return false;
  const auto current = app().project;
  if (!current) return false;
  const int answer =
      app().dialogs().messageBox("Do you want to import the control points from " + cFileChecker().ShortName(path) +
                                     " into the current project?",
                                 vb::YesNo | vb::Question, "");
  // Any answer but Yes still applies the parameters, only without the control points.
  auto fresh = current->applyParamsFromProject(path, answer == vb::Yes);
  if (!fresh) return false;
  // The new project takes over the status callback before it is installed, so its progress goes
  // where the old one's went.
  fresh->statusUpdate = current->statusUpdate;
  installProject(fresh);
  host.showActiveTab(-1, false);
  return true;
}

void numericalTransformAllImages(cPTObject& project, double deltaYaw, double deltaPitch, double deltaRoll) {
  for (const auto& image : project.colImageFiles) image->transformAngles(deltaYaw, deltaPitch, deltaRoll);
}

bool isConfigurableProjection(std::int32_t projection) {
  switch (projection) {
    case 13: case 14: case 15: case 17: case 18: case 21: case 25: case 26: case 28: case 29: return true;
    default: return false;
  }
}

std::string projectPropertiesSummary(cPTObject& project) {
  double pixels = 0;
  // The product is formed in double: 50000 x 50000 is 2.5 billion pixels, more than a signed
  // 32-bit integer holds.
  for (const auto& image : project.colImageFiles) pixels += static_cast<double>(image->width) * image->height;
  std::int32_t regions = 0, imagesWithMasks = 0;
  project.getPolygonData(regions, imagesWithMasks);
  // Building the summary can change the project: metadata not yet populated may be filled from the
  // first image here.
  const auto& metadata = project.projectMetadata();
  if (metadata && !metadata->exif_populated && project.colImageFiles.count() > 1)
    metadata->populateEXIFFromFiledata(*project.colImageFiles.item(1));
  return "Image Count: " + std::to_string(project.colImageFiles.count()) + kCRLF +
         "Total Image Pixel Count: " + groupedWholeNumber(pixels) + kCRLF + kCRLF +
         "Control Point Count: " + std::to_string(project.colControlPoints.count()) + kCRLF +
         "Average Control Point Distance: " + vbTextSingle(project.avgControlPointDist_LastOptimized) + kCRLF +
         "Median Control Point Distance: " + vbTextSingle(project.medControlPointDist_LastOptimized) + kCRLF +
         "Masking Regions: " + std::to_string(regions) + " region" + (regions > 1 ? "s in " : " in ") +
         std::to_string(imagesWithMasks) + " image" + (imagesWithMasks > 1 ? "s" : "");
}

bool showCenterPicker(cPTObject& project, const CenterPicker& picker) {
  if (project.referenceImage < 0) {
    app().dialogs().messageBox(
        "Select the reference image that contains the desired \"reference point\" for this panorama and try again",
        vb::OKOnly, "No image selected");
    return false;
  }
  try {
    const auto reference = project.fileDataForIndex(project.referenceImage);
    // A missing image or an empty picker goes through the handler below and is reported like any
    // other error.
    if (!reference || !picker) throw VbError(vberr::ObjectNotSet);
    CenterPickerRequest request;
    {
      // The block ends the hourglass before the picker opens and waits for the user.
      cHourGlass hourglass;
      for (int i = 0; i < 9; ++i) app().eventPump().pump();
      request.fileName = reference->name;
      request.lensType = project.LENS_TYPE;
      request.imageNumber = project.referenceImage;
      request.fov = project.lens_FOV;
      request.orientation = reference->orientation;
      request.yaw = reference->yaw;
      request.pitch = reference->pitch;
      request.roll = reference->roll;
    }
    const CenterPickerAnswer answer = picker(request);
    if (!answer.centerSelected) return false;
    // The round trip through text stores exactly the number that the formatted text stands for.
    auto viaText = [](float value) { return mcSng(vbTextSingle(value)); };
    reference->yaw = viaText(answer.yaw);
    reference->pitch = viaText(answer.pitch);
    reference->roll = viaText(answer.roll);
    if (settings().setRollForAllImagesEqualToReferencePoint)
      for (const auto& image : project.colImageFiles) image->roll = viaText(answer.roll);
    return true;
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    debugOutput("showCenterPicker Error: " + std::to_string(e.number()) + ": " + e.description());
    app().dialogs().messageBox(
        "Error " + std::to_string(e.number()) + " showing reference point picker: " + e.description(),
        vb::Exclamation, "");
    return false;
  }
}

}  // namespace corv::desk
