// The project object: construction, defaults, reset, deep copy, the progress
// event and the project's side of the settings' LastUsed section.
#include "desk/project/cPTObject.h"

#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"

namespace corv::desk {

// setDefaults reads the user's settings, so settings() must be usable before the first project is
// made. clone() runs this constructor too, for each copy.
cPTObject::cPTObject() {
  setPhotometricOptions(std::make_shared<cPhotometricOptions>());
  setDefaults();
  eventHandlerCount = 0;
  setProjectMetadata(std::make_shared<cProjectMetadata>());
}

// The listener receives the text by reference, so a change it makes also reaches relayStatus.
// Without a listener the text is still relayed.
void cPTObject::raiseStatusUpdate(std::string message) {
  if (statusUpdate) statusUpdate(message);
  relayStatus(message);
}

// Sets plain values only: the image, point and triangle collections, the metadata and the
// photometric options are not replaced here. resetAll does that for the collections and metadata.
void cPTObject::setDefaults() {
  output_file_format = kOutputPsdNoMask;
  output_bit_depth = 0;
  projection = engine::kProjCylindrical;
  resetLensParameters();
  preview_width = 1000;
  preview_height = 600;
  full_width = 1000;
  full_height = 2000;
  full_FOV = 100;
  full_feather_Width = 20;
  optimize_a = false;
  optimize_b = true;
  optimize_c = optimize_d = optimize_e = optimize_g = optimize_t = optimize_FOV = false;
  avgControlPointDist_LastOptimized = medControlPointDist_LastOptimized = maxControlPointDist_LastOptimized = 0;
  projectStatus = 0;
  currentProjectName = "Untitled Project.cvn";
  color_correct_mode = kCorrectNothing;
  color_correct_ref_image_select_mode = 0;
  color_correct_ref_image_num = 0;
  interpolatorSetting = 1;
  gamma = 1;
  morphToFit = 0;
  usePeriodAsDecimalSeparator = true;
  referenceImage = -1;
  runBlenderOnOutput = false;
  stackerProgramMode = 0;
  bPostProcess = false;
  // A new project starts with the user's own command, so handing it back as a LastUsed value
  // changes nothing until the project's command is changed.
  postProcessCmdLine = settings().LastUsed_postProcessingCmdLine;
  bPreProcess = false;
}

// The collections are replaced, not emptied record by record, so a record that someone else still
// holds through its shared pointer stays intact. The name index map is not rebuilt here; call
// updateFilenameIndexMap before using it again.
void cPTObject::resetAll() {
  colControlPoints = CPCollection();
  colPhotometricPoints = PhotometricPointCollection();
  colImageFiles = FileDataCollection();
  colTriangles = TriangleCollection();
  setProjectMetadata(std::make_shared<cProjectMetadata>());
  setDefaults();
}

// Records are cloned one by one and the plain fields are assigned by hand, because the class
// forbids copy construction. A new field must be added to the list below, or the copy silently
// keeps the default for it.
std::shared_ptr<cPTObject> cPTObject::clone() const {
  auto copy = std::make_shared<cPTObject>();
  copy->setDefaults();

  FileDataCollection images;
  // item() counts from 1, hence the loop bounds. Adding in the same order keeps referenceImage and
  // color_correct_ref_image_num, which are positions, pointing at the same photographs in the
  // copy.
  for (std::size_t i = 1; i <= colImageFiles.count(); ++i) {
    const auto& fd = colImageFiles.item(i);
    // The name is given again as the key, since lookups by file name in the copy depend on it.
    images.add(fd->clone(), fd->name);
  }
  copy->colImageFiles = std::move(images);
  copy->filenameIndexMap = std::make_shared<KeyedCollection<std::int32_t>>();

  CPCollection points;
  // Control points have no key, but their order matters, so they are appended in sequence.
  for (const auto& cp : colControlPoints) points.add(cp->clone());
  copy->colControlPoints = std::move(points);

  copy->colPhotometricPoints = PhotometricPointCollection();
  for (const auto& pdp : colPhotometricPoints) {
    // addPhotometricDataPoint takes a non-const reference to the pointer, so the clone needs a
    // named variable; a temporary would not bind. Going through that method leaves the keying of
    // the points to it.
    auto c = pdp->clone();
    copy->addPhotometricDataPoint(c);
  }

  TriangleCollection triangles;
  for (const auto& t : colTriangles) triangles.add(t->clone());
  copy->colTriangles = std::move(triangles);

  NameCollection names;
  for (const auto& n : colFilenamesToCleanUp) names.add(n);
  copy->colFilenamesToCleanUp = std::move(names);

  // A project without metadata or photometric options still yields a copy with fresh objects, so
  // the copy does not inherit a null pointer.
  copy->setProjectMetadata(m_projectMetadata ? m_projectMetadata->clone() : std::make_shared<cProjectMetadata>());
  copy->setPhotometricOptions(m_photometricOptions ? m_photometricOptions->clone()
                                                   : std::make_shared<cPhotometricOptions>());

  copy->LENS_TYPE = LENS_TYPE;
  copy->output_file_format = output_file_format;
  copy->output_bit_depth = output_bit_depth;
  copy->projection = projection;
  copy->lens_FOV = lens_FOV;
  copy->lens_a = lens_a;
  copy->lens_b = lens_b;
  copy->lens_c = lens_c;
  copy->lens_d = lens_d;
  copy->lens_e = lens_e;
  copy->lens_g = lens_g;
  copy->lens_t = lens_t;
  copy->lens_ignore_left = lens_ignore_left;
  copy->lens_ignore_right = lens_ignore_right;
  copy->lens_ignore_top = lens_ignore_top;
  copy->lens_ignore_bottom = lens_ignore_bottom;
  copy->color_correct_mode = color_correct_mode;
  copy->color_correct_ref_image_select_mode = color_correct_ref_image_select_mode;
  copy->color_correct_ref_image_num = color_correct_ref_image_num;
  copy->preview_width = preview_width;
  copy->preview_height = preview_height;
  copy->full_width = full_width;
  copy->full_height = full_height;
  copy->morphToFit = morphToFit;
  copy->full_FOV = full_FOV;
  copy->full_feather_Width = full_feather_Width;
  copy->optimize_a = optimize_a;
  copy->optimize_b = optimize_b;
  copy->optimize_c = optimize_c;
  copy->optimize_d = optimize_d;
  copy->optimize_e = optimize_e;
  copy->optimize_g = optimize_g;
  copy->optimize_t = optimize_t;
  copy->optimize_FOV = optimize_FOV;
  copy->avgControlPointDist_LastOptimized = avgControlPointDist_LastOptimized;
  copy->medControlPointDist_LastOptimized = medControlPointDist_LastOptimized;
  copy->maxControlPointDist_LastOptimized = maxControlPointDist_LastOptimized;
  copy->projectStatus = projectStatus;
  copy->currentProjectName = currentProjectName;
  copy->interpolatorSetting = interpolatorSetting;
  copy->gamma = gamma;
  copy->focal_length_multiplier = focal_length_multiplier;
  copy->usePeriodAsDecimalSeparator = usePeriodAsDecimalSeparator;
  copy->link_a = link_a;
  copy->link_b = link_b;
  copy->link_c = link_c;
  copy->link_d = link_d;
  copy->link_e = link_e;
  copy->link_g = link_g;
  copy->link_t = link_t;
  copy->link_FOV = link_FOV;
  copy->referenceImage = referenceImage;
  copy->runBlenderOnOutput = runBlenderOnOutput;
  copy->stackerProgramMode = stackerProgramMode;
  copy->bPostProcess = bPostProcess;
  copy->postProcessCmdLine = postProcessCmdLine;
  // This mark has to travel with the command. Without it, an unconfirmed command from a project
  // file would pass for the user's own in the copy.
  copy->postProcessCmdLineFromFile = postProcessCmdLineFromFile;
  copy->bPreProcess = bPreProcess;
  // Not copied: eventHandlerCount and the morph-to-fit error count stay 0.
  return copy;
}

// The counter starts at -1 so that the first image with useControlPoint set gets 0. With A set, B
// not set and C set, A gives 0 and C gives 1. Ask only for images whose flag is set, since an
// unset one does not advance the counter. Names must match exactly, including letter case.
std::int16_t cPTObject::optimizerIndexForFilename(const std::string& name) const {
  std::int16_t counter = -1;
  for (const auto& fd : colImageFiles) {
    if (fd->useControlPoint) ++counter;
    if (fd->name == name) return counter;
  }
  return -1;
}

// The search is case-sensitive, and an empty search text is found in every line.
bool cPTObject::lineContainsText(const std::string& line, const std::string& find) {
  return line.find(find) != std::string::npos;
}

// ---- LastUsed -------------------------------------------------------------------

std::string cProjectLastUsed::postProcessCmdLine() const {
  // Giving the settings their own value back makes a save leave it unchanged.
  // setPostProcessCmdLine clears the mark, and from then on the project's command is the one
  // reported.
  if (project_->postProcessCmdLineFromFile) return settings().LastUsed_postProcessingCmdLine;
  return project_->postProcessCmdLine;
}

// One double carries all the values, since it holds each of the float, 16-bit and 32-bit fields
// exactly. setLastUsedValue is the mirror image, so a new LastUsedValue needs a case in both.
double cProjectLastUsed::lastUsedValue(LastUsedValue which) const {
  const cPTObject& p = *project_;
  switch (which) {
    case LastUsedValue::FOV: return p.lens_FOV;
    case LastUsedValue::LensType: return p.LENS_TYPE;
    case LastUsedValue::a: return p.lens_a;
    case LastUsedValue::b: return p.lens_b;
    case LastUsedValue::c: return p.lens_c;
    case LastUsedValue::d: return p.lens_d;
    case LastUsedValue::e: return p.lens_e;
    case LastUsedValue::g: return p.lens_g;
    case LastUsedValue::t: return p.lens_t;
    case LastUsedValue::OutputProjection: return p.projection;
    case LastUsedValue::FileFormat: return p.output_file_format;
    case LastUsedValue::InterpolatorQuality: return p.interpolatorSetting;
    case LastUsedValue::FocalLengthMultiplier: return p.focal_length_multiplier;
  }
  // Reached only when `which` has no case above.
  return 0;
}

// Each value is narrowed back to the type of its field. A `which` without a case changes nothing
// and reports nothing.
void cProjectLastUsed::setLastUsedValue(LastUsedValue which, double value) {
  cPTObject& p = *project_;
  switch (which) {
    case LastUsedValue::FOV: p.lens_FOV = mcSng(value); break;
    case LastUsedValue::LensType: p.LENS_TYPE = vbCInt(value); break;
    case LastUsedValue::a: p.lens_a = mcSng(value); break;
    case LastUsedValue::b: p.lens_b = mcSng(value); break;
    case LastUsedValue::c: p.lens_c = mcSng(value); break;
    case LastUsedValue::d: p.lens_d = mcSng(value); break;
    case LastUsedValue::e: p.lens_e = mcSng(value); break;
    case LastUsedValue::g: p.lens_g = mcSng(value); break;
    case LastUsedValue::t: p.lens_t = mcSng(value); break;
    case LastUsedValue::OutputProjection: p.projection = vbCLng(value); break;
    case LastUsedValue::FileFormat: p.output_file_format = vbCInt(value); break;
    case LastUsedValue::InterpolatorQuality: p.interpolatorSetting = vbCInt(value); break;
    case LastUsedValue::FocalLengthMultiplier: p.focal_length_multiplier = mcSng(value); break;
  }
}

// Both places get the same object, so later edits to the project show up in the LastUsed values
// without another call. A null project must give a null source, because cProjectLastUsed
// dereferences its project without checking. The wrapper shares ownership, so the project lives at
// least as long as the wrapper does.
void installProject(std::shared_ptr<cPTObject> project) {
  app().project = project;
  settings().setLastUsedProject(project ? std::make_shared<cProjectLastUsed>(project) : nullptr);
}

}  // namespace corv::desk
