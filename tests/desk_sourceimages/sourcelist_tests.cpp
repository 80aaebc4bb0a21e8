// Adding images to the project and the source list that shows them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desk/project/exifsource.h"
#include "desk/services/utilities.h"
#include "tests/desk_sourceimages/fixture.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;

// Records the open dialog's requests (the scripted dialogs keep only the title).
class RequestRecordingDialogs : public ScriptedDialogs {
 public:
  // One entry per openFileDialog call, in call order, so a test can check how many dialogs came up
  // as well as what each one asked for.
  std::vector<FileDialogRequest> requests;
  // Stores the request before handing it on. The base class still gives the scripted answer, so
  // recording does not alter what the code under test receives.
  std::vector<std::string> openFileDialog(const FileDialogRequest& request) override {
    requests.push_back(request);
    return ScriptedDialogs::openFileDialog(request);
  }
};

// Fixture whose two helpers read the two sides of the tab: rowKeys() the rows on screen,
// shortNames() the images themselves. The two can differ, because a move changes the rows first
// and the project only when the list is taken back.
class SourceListTest : public SourceTabTest {
 protected:
  // The body runs after the member initializers, so recording already exists although it is
  // declared below. The application and the fixture must share this one object; otherwise answers
  // queued here would not reach the dialog that the tab opens.
  SourceListTest() { app_.setDialogs(recording); dialogs = recording; }
  std::shared_ptr<RequestRecordingDialogs> recording = std::make_shared<RequestRecordingDialogs>();

  // Folders are stripped so that expectations do not depend on where the temporary directory lies.
  std::vector<std::string> rowKeys() const {
    std::vector<std::string> out;
    for (const auto& r : list.rows) out.push_back(fs::path(r.key).filename().string());
    return out;
  }
  std::vector<std::string> shortNames() const {
    std::vector<std::string> out;
    for (const auto& n : imageNames()) out.push_back(fs::path(n).filename().string());
    return out;
  }
};

// The answer is queued as B, notes, a, c and expected back as a, B, c. Plain byte order would put
// "B.jpg" first, since capitals sort before small letters, so this also proves that the order
// ignores case.
TEST_F(SourceListTest, AddDialogAddsInNameOrderAndReportsOtherFilesAsIgnored) {
  const std::string b = magick("B.jpg", 40, 30), a = magick("a.jpg", 40, 30), c = magick("c.JPG", 40, 30);
  const std::string text = (temp / "notes.txt").string();
  corv::test::writeFile(text, "not a picture\n");
  recording->fileAnswers.push_back({b, text, a, c});

  tab.AddImageFile();

  EXPECT_EQ(shortNames(), (std::vector<std::string>{"a.jpg", "B.jpg", "c.JPG"}));
  EXPECT_EQ(rowKeys(), (std::vector<std::string>{"a.jpg", "B.jpg", "c.JPG"}));
  // row() counts from 1, unlike the rows vector that rowKeys() walks.
  EXPECT_EQ(list.row(1).text, "1");
  EXPECT_EQ(list.row(3).text, "3");
  EXPECT_EQ(list.row(2).cell(srccol::Width), "40");
  EXPECT_EQ(list.row(2).cell(srccol::Height), "30");
  // An ASSERT, because the lines below index requests[0], which must exist.
  ASSERT_EQ(recording->requests.size(), 1u);
  EXPECT_EQ(recording->requests[0].title, "Open Image File(s)");
  EXPECT_EQ(recording->requests[0].filter, "Image Files (*.jpg;*.bmp;*.tif)|*.jpg;*.jpeg;*.bmp;*.tif");
  EXPECT_TRUE(recording->requests[0].multiSelect);
  // The text file: a load error, and "Ignoring" in the status window, which closes at the end.
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0],
            "Error encountered while trying to load image: " + text + "\r\nCannot determine image dimensions");
  // back() is the last dialog call, so this also shows that no other dialog followed the load
  // error.
  EXPECT_EQ(recording->calls.back().title, "Load Error: -20000");
  EXPECT_NE(std::find(status->shown.begin(), status->shown.end(), "Ignoring: " + text), status->shown.end());
  EXPECT_NE(std::find(status->shown.begin(), status->shown.end(), "Adding image: " + a), status->shown.end());
  EXPECT_FALSE(status->visible);
  // One refresh for the whole batch of four files, not one per file.
  EXPECT_EQ(host.refreshes, std::vector<int>{-1});
}

