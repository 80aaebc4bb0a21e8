/*
 * Carries values between the project's images and the rows of the source image list. Images come
 * in from picture files or other projects, each is turned into a row of texts, and edited texts
 * are taken back into the image of the same file name. A row remembers in shown the texts its
 * image last agreed with, and a cell that still matches is not read back. Operations that change
 * the set of images take pending edits first, then change the project and ask the host to show the
 * tab again. Moving and resetting rows changes the list alone until updateProjectFromSourceList
 * runs.
 */
#include "desk/mainwindow/sourceimages.h"

#include <functional>

#include "desk/mainwindow/imageoperations.h"
#include "desk/mainwindow/picturesize.h"
#include "desk/metadata/TIFFFunctions.h"
#include "desk/project/cPTObject.h"
#include "desk/project/valuelimits.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cHourGlass.h"
#include "desk/services/cSettings.h"
#include "desk/services/cSorter.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {

constexpr const char* kCRLF = "\r\n";
// Raised when neither the header nor the picture loader gives an image's size.
constexpr int kNoDimensionsError = -20000;

std::string num(std::int32_t n) { return std::to_string(n); }

std::string errorTitleNumber(const VbError& e) { return std::to_string(e.number()); }

void pumpTimes(int times) {
  for (int i = 0; i < times; ++i) app().eventPump().pump();
}

// The whole number at the start of a text ("6000 (+90)" gives 6000, "-" gives 0).
std::int32_t leadingWholeNumber(const std::string& text) { return vbCLng(vbVal(text)); }

// The cell's text as the row was made, "" when the row has none.
const std::string& shownCell(const SourceListRow& row, int column) {
  // The result is a reference, so the empty text must outlive the call. Columns count from 1 and
  // shown from 0: column 1 is shown[0].
  static const std::string none;
  const auto index = static_cast<std::size_t>(column - 1);
  return index < row.shown.size() ? row.shown[index] : none;
}

// A row without a full set of remembered texts counts as changed in every column, so all its cells
// are read.
bool cellChanged(const SourceListRow& row, int column) {
  return row.shown.size() != static_cast<std::size_t>(srccol::Count) || row.cell(column) != shownCell(row, column);
}

}  // namespace

// ---- Texts of a row ---------------------------------------------------------------------------

std::string orientationSuffix(std::int32_t orientation) {
  // These are EXIF orientation codes: 6 and 8 are quarter turns, 3 is a half turn. The mirrored
  // codes get no suffix. The suffix stands behind the width and height, where leadingWholeNumber
  // drops it again.
  switch (orientation) {
    case 6: return " (+90)";
    case 8: return " (-90)";
    case 3: return " (+180)";
    default: return "";
  }
}

// Stack 2 with layer 3 blended before stacking gives "2 : 3*", stack 2 without a layer gives "2".
// The "-" for no stack reads back as 0, which is again no stack.
std::string stackLayerText(const cFileData& image) {
  if (image.stackID == 0) return "-";
  std::string text = num(image.stackID);
  if (image.stackLayer > 0) {
    text += " : " + num(image.stackLayer);
    if (image.blendBeforeStacking) text += "*";
  }
  return text;
}

std::string photometricText(const cFileData& image) {
  std::string letters;
  if (image.photometric.useExposure()) letters += "E";
  if (image.photometric.useWhitebalance()) letters += "W";
  if (image.photometric.useVignette()) letters += "V";
  // The response curve is named only beside another letter: exposure and curve give "ER", the
  // curve alone gives an empty text.
  if (!letters.empty() && image.photometric.useResponseCurve()) letters += "R";
  return letters;
}

// The table is indexed by image position from 1, in both directions. For a row {0, 0, 12, 5} and 2
// masks the text is "17: 12(i2), 5(i3) [2]": the sum, the count shared with each other image, then
// the masks. Without points or masks the text is empty.
std::string cpInfoText(const std::vector<std::vector<std::int32_t>>& common, int image, std::int32_t maskCount) {
  std::string text;
  std::int64_t sum = 0;
  const auto i = static_cast<std::size_t>(image);
  // An image the table does not reach is treated as one without points, and its masks are still
  // shown.
  if (i < common.size()) {
    for (std::size_t j = 1; j < common[i].size(); ++j) {
      const std::int32_t count = common[i][j];
      if (count <= 0) continue;
      if (!text.empty()) text += ", ";
      text += num(count) + "(i" + std::to_string(j) + ")";
      sum += count;
    }
  }
  if (!text.empty()) text = std::to_string(sum) + ": " + text;
  if (maskCount > 0) text += " [" + num(maskCount) + "]";
  return text;
}

// ---- The controller -------------------------------------------------------------------------

