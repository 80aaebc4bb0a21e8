/*
 * Opens the editor's dialogs on request and hands their answers back as plain values. The image,
 * layer and preset-name dialogs are modal: each lives on the stack, is preloaded, run with exec
 * and then asked for its result. The lens calculator and presets window stay open beside the main
 * window, are reused while they exist and delete themselves on closing.
 */
#include "desk/mainwindow/gui/dialogs/QtEditorDialogs.h"

#include "desk/mainwindow/gui/dialogs/formLensCalculator.h"
#include "desk/mainwindow/gui/dialogs/frmImageSelect.h"
#include "desk/mainwindow/gui/dialogs/frmLensData.h"
#include "desk/mainwindow/gui/dialogs/frmPresetNameEntry.h"
#include "desk/mainwindow/gui/dialogs/frmStackLayers.h"
#include "desk/project/cPTObject.h"
#include "desk/services/deskapp.h"

namespace corv::desk {

QtEditorDialogs::QtEditorDialogs(QWidget* parent, std::function<void()> onPresetApplied)
    : parent_(parent), onPresetApplied_(std::move(onPresetApplied)) {}

// Returns 0 when no project is open. Otherwise the index is read from the dialog however it was
// closed.
int QtEditorDialogs::selectImage(const std::string& instruction, const std::string& likelyFile) {
  if (!app().project) return 0;
  frmImageSelect dialog(*app().project, parent_);
  dialog.setInstructions(instruction);
  dialog.setLikelySelection(likelyFile);
  dialog.exec();
  return dialog.projectIndex();
}

int QtEditorDialogs::chooseLayerID(int presetLayerID) {
  frmStackLayers dialog(parent_);
  dialog.setLayerID(presetLayerID);
  dialog.exec();
  return dialog.layerID();
}

bool QtEditorDialogs::editLensPreset(cLensData& preset) {
  // The presets window owns the editor while it is open.
  QWidget* owner = presets_ ? static_cast<QWidget*>(presets_.data()) : parent_;
  frmPresetNameEntry editor(owner);
  editor.setMyLensData(&preset);
  // The tag starts as "1" and only "0" afterwards counts as success, so closing the editor in a
  // way that leaves the tag alone returns false.
  editor.setTag("1");
  editor.exec();
  return editor.tag() == "0";
}

void QtEditorDialogs::showLensCalculator(const cFileData* image) {
  if (!calculator_) {
    calculator_ = new formLensCalculator(parent_);
    calculator_->setAttribute(Qt::WA_DeleteOnClose);
  }
  calculator_->showForImage(image, app().project.get());
  calculator_->show();
  calculator_->raise();
}

void QtEditorDialogs::showLensPresets(bool addNew) {
  // One presets window at a time: an open one (with its unsaved rows) comes forward.
  if (!presets_) {
    presets_ = new frmLensData(*this, onPresetApplied_, {}, parent_);
    presets_->setAttribute(Qt::WA_DeleteOnClose);
  }
  presets_->show();
  presets_->raise();
  if (addNew) {
    presets_->pressButton(6);
    // The button's handler may have closed the window, so presets_ is tested again before use.
    if (presets_) presets_->show();
  }
}

}  // namespace corv::desk