// No file answer is queued, which stands for Cancel. Shift only changes the filter of the dialog,
// so one run covers both: the request asks for project files, and the empty answer leaves
// messages, refreshes and images untouched.
TEST_F(SourceListTest, CancelledDialogChangesNothingAndShiftAsksForProjects) {
  keys->keys.shift = true;
  tab.AddImageFile();
  ASSERT_EQ(recording->requests.size(), 1u);
  EXPECT_EQ(recording->requests[0].filter, "Project Files (*.cvn)|*.cvn");
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(host.refreshes.empty());
  EXPECT_EQ(project->colImageFiles.count(), 0u);
}

TEST_F(SourceListTest, RefusedAndDuplicateFiles) {
  const std::string a = magick("a.jpg", 40, 30);
  const std::string pp2 = (temp / "old.PP2").string();
  // The copy holds a readable JPEG, so only its name can be the reason for the refusal.
  fs::copy_file(a, pp2);
  // The result is true although just one of the three entries ends up as a new image.
  EXPECT_TRUE(tab.addImageFiles({pp2, a, a}));
  // The pp2 file is refused without a message of its own; the second a.jpg is
  // the same image and is not added again.
  EXPECT_EQ(project->colImageFiles.count(), 1u);
  EXPECT_NE(std::find(status->shown.begin(), status->shown.end(), "Ignoring: " + pp2), status->shown.end());
  EXPECT_TRUE(messages().empty());
}

TEST_F(SourceListTest, ExifOrientationSixTurnsTheRollAndMarksTheSizes) {
  const std::string turned = magick("turned.jpg", 60, 40);
  // With -n exiftool takes 6 as the raw tag value instead of a description, and
  // -overwrite_original keeps it from leaving a backup copy beside the picture.
  const auto r = corv::test::runProgram("/usr/bin/exiftool", {"-q", "-overwrite_original", "-Orientation=6", "-n", turned});
  // If the tag was not written, the expectations below would fail for a reason that has nothing to
  // do with the tab.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(tab.addImageFromFilename(turned));
  const auto image = project->fileDataForIndex(1);
  // The project keeps the stored pixel grid; the turn is the roll and the suffix.
  EXPECT_EQ(image->orientation, 6);
  EXPECT_EQ(image->width, 60);
  EXPECT_EQ(image->height, 40);
  EXPECT_FLOAT_EQ(image->roll, 90);
  // Adding a single file is followed by an explicit refresh here, since the row texts are what is
  // checked next.
  tab.refreshFileList();
  EXPECT_EQ(list.row(1).cell(srccol::Width), "60 (+90)");
  EXPECT_EQ(list.row(1).cell(srccol::Height), "40 (+90)");
  EXPECT_EQ(list.row(1).cell(srccol::Roll), "90");
}

TEST_F(SourceListTest, RawFileWithOrientationSixIsListedUnderItsTiffWithSwappedSizes) {
  // A RAW file is a TIFF file by its header; exiftool gives it the orientation tag.
  const std::string tif = magick("shot.tif", 60, 40);
  auto r = corv::test::runProgram("/usr/bin/exiftool", {"-q", "-overwrite_original", "-Orientation=6", "-n", tif});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string raw = (temp / "shot.CR2").string();
  fs::rename(tif, raw);
  // Sizes unlike the 60 x 40 of the file itself, so the test can tell where the listed size comes
  // from. Orientation 6 swaps them: 3519 x 2345 becomes width 2345 and height 3519.
  settings().rawConvertedWidth = 3519;
  settings().rawConvertedHeight = 2345;

  ASSERT_TRUE(tab.addImageFromFilename(raw));
  const auto image = project->fileDataForIndex(1);
  // shot.tif was renamed to shot.CR2 above, so this name is derived from the RAW file's name.
  EXPECT_EQ(image->name, (temp / "shot.tif").string());
  EXPECT_EQ(image->width, 2345);
  EXPECT_EQ(image->height, 3519);
  // The swapped sizes already contain the turn, so the roll stays 0, where the JPEG with the same
  // orientation gets 90. The row still shows "(+90)", so that suffix does not depend on the roll.
  EXPECT_FLOAT_EQ(image->roll, 0);
  tab.refreshFileList();
  EXPECT_EQ(list.row(1).cell(srccol::Width), "2345 (+90)");
}