cSourceImages::cSourceImages(cSourceList& list, ITabsHost& host, IEditorDialogs& dialogs)
    : list_(list), host_(host), dialogs_(dialogs) {}

// Throws instead of returning null, so callers need no test. Holding the shared pointer also keeps
// the project alive for the caller if the application's own pointer is replaced meanwhile.
std::shared_ptr<cPTObject> cSourceImages::project() const {
  if (!app().project) throw VbError(vberr::ObjectNotSet);
  return app().project;
}

// Looks the image up by the row's file name and not by its number, because moved rows stand in
// another order than the images until the list is taken. Gives null when the project has no such
// image.
std::shared_ptr<cFileData> cSourceImages::imageForRow(int row) const {
  const auto p = project();
  const auto* found = p->colImageFiles.find(list_.row(row).cell(srccol::FileName));
  return found ? *found : nullptr;
}

// ---- Adding images ------------------------------------------------------------------------------

void cSourceImages::AddImageFile() {
  try {
    const auto p = project();
    cFileChecker files;
    std::string folder = files.pathName(p->currentProjectName);
    const auto& recent = settings().colRecentlyUsedProjects;
    // A project without a folder of its own, such as one not saved yet, starts the dialog in the
    // folder of the last entry of the recent projects.
    if (folder.empty() && !recent.empty()) folder = files.pathName(recent.back());

    FileDialogRequest request;
    request.title = "Open Image File(s)";
    request.initialFolder = folder;
    request.multiSelect = true;
    // With Shift held the dialog offers project files, whose images addImageFiles then takes over.
    request.filter = app().keyState().modifiers().shift ? "Project Files (*.cvn)|*.cvn"
                                                         : "Image Files (*.jpg;*.bmp;*.tif)|*.jpg;*.jpeg;*.bmp;*.tif";
    const std::vector<std::string> chosen = app().dialogs().openFileDialog(request);
    if (chosen.empty()) {
      debugOutput("AddImageFile: Cancel was selected");
      return;
    }
    {
      cHourGlass hourglass;
      pumpTimes(3);
      // The tab is shown again from the project below, so edits still waiting in the rows must
      // reach the project before that or they would be lost.
      keepPendingRowEdits();
      addImageFiles(chosen);
    }
    host_.showActiveTab(-1, false);
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox(e.description(), vb::OKOnly, "AddImageFile Error: " + errorTitleNumber(e));
  }
}

// The result is true even when files were left out; those are listed in refused_, which covers the
// latest call alone. The paths come by value, so sorting them leaves the caller's list in its
// order.
bool cSourceImages::addImageFiles(std::vector<std::string> paths) {
  // The destructor takes the status message down on every way out, an exception included.
  struct HideStatus {
    ~HideStatus() { app().statusWindow().hideMessage(); }
  } hide;
  cSorter().SortCollection(paths);
  refused_.clear();
  const auto p = project();
  for (const std::string& path : paths) {
    if (!endsWithNoCase(path, ".cvn")) {
      app().statusWindow().showMessage("Adding image: " + path);
      if (!addImageFromFilename(path)) {
        app().statusWindow().showMessage("Ignoring: " + path);
        refused_.push_back(path);
      }
      app().eventPump().pump();
      continue;
    }
    app().statusWindow().showMessage("Adding images from project: " + path);
    // Only the other project's images are taken: its points stay behind, and
    // the settings its file carries do not replace the user's.
    const cSettings savedSettings = settings();
    cPTObject other;
    const bool read = other.populateFromProjectFile(path, true, true);
    // Put back before the result is looked at, so a project file that could not be read leaves the
    // user's settings as they were too.
    settings() = savedSettings;
    if (!read) {
      app().statusWindow().showMessage("Ignoring: " + path);
      refused_.push_back(path);
      continue;
    }
    for (const auto& image : other.colImageFiles) {
      // Copies the shared pointer and not the image data. The other project ends with this pass of
      // the loop, so an image lives on only through pointers held elsewhere.
      auto copy = image;
      p->addFileData(copy);
    }
    // Runs after the loop and not for each image, since an image may be linked to one that comes
    // later in the other project.
    p->removeOrphanedLinks();
  }
  return true;
}

