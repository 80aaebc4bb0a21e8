// frmAbout: the program's title, version and revision with the date of this
// build's executable, what it is, and the maker's notice.
#pragma once

#include <QDialog>

class QLabel;

namespace corv::desk {

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);
  QLabel* label(const char* name) const;
};

}  // namespace corv::desk