// A RAW file and a file that is refused are told by the last suffix of the
// name in any letter case: a name that only ends in "cr2" or "pp2" is a
// photograph like any other.
TEST_F(SourceListTest, RawAndRefusedFilesAreToldByTheLastSuffix) {
  settings().rawConvertedWidth = 3519;
  settings().rawConvertedHeight = 2345;
  struct Case {
    const char* name;
    const char* listedAs;  // nothing: refused
    int width;
  };
  // The width tells which route a file took: 3519 comes from the RAW settings, 60 from the picture
  // itself. "shot.Cr2" has no orientation tag, so its sizes are not swapped.
  for (const Case& c : {Case{"old.Pp2", nullptr, 0}, {"old.xpp2", "old.xpp2", 60}, {"shot.Cr2", "shot.tif", 3519},
                        {"shot.xcr2", "shot.xcr2", 60}}) {
    SCOPED_TRACE(c.name);
    // Made anew in each pass, because the rename below takes the file away.
    const std::string jpeg = magick("picture.jpg", 60, 40);
    const std::string path = (temp / c.name).string();
    fs::rename(jpeg, path);
    // The project is not emptied between passes, so this runs 0, 0, 1, 2. Indexes start at 1,
    // which puts a newly added image at before + 1.
    const std::size_t before = project->colImageFiles.count();
    EXPECT_EQ(tab.addImageFromFilename(path), c.listedAs != nullptr);
    EXPECT_EQ(project->colImageFiles.count(), before + (c.listedAs ? 1 : 0));
    // Also skips when the count check above has failed, since there would then be no image at
    // before + 1 to look at.
    if (!c.listedAs || project->colImageFiles.count() != before + 1) continue;
    const auto image = project->fileDataForIndex(static_cast<std::int32_t>(before + 1));
    EXPECT_EQ(image->name, (temp / c.listedAs).string());
    EXPECT_EQ(image->width, c.width);
  }
}

TEST_F(SourceListTest, MissingFileIsRedWithSizeZero) {
  const std::string a = magick("a.jpg", 400, 300), b = magick("b.jpg", 40, 30);
  tab.addImageFiles({a, b});
  // Removed only after it was added: the project keeps its entry, and the refresh is what notices
  // that the file is gone.
  fs::remove(b);
  tab.refreshFileList();
  EXPECT_EQ(list.row(1).foreColor, kRowColorBlack);
  // Dividing by 1024.0 keeps the fraction for the rounding: 1700 bytes are 1.66 and count as 2,
  // where whole-number division would give 1.
  EXPECT_EQ(list.row(1).cell(srccol::Size), std::to_string(vbCLng(fs::file_size(a) / 1024.0)));
  EXPECT_EQ(list.row(2).foreColor, kRowColorRed);
  EXPECT_EQ(list.row(2).cell(srccol::Size), "0");
}

TEST_F(SourceListTest, UpAndDownReorderTheSavedProject) {
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) addImage((temp / n).string());
  tab.refreshFileList();

  select({3});
  tab.movelistItems(true);
  EXPECT_EQ(rowKeys(), (std::vector<std::string>{"a.jpg", "c.jpg", "b.jpg"}));
  // The selection travels with the row. The second move below relies on it: without a new select()
  // it takes c.jpg from row 2 to row 1.
  EXPECT_TRUE(list.row(2).selected);
  EXPECT_EQ(list.row(2).text, "2");  // the numbers stay where they are
  EXPECT_TRUE(list.focusWanted);
  tab.movelistItems(true);
  EXPECT_EQ(rowKeys(), (std::vector<std::string>{"c.jpg", "a.jpg", "b.jpg"}));
  // Until this call the moves exist only in the list; here the project takes over the new order.
  tab.updateProjectFromSourceList();
  EXPECT_EQ(shortNames(), (std::vector<std::string>{"c.jpg", "a.jpg", "b.jpg"}));

  const std::string file = project->createProjectFile();
  // The closing quote belongs to the search text, so a match has to be the end of a quoted file
  // name.
  const auto first = file.find("c.jpg\""), second = file.find("a.jpg\""), third = file.find("b.jpg\"");
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);

  tab.refreshFileList();
  select({2});
  tab.movelistItems(false);
  tab.updateProjectFromSourceList();
  EXPECT_EQ(shortNames(), (std::vector<std::string>{"c.jpg", "b.jpg", "a.jpg"}));
}