// Returns false for a file that is not taken. A "pp2" file is turned down without a message here,
// while errors are shown by the handler at the end; addImageFiles records the path in both cases.
bool cSourceImages::addImageFromFilename(const std::string& path) {
  try {
    cHourGlass hourglass;
    pumpTimes(4);
    auto image = std::make_shared<cFileData>();
    image->name = path;
    // A new photograph starts with the project's lens: the value the linked
    // images share, and for an unlinked one the value they shared last.
    const auto p = project();
    image->lens_FOV = p->lens_FOV;
    image->lens_a = p->lens_a;
    image->lens_b = p->lens_b;
    image->lens_c = p->lens_c;
    image->lens_d = p->lens_d;
    image->lens_e = p->lens_e;
    image->lens_g = p->lens_g;
    image->lens_t = p->lens_t;
    cFileChecker files;
    // A kind is told by the last suffix of the file name, in any letter case.
    if (equalsNoCase(files.getExtension(path), "pp2")) return false;
    // A FIFO, a device or a folder is no photograph (and reading one could
    // wait for ever); a RAW file is read by its converter later.
    if (files.FileExists(path) && !isRegularFile(path))
      throw VbError(vberr::PathFileAccess, "Not a regular file", "addImageFromFilename");

    std::int32_t width = 0, height = 0;
    const bool fromHeader = getImageDimensions(path, width, height);
    // Read while the image still has the name of the chosen file, as a RAW file is renamed below.
    // Only the codes orientationSuffix knows are kept; a code of 1 or a missing one becomes 0.
    const std::int32_t code = vbCLng(vbVal(image->getExifOrientation()));
    image->orientation = (code == 3 || code == 6 || code == 8) ? code : 0;

    if (equalsNoCase(files.getExtension(path), "cr2")) {
      // The RAW conversion stage writes a TIFF beside the RAW file.
      image->name = files.removeExtension(path) + ".tif";
      const cSettings& s = settings();
      // Of the codes kept above, 6 and 8 are greater than 4, and both are quarter turns that
      // exchange the sides. With a converted size of 6000 x 4000 in the settings such an image is
      // entered as 4000 x 6000.
      if (fromHeader && image->orientation > 4) {
        image->width = s.rawConvertedHeight;
        image->height = s.rawConvertedWidth;
      } else {
        image->width = s.rawConvertedWidth;
        image->height = s.rawConvertedHeight;
      }
    } else {
      image->roll = image->getDefaultRoll();
      // The picture loader is asked only if the header gave no size. If it fails too, the
      // exception leads to the message below.
      if (!fromHeader && !readPictureSize(path, width, height))
        throw VbError(kNoDimensionsError, "Cannot determine image dimensions", "addImageFromFilename");
      image->width = width;
      image->height = height;
    }
    debugOutput("addImageFromFilename: " + num(image->width) + " x " + num(image->height));
    // The image joins the project after the steps that can refuse it, so a failure above leaves
    // the project without a half-filled entry.
    p->addFileData(image);
    return true;
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("Error encountered while trying to load image: " + path + kCRLF + e.description(),
                               vb::OKOnly, "Load Error: " + errorTitleNumber(e));
    return false;
  }
}

// ---- The list and the project ------------------------------------------------------------------

void cSourceImages::refreshFileList() {
  // Keeps updateProjectFromSourceList out while the rows are rebuilt: taking a half-filled list
  // would drop the images whose rows are not there yet. Both ways out clear it, otherwise later
  // edits would never be taken.
  list_.refreshGuard = true;
  try {
    list_.exifLabel.clear();
    for (auto& box : list_.paramBoxes) box.clear();
    configureSourceImageColumns();
    refreshSourceImagesListView();
    host_.resizeSourceImagesColumnWidths();
    list_.refreshGuard = false;
  } catch (const std::exception& ex) {
    list_.refreshGuard = false;
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("refreshFileList error " + e.description(), vb::OKOnly,
                               "Error # " + errorTitleNumber(e));
  }
}

void cSourceImages::configureSourceImageColumns() {
  const auto p = project();
  // The order is that of boxes 3 to 10 and of lensColumns below, so the three must change
  // together. With link_FOV set, position 3 hides box 6 and gives the FOV column the width 0; an
  // unlinked parameter shows both.
  const bool links[8] = {p->link_a, p->link_b, p->link_c, p->link_FOV, p->link_d, p->link_e, p->link_g, p->link_t};
  list_.paramBoxVisible[0] = list_.paramBoxVisible[1] = list_.paramBoxVisible[2] = true;
  for (int k = 0; k < 8; ++k) list_.paramBoxVisible[static_cast<std::size_t>(3 + k)] = !links[k];

  auto& w = list_.columnWidths;
  // A width of 0 only hides a column. Its cells are filled all the same and are still compared
  // when the row is taken.
  const std::int32_t ypr = p->usesCameraYPR() ? 800 : 0;
  w[srccol::CYaw] = w[srccol::CPitch] = ypr;
  w[srccol::CRoll] = p->usesCameraRoll() ? 800 : 0;
  const std::int32_t xyz = p->usesCameraXYZ() ? 800 : 0;
  w[srccol::CX] = w[srccol::CY] = w[srccol::CZ] = xyz;
  const int lensColumns[8] = {srccol::A, srccol::B, srccol::C, srccol::FOV, srccol::D, srccol::E, srccol::G, srccol::T};
  for (int k = 0; k < 8; ++k) w[static_cast<std::size_t>(lensColumns[k])] = links[k] ? 0 : 800;
  w[srccol::CPInfo] = 1200;
  w[srccol::StackLayer] = 1350;
  w[srccol::Photometric] = 1350;
}

