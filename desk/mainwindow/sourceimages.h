// The Source Images tab (step 1): adding image files to the project (the Add
// dialog, dropped files, the command line, the images of other project
// files), the source list filled from the project and taken back into it
// (which is how the order of the rows becomes the order of the images), and
// the handlers of the tab's buttons, list events and pop-up menu. Works on
// app().project and on the tab's plain state (cSourceList); the window copies
// the user's selection and typing into that state before it calls a handler
// and shows the state afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk/mainwindow/sourcelist.h"
#include "desk/services/tabhost.h"

namespace corv::desk {

class cFileData;
class cPTObject;

// The check marks of the "Stack" submenu's two blending entries.
struct StackMenuChecks {
  bool blendBeforeStacking = false;  // 40 "Perform Layer Blending Prior to Stacking"
  bool blendAfterStacking = false;   // 41 "Perform Blending After Stacking (default)"
};

// Entries of the "Stack" submenu by their index.
namespace stackmenu {
inline constexpr int AutoDetect = 1, CreateGroup = 20, RemoveFromGroup = 21, AssignLayerID = 30,
                     BlendBefore = 40, BlendAfter = 41;
}

class cSourceImages {
 public:
  cSourceImages(cSourceList& list, ITabsHost& host, IEditorDialogs& dialogs);

  cSourceList& list() { return list_; }
  ITabsHost& host() { return host_; }
  IEditorDialogs& dialogs() { return dialogs_; }

  // ---- Adding images ------------------------------------------------------------------
  // The tab's Add button, File, Add Image(s), the pop-up's Add Image: the open
  // dialog (project files instead of images while Shift is held), then the
  // chosen files are added and the tab refreshed.
  void AddImageFile();
  // Adds the files in name order (ignoring letter case); a project file adds
  // that project's images. True when every path was processed.
  bool addImageFiles(std::vector<std::string> paths);
  // The paths of the last addImageFiles that added nothing (unreadable
  // images, projects that could not be read).
  const std::vector<std::string>& refusedImages() const { return refused_; }
  // Adds one image file; false when it was refused or could not be measured (reported).
  bool addImageFromFilename(const std::string& path);

  // ---- The list and the project ---------------------------------------------------------
  // Refills the tab from the project (boxes emptied, columns configured, rows
  // made, widths fitted).
  void refreshFileList();
  void configureSourceImageColumns();
  void refreshSourceImagesListView();
  // Takes the rows, top to bottom, into the project as its images (nothing
  // while the refresh guard is set). A cell that still shows the image's value
  // leaves that value exactly as it is.
  void updateProjectFromSourceList();
  void copyListRowToImage(cFileData& image, const SourceListRow& row);
  // Before an operation that changes the project and refills the list: rows
  // moved or edited since the last refresh are taken into the project first,
  // but only while the list holds exactly the project's images (a list not
  // shown since the project changed is left alone).
  void keepPendingRowEdits();
  // The row that shows an image (row text: its 1-based position).
  SourceListRow makeRow(cFileData& image, int position) const;

  // ---- Buttons ------------------------------------------------------------------------------
  void removeSelectedImages();
  void deleteMasksOfSelectedImages();
  void selectAllSourceImages();
  static void deselectAllListItems(cSourceList& list);
  // "&Up" (true) and "&Down" (false).
  void movelistItems(bool up);
  // "Update &Selected": the eleven boxes into every selected row and its image
  // (an empty box leaves its column as it is).
  void updateSelectedRows();
  // "Rese&t Selected", "R&eset All", and one row by its number.
  void resetSelectedRows();
  void resetAllRows();
  void resetRow(int row);

  // ---- List events -------------------------------------------------------------------------
  // A click: the boxes take the selected (current) row's values.
  void listClick();
  void listKeyUp();
  // The mouse released over rowUnderPointer (0: none). With the right button
  // the pop-up's check marks are prepared and returned: the window shows it.
  std::optional<StackMenuChecks> listMouseUp(int rowUnderPointer, bool rightButton);
  // lblExif for the current row (ignored while a refresh of it runs).
  void refreshExifLine();
  // Files dropped on the list (isFileList false: data that is not a file list).
  void dropFiles(const std::vector<std::string>& files, bool isFileList);

  // ---- Pop-up menu --------------------------------------------------------------------------
  StackMenuChecks prepareStackMenu() const;
  // "Show Lens Calculator": the calculator for the row clicked last, or for
  // the project's first image before any row was clicked.
  void showLensCalculatorForStoredRow();

 private:
  std::vector<std::string> refused_;
  std::shared_ptr<cPTObject> project() const;
  // The image a row stands for (by its file name), or none.
  std::shared_ptr<cFileData> imageForRow(int row) const;
  void writeBoxesIntoRow(int row);
  // The message that refuses the text of a parameter box (0..10), empty when
  // the images can take it.
  std::string parameterBoxRefusal(int box, const std::string& text) const;
  // The row whose values the parameter boxes show (0: none).
  int rowOfTheBoxes() const;

  cSourceList& list_;
  ITabsHost& host_;
  IEditorDialogs& dialogs_;
  bool exifRefreshRunning_ = false;
};

// The orientation suffix of the Width and Height columns.
std::string orientationSuffix(std::int32_t orientation);
// The "Stack/Layer ID" and "Photometric" texts of an image.
std::string stackLayerText(const cFileData& image);
std::string photometricText(const cFileData& image);
// The "CP Info" text of image i (1-based) from the shared-point matrix.
std::string cpInfoText(const std::vector<std::vector<std::int32_t>>& common, int image, std::int32_t maskCount);

}  // namespace corv::desk
