// The dialogs the Source Images and Lens tabs' operations open, as Qt
// windows: image choice, layer ID and preset editor (modal), the lens
// calculator and the lens presets (not modal, one of each at a time).
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "desk/services/tabhost.h"

class QWidget;

namespace corv::desk {

class formLensCalculator;
class frmLensData;

class QtEditorDialogs : public IEditorDialogs {
 public:
  // parent: the main window; onPresetApplied: after a preset went into the
  // project (the lens tab refills itself).
  QtEditorDialogs(QWidget* parent, std::function<void()> onPresetApplied);

  int selectImage(const std::string& instruction, const std::string& likelyFile) override;
  int chooseLayerID(int presetLayerID) override;
  bool editLensPreset(cLensData& preset) override;
  void showLensCalculator(const cFileData* image) override;
  void showLensPresets(bool addNew) override;

  // The open non-modal windows (none when closed).
  formLensCalculator* lensCalculator() const { return calculator_; }
  frmLensData* lensPresets() const { return presets_; }

 private:
  QWidget* parent_;
  std::function<void()> onPresetApplied_;
  QPointer<formLensCalculator> calculator_;
  QPointer<frmLensData> presets_;
};

}  // namespace corv::desk