TEST_F(SourceListTest, RowsThatCannotMoveStaySelected) {
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) addImage((temp / n).string());
  tab.refreshFileList();
  struct Case {
    std::vector<int> selected;
    bool up;
    std::vector<std::string> order;
    std::vector<int> selectedAfter;
  };
  // With {1, 3} going up, row 1 is blocked at the top and stays selected, while row 3 neither
  // moves nor keeps its selection. With {1, 2} going down, the two rows move as a block: c.jpg
  // comes to the top and the selection becomes {2, 3}.
  const Case cases[] = {
      {{1}, true, {"a.jpg", "b.jpg", "c.jpg"}, {1}},
      {{1, 3}, true, {"a.jpg", "b.jpg", "c.jpg"}, {1}},
      {{3}, false, {"a.jpg", "b.jpg", "c.jpg"}, {3}},
      {{1, 2}, false, {"c.jpg", "a.jpg", "b.jpg"}, {2, 3}},
      {{}, true, {"a.jpg", "b.jpg", "c.jpg"}, {}},
  };
  for (const auto& c : cases) {
    // Puts back a, b, c for every case: the moves are not taken into the project, so a refresh
    // undoes them.
    tab.refreshFileList();
    list.deselectAll();
    for (int r : c.selected) list.row(r).selected = true;
    tab.movelistItems(c.up);
    EXPECT_EQ(rowKeys(), c.order);
    EXPECT_EQ(list.selectedRows(), c.selectedAfter);
  }
}

// Each image is set up to hit a different form of the texts: a.jpg with stack, layer and star,
// b.jpg with a stack but no layer, c.jpg with no stack. A response curve alone shows no letter; R
// appears for b.jpg, where the exposure is set as well.
TEST_F(SourceListTest, RowTextsForStacksPhotometryMasksAndSharedPoints) {
  const auto a = addImage((temp / "a.jpg").string());
  const auto b = addImage((temp / "b.jpg").string());
  const auto c = addImage((temp / "c.jpg").string());
  a->stackID = 3;
  a->stackLayer = 2;
  a->blendBeforeStacking = true;
  b->stackID = 3;
  a->photometric.i = 0.5;  // response curve alone
  b->photometric.x = 1;    // exposure and response curve
  b->photometric.J = 0.25;
  c->photometric.y = 1;
  c->photometric.p = 2;
  auto polygon = std::make_shared<cPolygon>();
  a->polygons.add(polygon);
  // Control points refer to their images by file name, not by index.
  auto point = [&](const std::string& x, const std::string& y) {
    auto cp = std::make_shared<cControlPoint>();
    cp->Image1 = x;
    cp->image2 = y;
    project->colControlPoints.add(cp);
  };
  for (int k = 0; k < 12; ++k) point(a->name, b->name);
  for (int k = 0; k < 8; ++k) point(c->name, a->name);
  tab.refreshFileList();
  EXPECT_EQ(list.row(1).cell(srccol::StackLayer), "3 : 2*");
  EXPECT_EQ(list.row(2).cell(srccol::StackLayer), "3");
  EXPECT_EQ(list.row(3).cell(srccol::StackLayer), "-");
  EXPECT_EQ(list.row(1).cell(srccol::Photometric), "");
  EXPECT_EQ(list.row(2).cell(srccol::Photometric), "ER");
  EXPECT_EQ(list.row(3).cell(srccol::Photometric), "WV");
  // Total first, then the count per other image, then the masks in brackets: 12 points with image
  // 2 and 8 with image 3 make 20, and [1] is the one polygon. The 8 points name a.jpg as their
  // second image, so it does not matter which side an image is on.
  EXPECT_EQ(list.row(1).cell(srccol::CPInfo), "20: 12(i2), 8(i3) [1]");
  EXPECT_EQ(list.row(2).cell(srccol::CPInfo), "12: 12(i1)");
}