SourceListRow cSourceImages::makeRow(cFileData& image, int position) const {
  SourceListRow row;
  row.key = image.name;
  row.text = num(position);
  auto cell = [&row](int column) -> std::string& { return row.cell(column); };
  cell(srccol::FileName) = image.name;
  cell(srccol::Size) = num(image.fileSize());
  const std::string suffix = orientationSuffix(image.orientation);
  cell(srccol::Width) = num(image.width) + suffix;
  cell(srccol::Height) = num(image.height) + suffix;
  cell(srccol::Yaw) = vbTextSingle(image.yaw);
  cell(srccol::Pitch) = vbTextSingle(image.pitch);
  cell(srccol::Roll) = vbTextSingle(image.roll);
  cell(srccol::CYaw) = formatSingle(image.camera.a, 5);
  cell(srccol::CPitch) = formatSingle(image.camera.b, 5);
  cell(srccol::CRoll) = formatSingle(image.camera.c, 5);
  cell(srccol::CX) = formatSingle(image.camera.d, 6);
  cell(srccol::CY) = formatSingle(image.camera.e, 6);
  cell(srccol::CZ) = formatSingle(image.camera.f, 6);
  cell(srccol::A) = vbTextSingle(image.lens_a);
  cell(srccol::B) = vbTextSingle(image.lens_b);
  cell(srccol::C) = vbTextSingle(image.lens_c);
  cell(srccol::FOV) = vbTextSingle(image.lens_FOV);
  cell(srccol::D) = vbTextSingle(image.lens_d);
  cell(srccol::E) = vbTextSingle(image.lens_e);
  cell(srccol::G) = vbTextSingle(image.lens_g);
  cell(srccol::T) = vbTextSingle(image.lens_t);
  cell(srccol::StackLayer) = stackLayerText(image);
  cell(srccol::Photometric) = photometricText(image);
  row.foreColor = image.FileExists() ? kRowColorBlack : kRowColorRed;
  // Must come after the last cell is written. A cell filled in later has to be written into shown
  // too, or it would count as an edit by the user; refreshSourceImagesListView does so for the
  // control point column, which is left empty here.
  row.shown = row.subItems;
  return row;
}

// Works in two passes: first a row for each image, then the control point texts, which need the
// table for the whole project.
void cSourceImages::refreshSourceImagesListView() {
  try {
    list_.clear();
    const auto p = project();
    {
      cHourGlass hourglass;
      int position = 0;
      for (const auto& image : p->colImageFiles) {
        SourceListRow row = makeRow(*image, ++position);
        try {
          // Passes a copy, because the row is needed again if its key is refused.
          list_.addRow(row);
        } catch (const VbError& e) {
          // For two images with the same key the earlier row is removed and the later image's row
          // is kept. Other errors go on to the outer handler.
          if (e.number() != kKeyNotUniqueError) throw;
          debugOutput("Found duplicate key...removing: " + image->name);
          list_.removeRow(list_.findKey(image->name));
          list_.addRow(std::move(row));
        }
      }
    }
    pumpTimes(9);
    const auto common = p->getAllCommonInfo();
    int i = 0;
    for (const auto& image : p->colImageFiles) {
      // Counts images and not rows, as the table is indexed by image position. It must go up even
      // for an image without a row, or the later images would get their neighbours' counts.
      ++i;
      const int r = list_.findKey(image->name);
      if (r == 0) continue;
      SourceListRow& row = list_.row(r);
      row.cell(srccol::CPInfo) = cpInfoText(common, i, static_cast<std::int32_t>(image->polygons.count()));
      row.shown[static_cast<std::size_t>(srccol::CPInfo - 1)] = row.cell(srccol::CPInfo);
    }
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("refreshSourceImagesListView error " + e.description(), vb::OKOnly,
                               "Error # " + errorTitleNumber(e));
  }
}

