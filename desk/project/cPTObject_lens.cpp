// The project's own lens values, copying them to and from the images, links
// to images that are gone, camera-parameter questions, and the reference image.
#include "desk/project/cPTObject.h"
#include "desk/services/deskapp.h"
#include "desk/services/interfaces.h"

namespace corv::desk {

// Only the project's own values change here; the images keep theirs until one of the copying
// methods below runs. All link flags go back to true, so create_unlinked_params then yields an
// empty list.
void cPTObject::resetLensParameters() {
  LENS_TYPE = 0;
  lens_FOV = 50;
  focal_length_multiplier = 1;
  lens_a = 0;
  lens_b = 0.0001f;
  lens_c = lens_d = lens_e = lens_g = lens_t = 0;
  lens_ignore_left = lens_ignore_right = lens_ignore_top = lens_ignore_bottom = 0;
  link_a = link_b = link_c = link_d = link_e = link_g = link_t = link_FOV = true;
}

void cPTObject::resetYawPitchRoll() {
  for (const auto& fd : colImageFiles) fd->yaw = fd->pitch = fd->roll = 0;
}

// Each flag selects one value to overwrite in every image; with a flag off, the images keep what
// they have. The images' link fields are not touched.
void cPTObject::propogateLensParamsToImages(bool a, bool b, bool c, bool d, bool e, bool g, bool t, bool fov) {
  for (const auto& fd : colImageFiles) {
    if (a) fd->lens_a = lens_a;
    if (b) fd->lens_b = lens_b;
    if (c) fd->lens_c = lens_c;
    if (d) fd->lens_d = lens_d;
    if (e) fd->lens_e = lens_e;
    if (g) fd->lens_g = lens_g;
    if (t) fd->lens_t = lens_t;
    if (fov) fd->lens_FOV = lens_FOV;
  }
  debugOutput("Propogating project-global lens params to all images");
}

// The index is 1-based. All eight values are replaced together or none is. applyHeldLines calls
// this with 1 when a project file has no "#-GlobalLensParams" line.
void cPTObject::takeLensParamsFromImage(std::int16_t imageIndex) {
  // A position outside the list (an empty project) leaves the values alone.
  const auto image = fileDataForIndex(imageIndex);
  if (!image) {
    debugOutput("No image #" + std::to_string(imageIndex) + " to take the project-global lens params from");
    return;
  }
  const cFileData& fd = *image;
  lens_a = fd.lens_a;
  lens_b = fd.lens_b;
  lens_c = fd.lens_c;
  lens_d = fd.lens_d;
  lens_e = fd.lens_e;
  lens_g = fd.lens_g;
  lens_t = fd.lens_t;
  lens_FOV = fd.lens_FOV;
  debugOutput("Populating project-global lens params from image index #" + std::to_string(imageIndex));
}

void cPTObject::applyProjectLensFOVtoImageLensFOV() {
  for (const auto& fd : colImageFiles) fd->lens_FOV = lens_FOV;
}

// Links hold file names here, not numbers. One left pointing at a removed image would be stored by
// create_imgfile_line_ex as -1 - 1 = -2, a number that names no image.
void cPTObject::removeOrphanedLinks() {
  for (const auto& fd : colImageFiles)
    for (auto field : cFileData::linkFields()) {
      std::string& link = (*fd).*field;
      if (!link.empty() && indexForFilename(link, false) == -1) link.clear();
    }
}

// Returns a 1-based position. The strict comparison lets the first of equal values win: fields of
// view 50, 35, 35 give 2. An empty project gives 0.
std::int16_t cPTObject::getImageIndexForImageWithSmallestFOV() const {
  float smallest = 99999;
  std::int16_t best = 0;
  std::int16_t position = 0;
  for (const auto& fd : colImageFiles) {
    ++position;
    if (fd->lens_FOV < smallest) {
      smallest = fd->lens_FOV;
      best = position;
    }
  }
  return best;
}

bool cPTObject::usesCameraParams() const {
  for (const auto& fd : colImageFiles)
    if (fd->usesCameraParams()) return true;
  return false;
}

bool cPTObject::usesCameraRoll() const {
  for (const auto& fd : colImageFiles)
    if (fd->camera.c != 0) return true;
  return false;
}

bool cPTObject::usesCameraYPR() const {
  for (const auto& fd : colImageFiles)
    if (fd->usesCameraYPR()) return true;
  return false;
}

bool cPTObject::usesCameraXYZ() const {
  for (const auto& fd : colImageFiles)
    if (fd->usesCameraXYZ()) return true;
  return false;
}

bool cPTObject::optimizesCameraParams() const {
  for (const auto& fd : colImageFiles)
    if (fd->optimizesCameraParams()) return true;
  return false;
}

// Positions run from 1 to the image count, so 0 and -1 both mean that there is no reference image.
// The sign is tested before the cast to an unsigned type.
bool cPTObject::isReferenceImageValid() const {
  return referenceImage > 0 && static_cast<std::size_t>(referenceImage) <= colImageFiles.count();
}

namespace {

// 1-based position of the record itself in the project, 0 when it is not there.
std::int16_t positionOfRecord(const FileDataCollection& images, const std::shared_ptr<cFileData>& record) {
  std::int16_t position = 0;
  for (const auto& fd : images) {
    ++position;
    if (fd == record) return position;
  }
  return 0;
}

}  // namespace

// Both references are stored as positions, which shift when images are moved or removed. The
// records themselves are kept here, and the destructor looks up their new positions: with
// reference 3, removing image 1 makes it 2. The project must outlive this object.
cPTObject::ReferencesFollowPhotographs::ReferencesFollowPhotographs(cPTObject& project) : project_(project) {
  if (project.isReferenceImageValid())
    reference_ = project.colImageFiles.item(static_cast<std::size_t>(project.referenceImage));
  const std::int16_t colour = project.color_correct_ref_image_num;
  if (colour >= 1 && static_cast<std::size_t>(colour) <= project.colImageFiles.count())
    colorReference_ = project.colImageFiles.item(static_cast<std::size_t>(colour));
}

cPTObject::ReferencesFollowPhotographs::~ReferencesFollowPhotographs() {
  if (reference_) {
    const std::int16_t now = positionOfRecord(project_.colImageFiles, reference_);
    // The photograph is gone: -1 makes isReferenceImageValid false. A reference that was invalid
    // at construction is left as it was.
    project_.referenceImage = now > 0 ? now : std::int16_t{-1};
  }
  if (colorReference_) {
    const std::int16_t now = positionOfRecord(project_.colImageFiles, colorReference_);
    if (now > 0) {
      project_.color_correct_ref_image_num = now;
    } else {
      // The mode is reset along with the number, so that it does not go on referring to an image
      // that has left the project.
      project_.color_correct_ref_image_num = 0;
      project_.color_correct_ref_image_select_mode = 0;
    }
  }
}

std::shared_ptr<cFileData> cPTObject::getReferenceImage() const {
  if (isReferenceImageValid()) return colImageFiles.item(static_cast<std::size_t>(referenceImage));
  debugOutput("Warning: Attempt to retrieve reference image when invalid");
  return nullptr;
}

std::int16_t cPTObject::assignReferenceImage(bool bShowDialogs) {
  if (isReferenceImageValid()) return referenceImage;
  // The middle position is taken: 5 images give (5 + 1) / 2 = 3. An even count falls between two
  // positions, and vbCInt's rounding picks one.
  referenceImage = vbCInt((static_cast<double>(colImageFiles.count()) + 1) / 2);
  if (bShowDialogs)
    app().dialogs().messageBox("Assigning Image #" + std::to_string(referenceImage) + " as reference image",
                               vb::Information, "Information");
  return referenceImage;
}

}  // namespace corv::desk