TEST_F(SourceListTest, ColumnsAndBoxesFollowTheLinksAndCameraValues) {
  const auto a = addImage((temp / "a.jpg").string());
  project->link_b = false;
  project->link_FOV = false;
  // One camera value brings up the neighbouring camera angle column too, as CYaw below shows, but
  // not CX.
  a->camera.c = 1;  // camera roll
  tab.refreshFileList();
  EXPECT_EQ(list.columnWidths[srccol::B], 800);
  EXPECT_EQ(list.columnWidths[srccol::FOV], 800);
  EXPECT_EQ(list.columnWidths[srccol::A], 0);
  EXPECT_EQ(list.columnWidths[srccol::CRoll], 800);
  EXPECT_EQ(list.columnWidths[srccol::CYaw], 800);
  EXPECT_EQ(list.columnWidths[srccol::CX], 0);
  EXPECT_EQ(list.columnWidths[srccol::CPInfo], 1200);
  EXPECT_EQ(list.columnWidths[srccol::Photometric], 1350);
  EXPECT_EQ(list.columnWidths[srccol::FileName], kWidthUnset);
  // The first three boxes are visible, and 4 and 6 for the two lens values unlinked above. The
  // camera value adds a column but no box.
  const std::array<bool, 11> visible = {true, true, true, false, true, false, true, false, false, false, false};
  EXPECT_EQ(list.paramBoxVisible, visible);
  EXPECT_EQ(host.columnFits, 1);
  EXPECT_FALSE(list.refreshGuard);
}

// Taking the list back never changes an image by itself, whatever the list
// cannot show exactly.
TEST_F(SourceListTest, TakingTheListBackKeepsEveryValue) {
  struct Case {
    const char* what;
    std::function<void(cFileData&)> set;
  };
  // Each case holds something that a cell cannot give back: a curve that shows no letter, or more
  // digits than the text carries. Writing cells back blindly would lose it.
  const Case cases[] = {
      {"response curve only", [](cFileData& f) { f.photometric.i = 0.125; f.photometric.M = -0.5; }},
      {"camera values with 9 digits", [](cFileData& f) { f.camera.a = 1.23456789; f.camera.d = 0.000123456789; }},
      {"angles beyond 7 digits", [](cFileData& f) { f.yaw = 12.3456789f; f.lens_FOV = 61.2345678f; }},
  };
  for (const auto& c : cases) {
    project->resetAll();
    const auto a = addImage((temp / "a.jpg").string());
    addImage((temp / "b.jpg").string());
    c.set(*a);
    // Taken after the values are set and before the list is filled. Comparing the whole project
    // text catches a change to any saved value of either image, not just the ones set here.
    const std::string before = project->createProjectFile();
    tab.refreshFileList();
    tab.updateProjectFromSourceList();
    EXPECT_EQ(project->createProjectFile(), before) << c.what;
  }
}

// The field of view cell still holds the old text while the image has moved on to 73. Only the
// cell edited since the refresh, the yaw, may reach the image; an untouched cell must not
// overwrite newer values.
TEST_F(SourceListTest, AStaleListKeepsChangesMadeElsewhere) {
  const auto a = addImage((temp / "a.jpg").string());
  tab.refreshFileList();
  a->lens_FOV = 73;  // a preset applied while the tab shows the old value
  list.row(1).cell(srccol::Yaw) = "10";
  tab.updateProjectFromSourceList();
  EXPECT_FLOAT_EQ(a->lens_FOV, 73);
  EXPECT_FLOAT_EQ(a->yaw, 10);
}