// Judges all changed number cells first and throws with the refusal text before the image is
// touched; then it writes the sizes, the numbers, the stack and the photometric state. The caller
// decides what becomes of the row and has to renew shown after a success.
void cSourceImages::copyListRowToImage(cFileData& image, const SourceListRow& row) {
  // Only what the user changed in the row is taken; a value whose cell still
  // shows what the row was made with keeps its full precision.
  struct Value {
    int column;
    const char* name;
    // Null for a camera parameter, whose target is then camera; each entry of the table sets one
    // of the two.
    float* single;
    double* camera = nullptr;  // the camera parameters are doubles, taken as singles
  };
  auto& cam = image.camera;
  const Value values[] = {{srccol::Yaw, "Yaw", &image.yaw},      {srccol::Pitch, "Pitch", &image.pitch},
                          {srccol::Roll, "Roll", &image.roll},   {srccol::CYaw, "CYaw", nullptr, &cam.a},
                          {srccol::CPitch, "CPitch", nullptr, &cam.b}, {srccol::CRoll, "CRoll", nullptr, &cam.c},
                          {srccol::CX, "CX", nullptr, &cam.d},   {srccol::CY, "CY", nullptr, &cam.e},
                          {srccol::CZ, "CZ", nullptr, &cam.f},   {srccol::A, "a", &image.lens_a},
                          {srccol::B, "b", &image.lens_b},       {srccol::C, "c", &image.lens_c},
                          {srccol::FOV, "FOV", &image.lens_FOV}, {srccol::D, "d", &image.lens_d},
                          {srccol::E, "e", &image.lens_e},       {srccol::G, "g", &image.lens_g},
                          {srccol::T, "t", &image.lens_t}};
  // The row is taken whole or not at all.
  for (const Value& v : values)
    if (cellChanged(row, v.column))
      if (const std::string refusal = typedSingleRefusal(v.name, row.cell(v.column)); !refusal.empty())
        throw VbError(vberr::Overflow, refusal);
  // "6000 (+90)" gives 6000. A changed text that does not start with a number gives 0.
  if (cellChanged(row, srccol::Width)) image.width = leadingWholeNumber(row.cell(srccol::Width));
  if (cellChanged(row, srccol::Height)) image.height = leadingWholeNumber(row.cell(srccol::Height));
  for (const Value& v : values) {
    if (!cellChanged(row, v.column)) continue;
    const float value = mcSng(row.cell(v.column));
    if (v.single) *v.single = value;
    else *v.camera = value;
  }
  // Only the stack number is read back: "2 : 3*" changed to "4 : 3*" sets the stack to 4 and
  // leaves the layer and the blend mark of the image alone.
  if (cellChanged(row, srccol::StackLayer)) image.stackID = leadingWholeNumber(row.cell(srccol::StackLayer));
  // The letters cannot be typed in as a setting: a changed text that is not empty is ignored, and
  // only an emptied cell resets the photometric values.
  if (row.cell(srccol::Photometric).empty() && (row.photometricCleared || cellChanged(row, srccol::Photometric)))
    image.photometric.init();
}

void cSourceImages::updateProjectFromSourceList() {
  if (list_.refreshGuard) return;
  const auto p = project();
  // The rows' order becomes the images' order: the reference images go with
  // their photographs.
  const cPTObject::ReferencesFollowPhotographs follow(*p);
  // The images are set aside and go back one by one as the rows name them: rows C, A, B leave the
  // project with the images in the order C, A, B. A row whose name is not found makes a new image,
  // and in a run without an exception an image that no row names leaves the project.
  FileDataCollection aside = std::move(p->colImageFiles);
  p->colImageFiles = FileDataCollection();
  // Marks the images a row has claimed, so that none is claimed by a second row or put back twice
  // after an error. The collection counts from 1, this vector from 0.
  std::vector<bool> taken(aside.count(), false);
  // An image of the project goes back under its name; it was measured
  // against the others when it came in.
  auto takeBack = [&p](const std::shared_ptr<cFileData>& image) {
    // A key the collection refuses is only logged, so that one clash does not stop the remaining
    // images from going back.
    try {
      p->colImageFiles.add(image, image->name);
    } catch (const VbError& e) {
      debugOutput(e.description());
    }
  };
  auto putBackTheRest = [&]() {
    for (std::size_t k = 1; k <= aside.count(); ++k)
      if (!taken[k - 1]) takeBack(aside.item(k));
  };
  try {
    for (int r = 1; r <= list_.rowCount(); ++r) {
      SourceListRow& row = list_.row(r);
      const std::string& name = row.cell(srccol::FileName);
      std::shared_ptr<cFileData> image;
      for (std::size_t k = 1; k <= aside.count(); ++k) {
        if (!taken[k - 1] && equalsNoCase(aside.keyAt(k), name)) {
          image = aside.item(k);
          taken[k - 1] = true;
          break;
        }
      }
      const bool known = image != nullptr;
      if (!image) {
        image = std::make_shared<cFileData>();
        image->name = name;
      }
      // Each row has its own handler: a refused row is told to the user and the loop goes on with
      // the next one.
      try {
        copyListRowToImage(*image, row);
        // The image now holds what the row shows: taking the list again (a
        // later save, an image added from another tab) finds nothing new in
        // this row and never puts an old edit back over a change made since.
        row.shown = row.subItems;
        row.photometricCleared = false;
      } catch (const std::exception& ex) {
        // The row was not taken: it shows its image's values again, and the
        // image stays in the project.
        if (row.shown.size() == row.subItems.size()) row.subItems = row.shown;
        const VbError e = toVbError(ex);
        if (e.number() == vberr::TypeMismatch)
          app().dialogs().messageBox(std::string(kProgramTitle) +
                                         " cannot understand what you've entered in one of the fields on the source "
                                         "images screen",
                                     vb::OKOnly, "Error " + std::to_string(vberr::TypeMismatch));
        else
          app().dialogs().messageBox("Problem updating source image setings: " + e.description(), vb::OKOnly,
                                     "Error " + errorTitleNumber(e));
      }
      if (known) takeBack(image);
      else p->addFileData(image);
    }
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    // The images not taken back yet stay in the project.
    putBackTheRest();
    app().dialogs().messageBox("Problem updating source image setings: " + e.description(), vb::OKOnly,
                               "Error " + errorTitleNumber(e));
  }
}

