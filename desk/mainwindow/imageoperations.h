// Commands of the Source Images pop-up menu that change several images at
// once: linking (and copying) the parameters of one image to the selected
// ones, the "Stack" submenu (stacking groups, layer IDs, blending before or
// after stacking), and interpolating yaw, pitch and roll between images.
// They act on the selected rows of the source list, in list order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desk/mainwindow/sourceimages.h"
#include "desk/services/tabhost.h"

namespace corv::desk {

class cPTObject;

class cImageOperations {
 public:
  explicit cImageOperations(cSourceImages& sourceImages) : tab_(sourceImages) {}

  // "Link Parameters To Another Image..." (both flags on): asks for the
  // source image, then links (link) and copies (applyPositions) its
  // parameters into every selected image. A link never makes a chain: a
  // source that is itself linked, or a selected image that other images link
  // to, is refused with a message and nothing changes.
  void promptAndApplyParamsFromImage(bool applyPositions, bool link);

  // The "Stack" submenu by its entry index (logged), and each entry.
  void stackMenuItem(int index);
  void autoDetectStackGroups();
  void createStackGroupFromSelected();
  void removeSelectedFromStackGroup();
  // Asks for a layer ID and gives it to the selected images; within a stack a
  // layer ID stays unique: the image that held it moves to a free ID, and
  // selecting two images of one stack is refused (they cannot share an ID).
  void assignLayerIDToSelected();
  void setBlendBeforeStackingForSelected(bool flag);
  // Among the selected rows' images: those in a stack, and those of them
  // that blend before stacking.
  static void countSelectedStackedImages(const cSourceList& list, const cPTObject& project,
                                         std::int32_t& blendFirstCount, std::int32_t& stackedCount);

  // "Interpolate Yaw, Pitch and Roll Between Images": with more than two rows
  // selected, the dialog's answer is interpolated into the list's rows.
  void interpolateSelectedImages(const InterpolationDialog& dialog);
  // For every checked dialog row, each chosen value becomes the weighted mean
  // of the nearest two unchecked rows (extrapolated outside them). The list's
  // cells change; the project takes them when the list is taken back.
  void interpolateImagePositions(const InterpolationAnswer& answer);
  // The source-list row number of an interpolation row's key ("index" + row).
  static int key2Idx(const std::string& key);

 private:
  std::shared_ptr<cPTObject> project() const;
  // The selected rows' images, in list order (rows without an image skipped).
  std::vector<std::shared_ptr<cFileData>> selectedImages() const;
  // The list into the project first, so the rows and the images agree.
  void takeList();
  void refresh();

  cSourceImages& tab_;
};

}  // namespace corv::desk