TEST_F(SourceListTest, UpdateSelectedAndReset) {
  const auto a = addImage((temp / "a.jpg").string());
  const auto b = addImage((temp / "b.jpg").string());
  project->lens_FOV = 65;
  a->orientation = 8;
  a->photometric.i = 1;  // response curve only: shows no letter
  b->yaw = 5;
  tab.refreshFileList();

  // A click fills the boxes; an edited box goes into every selected row and image.
  list.currentRow = 2;
  select({2});
  tab.listClick();
  EXPECT_EQ(list.paramBoxes[0], "5");
  EXPECT_EQ(list.storedRowTag, "2");
  // The decimal comma is accepted: "1,5" arrives as 1.5 in both images.
  list.paramBoxes[0] = "1,5";
  list.paramBoxes[1] = "";  // an empty box leaves its column
  select({1, 2});
  tab.updateSelectedRows();
  EXPECT_FLOAT_EQ(a->yaw, 1.5f);
  EXPECT_FLOAT_EQ(b->yaw, 1.5f);
  EXPECT_EQ(list.row(1).cell(srccol::Pitch), "0");
  EXPECT_FLOAT_EQ(a->lens_FOV, 50);

  // Reset changes only the row; the image takes it when the list is taken back.
  select({1});
  tab.resetSelectedRows();
  // Reset does not mean 0 for the roll: it returns to the turn given by the orientation, -90 for
  // 8. The field of view likewise returns to the project's 65.
  EXPECT_EQ(list.row(1).cell(srccol::Roll), "-90");
  EXPECT_EQ(list.row(1).cell(srccol::FOV), "65");
  EXPECT_EQ(list.row(1).cell(srccol::Yaw), "0");
  EXPECT_FLOAT_EQ(a->yaw, 1.5f);
  tab.updateProjectFromSourceList();
  EXPECT_FLOAT_EQ(a->yaw, 0);
  EXPECT_FLOAT_EQ(a->roll, -90);
  EXPECT_FLOAT_EQ(a->lens_FOV, 65);
  // The curve is cleared along with the rest, although the row had no letter to show for it.
  EXPECT_EQ(a->photometric.i, 0);
  EXPECT_FLOAT_EQ(b->yaw, 1.5f);
}

TEST_F(SourceListTest, DroppedFiles) {
  const std::string a = magick("a.jpg", 40, 30), b = magick("b.jpg", 40, 30);
  // A project file holding b.jpg.
  {
    cPTObject other;
    auto image = std::make_shared<cFileData>();
    image->name = b;
    image->width = 40;
    image->height = 30;
    // A value that b.jpg itself could not supply. Finding 33 later proves that the image came from
    // the project file.
    image->yaw = 33;
    other.addFileData(image);
    corv::test::writeFile(temp / "other.cvn", other.createProjectFile());
  }
  const std::string cvn = (temp / "other.cvn").string();

  // Without Shift a single project file is passed to the host to be opened. The host here only
  // records it, so the project stays empty.
  tab.dropFiles({cvn}, true);
  EXPECT_EQ(host.opened, std::vector<std::string>{cvn});
  EXPECT_EQ(project->colImageFiles.count(), 0u);

  tab.dropFiles({cvn, cvn}, true);
  EXPECT_EQ(messages().back(), "Can only load one project file at a time!");

  keys->keys.shift = true;  // Shift: the project's images are added instead
  // An arbitrary marker that must survive the drop below.
  settings().projectionSqueezedRectilinearHorizAmount = 7;
  tab.dropFiles({cvn, a}, true);
  // One image from the project file and one dropped directly: both kinds may come in the same
  // drop.
  EXPECT_EQ(project->colImageFiles.count(), 2u);
  EXPECT_FLOAT_EQ(project->fileDataForFilename(b)->yaw, 33);
  EXPECT_EQ(settings().projectionSqueezedRectilinearHorizAmount, 7);  // the other file's settings are not taken
  keys->keys.shift = false;

  const std::string plain = (temp / "noextension").string();
  fs::copy_file(a, plain);
  tab.dropFiles({plain}, true);
  EXPECT_EQ(recording->calls[recording->calls.size() - 1].kind, "messageBox");
  EXPECT_NE(std::find(messages().begin(), messages().end(), "Can't determine file type without file extension"),
            messages().end());
  EXPECT_EQ(project->colImageFiles.count(), 3u);  // and it was added as an image

  const auto before = host.refreshes.size();
  tab.dropFiles({a}, false);  // not a file list
  EXPECT_EQ(host.refreshes.size(), before);
}

TEST_F(SourceListTest, NumberedRangeAddsEveryImageBetween) {
  std::vector<std::string> names;
  for (const char* n : {"img_0001.jpg", "img_0002.jpg", "img_0004.jpg"}) names.push_back(magick(n, 20, 10));
  // The "-" entry between two names asks for the range. There is no img_0003.jpg on disk, and the
  // gap must not show up as an image.
  tab.addImageFiles(interpolateFileList({names[0], "-", names[2]}));
  EXPECT_EQ(shortNames(), (std::vector<std::string>{"img_0001.jpg", "img_0002.jpg", "img_0004.jpg"}));
}