// Edits are taken only while the list and the project name the same images. With 3 rows and 4
// images, taking the list would drop the fourth, and a row left from a removed image would bring
// it back as a new one, so in both cases nothing is taken.
void cSourceImages::keepPendingRowEdits() {
  const auto p = project();
  if (list_.rowCount() != static_cast<int>(p->colImageFiles.count())) return;
  for (const auto& row : list_.rows)
    if (!p->colImageFiles.find(row.cell(srccol::FileName))) return;
  updateProjectFromSourceList();
}

// ---- Buttons ---------------------------------------------------------------------------------------

void cSourceImages::removeSelectedImages() {
  // Has to come before the removal: afterwards the rows and the images no longer match, and
  // keepPendingRowEdits would take nothing.
  keepPendingRowEdits();
  const auto p = project();
  // The loop changes the project and not the list, so the row numbers stay valid until the tab is
  // shown again.
  for (int r : list_.selectedRows()) p->removeFile(list_.row(r).cell(srccol::FileName));
  host_.showActiveTab(-1, false);
}

void cSourceImages::deleteMasksOfSelectedImages() {
  keepPendingRowEdits();
  const auto p = project();
  for (int r : list_.selectedRows()) {
    const auto* image = p->colImageFiles.find(list_.row(r).cell(srccol::FileName));
    if (image) (*image)->removePolygons();
  }
  host_.showActiveTab(-1, false);
}

void cSourceImages::selectAllSourceImages() {
  list_.focusWanted = true;
  for (auto& row : list_.rows) row.selected = true;
}

void cSourceImages::deselectAllListItems(cSourceList& list) { list.deselectAll(); }

void cSourceImages::movelistItems(bool up) {
  try {
    std::vector<int> rows = list_.selectedRows();
    if (rows.empty()) return;
    deselectAllListItems(list_);
    // The row in front has to move first. For rows 2 and 3 going down, 3 changes places with 4 and
    // then 2 with 3, and the block stays together; in the other order row 2 would only trade
    // places with its selected neighbour.
    if (!up) std::reverse(rows.begin(), rows.end());
    cListItemSwapper swapper;
    for (int r : rows) {
      const int other = up ? r - 1 : r + 1;
      // At an edge of the list there is no row to change places with, and the whole move ends
      // there.
      if (!swapper.swapListItemsEx(r, other, list_, false)) {
        list_.row(r).selected = true;
        list_.currentRow = r;
        break;
      }
      // What belongs to the image itself travels with its row.
      SourceListRow& a = list_.row(r);
      SourceListRow& b = list_.row(other);
      // The remembered texts must go with the cells. Left behind, they would make both rows look
      // edited in every column where the two images differ.
      std::swap(a.shown, b.shown);
      std::swap(a.foreColor, b.foreColor);
      std::swap(a.photometricCleared, b.photometricCleared);
      b.selected = true;
      list_.currentRow = other;
    }
    list_.focusWanted = true;
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    debugOutput("movelistItems error: " + std::to_string(e.number()) + ": " + e.description());
  }
}

// Changes the cells alone. updateSelectedRows then calls copyListRowToImage, which finds them
// different from shown and takes them into the image.
void cSourceImages::writeBoxesIntoRow(int r) {
  SourceListRow& row = list_.row(r);
  for (int box = 0; box <= 10; ++box) {
    const std::string& text = list_.paramBoxes[static_cast<std::size_t>(box)];
    // An empty box is no value: its column stays as it is.
    if (!text.empty()) row.cell(parameterBoxColumn(box)) = text;
  }
}

