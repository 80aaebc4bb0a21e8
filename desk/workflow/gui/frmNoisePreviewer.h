// "GREYCStoration Configuration": the noise reducer's location and its six
// smoothing parameters, and a preview: a crop dragged on a test image is run
// through GREYCstoration and shown beside the unprocessed crop. Modal; the
// settings change only on OK. The rules live in cNoisePreviewer.
#pragma once

#include <QDialog>
#include <QImage>
#include <array>

#include "desk/workflow/noisepreview.h"

class QLabel;
class QLineEdit;
class QScrollBar;

namespace corv::desk {

class cSettings;

// The test image at its own size, the visible part painted as it is, with the
// rubber band of the crop being dragged.
class NoiseTestImageView : public QWidget {
  Q_OBJECT

 public:
  explicit NoiseTestImageView(QWidget* parent = nullptr);
  void setImage(const QImage& image);
  const QImage& image() const { return image_; }
  void setBand(const cCropSelection* selection) {
    band_ = selection;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  const cCropSelection* band_ = nullptr;
};

class frmNoisePreviewer : public QDialog {
  Q_OBJECT

 public:
  explicit frmNoisePreviewer(cSettings& settings, QWidget* parent = nullptr);

  cNoisePreviewer& model() { return model_; }
  QLineEdit* param(int index) const { return params_[static_cast<std::size_t>(index)]; }
  // The test image (what "Load Test Image..." shows); false when it cannot be read.
  bool displayImage(const std::string& path);
  // "Redraw": the current crop through GREYCstoration.
  void redraw();
  const QImage& originalCrop() const { return crop_; }
  const QImage& processedCrop() const { return processed_; }

  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void toBoxes();
  void fromBoxes();
  void configureScrollBars();
  void cropSelected(const cCropSelection::Crop& crop);

  cSettings& settings_;
  cNoisePreviewer model_;
  cCropSelection selection_;
  std::array<QLineEdit*, 7> params_{};
  QWidget* container_ = nullptr;
  NoiseTestImageView* viewer_ = nullptr;
  QScrollBar* hScroll_ = nullptr;
  QScrollBar* vScroll_ = nullptr;
  std::array<QLabel*, 2> outputs_{};
  QImage crop_, processed_;
};

}  // namespace corv::desk