TEST_F(SourceListTest, RemoveMasksSelectAllAndPendingOrder) {
  const auto a = addImage((temp / "a.jpg").string());
  const auto b = addImage((temp / "b.jpg").string());
  const auto c = addImage((temp / "c.jpg").string());
  auto cp = std::make_shared<cControlPoint>();
  cp->Image1 = a->name;
  cp->image2 = b->name;
  project->colControlPoints.add(cp);
  b->polygons.add(std::make_shared<cPolygon>());
  tab.refreshFileList();

  select({2});
  tab.deleteMasksOfSelectedImages();
  EXPECT_EQ(b->polygons.count(), 0u);

  // Rows moved but not yet taken stay moved through a removal.
  select({3});
  tab.movelistItems(true);  // a, c, b
  select({1});
  tab.removeSelectedImages();
  // c before b proves that the pending move was taken over before the removal; from the old
  // project order it would be b, c.
  EXPECT_EQ(shortNames(), (std::vector<std::string>{"c.jpg", "b.jpg"}));
  // The only control point joined a.jpg and b.jpg, so it goes with a.jpg although b.jpg remains.
  EXPECT_EQ(project->colControlPoints.count(), 0u);

  tab.selectAllSourceImages();
  EXPECT_EQ(list.selectedCount(), 2);
  cSourceImages::deselectAllListItems(list);
  EXPECT_EQ(list.selectedCount(), 0);
}

TEST_F(SourceListTest, AListNotShownSinceTheProjectChangedIsNotTakenBack) {
  addImage((temp / "a.jpg").string());
  addImage((temp / "b.jpg").string());
  // File, Add Image(s) from another tab: the list was never filled.
  recording->fileAnswers.push_back({magick("c.jpg", 40, 30)});
  // The list has no rows yet while the project holds two images. Taking that empty list as the
  // current state would lose them.
  tab.AddImageFile();
  EXPECT_EQ(shortNames(), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));

  // A list made before an image was added elsewhere is not taken back either.
  tab.refreshFileList();
  // The project now has four images and the list three rows. Removing row 1 must drop a.jpg alone
  // and keep d.jpg, which has no row.
  addImage((temp / "d.jpg").string());
  select({1});
  tab.removeSelectedImages();
  EXPECT_EQ(shortNames(), (std::vector<std::string>{"b.jpg", "c.jpg", "d.jpg"}));
}

TEST_F(SourceListTest, ExifLineAndLensCalculatorOfTheStoredRow) {
  const std::string a = magick("a.jpg", 300, 200);
  tab.addImageFiles({a});
  project->fileDataForIndex(1)->lens_FOV = 70;
  tab.refreshFileList();
  EXPECT_EQ(list.exifLabel, "");

  // Before any row was clicked the calculator gets no image (it uses the first one).
  tab.showLensCalculatorForStoredRow();
  ASSERT_EQ(editor.calculatorImages.size(), 1u);
  EXPECT_FALSE(editor.calculatorImages[0]);

  // The mouse release stores the row for the calculator and returns the blending state for the
  // pop-up menu's ticks.
  const auto checks = tab.listMouseUp(1, true);
  ASSERT_TRUE(checks);
  EXPECT_FALSE(checks->blendBeforeStacking);
  EXPECT_EQ(list.storedRowTag, "1");
  list.currentRow = 1;
  select({1});
  tab.listClick();
  // rfind with position 0 tests for a prefix only; what follows depends on the picture's metadata.
  EXPECT_EQ(list.exifLabel.rfind("a.jpg  |  ", 0), 0u) << list.exifLabel;

  tab.showLensCalculatorForStoredRow();
  ASSERT_EQ(editor.calculatorImages.size(), 2u);
  ASSERT_TRUE(editor.calculatorImages[1]);
  EXPECT_EQ(editor.calculatorImages[1]->width, 300);
  EXPECT_EQ(editor.calculatorImages[1]->height, 200);
  // 70 was set on the project's image after loading, so the calculator is given that image's
  // current values.
  EXPECT_FLOAT_EQ(editor.calculatorImages[1]->lens_FOV, 70);
}

}  // namespace
}  // namespace corv::desk::test