// Gives an empty text for a value that can be taken. The box must be 0 to 10, in the order of
// kNames. Box 6 is judged together with the project's lens type, since the field of view allowed
// depends on it.
std::string cSourceImages::parameterBoxRefusal(int box, const std::string& text) const {
  static const char* const kNames[11] = {"Yaw", "Pitch", "Roll", "a", "b", "c", "FOV", "d", "e", "g", "t"};
  if (box == 6) return lensFovRefusal(project()->LENS_TYPE, text);
  return typedSingleRefusal(kNames[box], text);
}

// The current row counts only if it exists and is selected; otherwise the last selected row is
// used. Callers treat 0 as no row.
int cSourceImages::rowOfTheBoxes() const {
  const int r = list_.currentRow;
  if (r < 1 || r > list_.rowCount() || !list_.row(r).selected) return list_.lastSelectedRow();
  return r;
}

void cSourceImages::updateSelectedRows() {
  // A value the images cannot take is refused before any row changes: the
  // boxes show the photograph's values again, the other boxes typed in the
  // same go too, since nothing of theirs was taken either.
  for (int box = 0; box <= 10; ++box) {
    const std::string& text = list_.paramBoxes[static_cast<std::size_t>(box)];
    if (text.empty()) continue;
    const std::string refusal = parameterBoxRefusal(box, text);
    if (refusal.empty()) continue;
    app().dialogs().messageBox(refusal + " Nothing was updated.", vb::Exclamation, "");
    const int r = rowOfTheBoxes();
    // With no row to copy from, only the refused box is emptied and the others keep what was
    // typed.
    if (r == 0) {
      list_.paramBoxes[static_cast<std::size_t>(box)].clear();
      return;
    }
    for (int k = 0; k <= 10; ++k)
      list_.paramBoxes[static_cast<std::size_t>(k)] = list_.row(r).cell(parameterBoxColumn(k));
    return;
  }
  // Every box is taken: the rows and the boxes show each number as the
  // photographs hold it ("+5" as 5, "1,5" as 1.5).
  for (std::string& text : list_.paramBoxes)
    if (!text.empty()) text = vbTextSingle(mcSng(text));
  // One set of boxes goes into each selected row. A row whose image is not found or whose values
  // are refused is logged, and the others are still updated.
  for (int r : list_.selectedRows()) {
    try {
      writeBoxesIntoRow(r);
      const auto image = imageForRow(r);
      if (!image) throw VbError(vberr::InvalidCall);
      copyListRowToImage(*image, list_.row(r));
      // The row now shows what its image holds.
      list_.row(r).shown = list_.row(r).subItems;
    } catch (const std::exception&) {
      debugOutput("Can't update image " + num(r));
    }
  }
}

// Changes the row only; the image follows when the list is taken. Roll and field of view go back
// to the image's default roll and the project's field of view instead of 0. The size, stack and
// control point cells are not touched, and an image that is not found leaves the row as it was.
void cSourceImages::resetRow(int r) {
  try {
    const auto image = imageForRow(r);
    if (!image) throw VbError(vberr::InvalidCall);
    SourceListRow& row = list_.row(r);
    row.cell(srccol::Roll) = vbTextSingle(image->getDefaultRoll());
    row.cell(srccol::FOV) = vbTextSingle(project()->lens_FOV);
    row.cell(srccol::Photometric).clear();
    // Needed because the cell may have been empty already, for example with a response curve
    // alone. It would then show no change, and the photometric values would not be reset.
    row.photometricCleared = true;
    for (int column : {srccol::Yaw, srccol::Pitch, srccol::CYaw, srccol::CPitch, srccol::CRoll, srccol::CX, srccol::CY,
                       srccol::CZ, srccol::A, srccol::B, srccol::C, srccol::D, srccol::E, srccol::G, srccol::T})
      row.cell(column) = "0";
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    debugOutput("Can't reset image " + num(r) + ":" + e.description() + ":" + std::to_string(e.number()));
  }
}

void cSourceImages::resetSelectedRows() {
  for (int r : list_.selectedRows()) resetRow(r);
}

void cSourceImages::resetAllRows() {
  for (int r = 1; r <= list_.rowCount(); ++r) resetRow(r);
}

// ---- List events -----------------------------------------------------------------------------------

void cSourceImages::listClick() {
  const int r = rowOfTheBoxes();
  if (r == 0) return;
  const SourceListRow& row = list_.row(r);
  for (int box = 0; box <= 10; ++box)
    list_.paramBoxes[static_cast<std::size_t>(box)] = row.cell(parameterBoxColumn(box));
  // Kept as text with the row counted from 1; showLensCalculatorForStoredRow reads it later.
  list_.storedRowTag = num(r);
  debugOutput("Selected image: " + num(r));
  refreshExifLine();
}

void cSourceImages::listKeyUp() { refreshExifLine(); }

std::optional<StackMenuChecks> cSourceImages::listMouseUp(int rowUnderPointer, bool rightButton) {
  // A pointer outside the rows leaves the stored row as it was, so the lens calculator still uses
  // the row clicked before. The menu checks are returned for the right button alone.
  if (rowUnderPointer >= 1 && rowUnderPointer <= list_.rowCount()) {
    list_.storedRowTag = num(rowUnderPointer);
    debugOutput("Selected image: " + num(rowUnderPointer));
  }
  if (!rightButton) return std::nullopt;
  return prepareStackMenu();
}

void cSourceImages::refreshExifLine() {
  // A call that arrives while the line is being built returns at once. Errors are swallowed below
  // so that the flag is cleared after them as well; if it stayed set, the line would never change
  // again.
  if (exifRefreshRunning_) return;
  exifRefreshRunning_ = true;
  try {
    int r = list_.currentRow;
    // Unlike rowOfTheBoxes, this accepts a current row that is not selected and falls back only
    // when the number is outside the list.
    if (r < 1 || r > list_.rowCount()) r = list_.lastSelectedRow();
    if (r != 0) {
      const auto image = project()->fileDataForFilename(list_.row(r).cell(srccol::FileName));
      list_.exifLabel = cFileChecker().ShortName(image->name) + "  |  " + image->getExifSummary();
      project()->projectMetadata()->populateEXIFFromFiledata(*image);
    }
  } catch (const std::exception&) {
    // The line stays as it was.
  }
  exifRefreshRunning_ = false;
}

void cSourceImages::dropFiles(const std::vector<std::string>& files, bool isFileList) {
  if (!isFileList || files.empty()) return;
  try {
    cFileChecker checker;
    const std::string extension = checker.getExtension(files.front());
    if (!checker.hasExtension(files.front()))
      app().dialogs().messageBox("Can't determine file type without file extension", vb::OKOnly, "Sorry!");
    // The first file decides for the whole drop, and the first two letters of its extension are
    // enough: "cvn" and "CVN" both count as a project.
    const bool projectFile = checker.hasExtension(files.front()) && extension.size() >= 2 &&
                             equalsNoCase(extension.substr(0, 2), "cv");
    // Shift turns a dropped project file into a source of images for the open project, as it does
    // in AddImageFile. Without it a single project file is opened in place of adding anything.
    if (!projectFile || app().keyState().modifiers().shift) {
      keepPendingRowEdits();
      addImageFiles(files);
    } else if (files.size() == 1) {
      host_.openProject(files.front());
    } else {
      app().dialogs().messageBox("Can only load one project file at a time!", vb::OKOnly, "");
    }
    host_.showActiveTab(-1, false);
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("Error during drag/drop operation: " + e.description(), vb::OKOnly,
                               "Error: " + errorTitleNumber(e));
  }
}

// ---- Pop-up menu -------------------------------------------------------------------------------------

StackMenuChecks cSourceImages::prepareStackMenu() const {
  StackMenuChecks checks;
  std::int32_t blendFirst = 0, stacked = 0;
  // With 3 stacked images selected, 3 marked to blend first check the first entry and 0 check the
  // second. With 1 of 3, or with no stacked image selected, neither is checked.
  cImageOperations::countSelectedStackedImages(list_, *project(), blendFirst, stacked);
  checks.blendBeforeStacking = stacked > 0 && blendFirst == stacked;
  checks.blendAfterStacking = stacked > 0 && blendFirst == 0;
  return checks;
}

void cSourceImages::showLensCalculatorForStoredRow() {
  const std::string& tag = list_.storedRowTag;
  const double stored = tag.empty() ? 0 : vbVal(tag);
  // The list may have become shorter since the row was stored, so the number is checked against
  // the rows there are now. Without a usable row the calculator opens with null.
  if (!tag.empty() && stored >= 1 && stored <= list_.rowCount()) {
    const SourceListRow& row = list_.row(static_cast<int>(stored));
    // Filled from the row's texts and not from the project's image, so edits not taken yet count.
    // It is a local object: the pointer is valid only during the call, and changes made through it
    // reach neither the row nor the project from here.
    cFileData image;
    image.width = leadingWholeNumber(row.cell(srccol::Width));
    image.height = leadingWholeNumber(row.cell(srccol::Height));
    image.lens_FOV = mcSng(row.cell(srccol::FOV));
    dialogs_.showLensCalculator(&image);
  } else {
    dialogs_.showLensCalculator(nullptr);
  }
}

}  // namespace corv::desk
