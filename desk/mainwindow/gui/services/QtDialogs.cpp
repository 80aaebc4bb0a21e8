/*
 * Turns plain requests into Qt dialogs and their results back into answer codes, strings and
 * paths. Every dialog takes its parent from parentWindow() at the moment of the call. Both file
 * dialogs go through prepare(), which builds its filter list with qtNameFilters(). Apart from the
 * tiny note, a call blocks in exec() or getText() until the dialog ends, so the result can be
 * returned directly.
 */
#include "desk/mainwindow/gui/services/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "desk/mainwindow/filefilters.h"
#include "desk/mainwindow/gui/guihelpers.h"
#include "desk/mainwindow/gui/services/MessageWindow.h"
#include "desk/mainwindow/gui/services/TimedMessageDialog.h"
#include "desk/mainwindow/gui/services/TinyNoteWindow.h"
#include "desk/services/programinfo.h"

namespace corv::desk {

using gui::displayText;
using gui::qs;
using gui::ss;

// The modal window in front comes first, so a question asked from inside a dialog stacks above
// that dialog; then the active window, then the owner. owner_ is a QPointer: once the owner is
// destroyed it reads null and the dialog simply has no parent.
QWidget* QtDialogs::parentWindow() const {
  if (QWidget* active = QApplication::activeModalWidget()) return active;
  if (QWidget* active = QApplication::activeWindow()) return active;
  return owner_.data();
}

// "JPEG files (*.jpg)|*.jpg" becomes the description as written, a space, and the either-case
// pattern in a second pair of parentheses; several patterns are joined by spaces. When parsing
// yields no filters the list is empty, and prepare() then leaves the dialog's own filters alone.
QStringList qtNameFilters(const std::string& vbFilter) {
  QStringList out;
  for (const FileFilter& f : parseFileFilter(vbFilter)) {
    QStringList patterns;
    for (const std::string& p : f.patterns) patterns << qs(caseInsensitivePattern(p));
    // The description may itself end in "(...)": Qt reads the patterns from
    // the last parentheses, so they always come last.
    out << QString("%1 (%2)").arg(qs(f.description), patterns.join(' '));
  }
  return out;
}

namespace {

// messageBox() uses this mapping in both directions: to add the buttons, and to find the answer
// whose button was clicked. Two answers shown together must therefore map to different buttons. An
// unlisted code becomes Ok.
QMessageBox::StandardButton standardButton(int answer) {
  switch (answer) {
    case vb::OK: return QMessageBox::Ok;
    case vb::Cancel: return QMessageBox::Cancel;
    case vb::Abort: return QMessageBox::Abort;
    case vb::Retry: return QMessageBox::Retry;
    case vb::Ignore: return QMessageBox::Ignore;
    case vb::Yes: return QMessageBox::Yes;
    case vb::No: return QMessageBox::No;
    default: return QMessageBox::Ok;
  }
}

QString titleOrProgram(const std::string& title) { return title.empty() ? QString(kProgramTitle) : qs(title); }

}  // namespace

int QtDialogs::messageBox(const std::string& prompt, int buttons, const std::string& title) {
  QMessageBox box(parentWindow());
  box.setObjectName("messageBox");
  box.setWindowTitle(titleOrProgram(title));
  box.setText(displayText(prompt));
  // The mask keeps bits 4 to 6, where the icon code sits, and drops the button set below and the
  // default-button choice above. A style of 0x134 leaves 0x30.
  switch (buttons & 0x70) {
    case vb::Critical: box.setIcon(QMessageBox::Critical); break;
    case vb::Question: box.setIcon(QMessageBox::Question); break;
    case vb::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case vb::Information: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  const std::vector<int> answers = messageBoxAnswers(buttons);
  QAbstractButton* escape = nullptr;
  for (int answer : answers) {
    QAbstractButton* b = box.addButton(standardButton(answer));
    // Esc and the title bar's close button act as Cancel, or as the sole button of a one-button
    // box. For other sets escape stays null and Qt looks for a suitable button itself.
    if (answer == vb::Cancel || (answers.size() == 1)) escape = b;
  }
  const int defaultAnswer = defaultMessageBoxAnswer(buttons);
  box.setDefaultButton(standardButton(defaultAnswer));
  if (escape) box.setEscapeButton(escape);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // Without a clicked button, a one-button box counts as answered by that button and any other box
  // as cancelled.
  if (!clicked) return answers.size() == 1 ? answers.front() : vb::Cancel;
  const QMessageBox::StandardButton which = box.standardButton(clicked);
  for (int answer : answers)
    if (standardButton(answer) == which) return answer;
  return defaultAnswer;
}

std::optional<std::string> QtDialogs::inputBox(const std::string& prompt, const std::string& title,
                                               const std::string& defaultText) {
  // The flag tells a cancelled box from an accepted empty entry: the first gives nullopt, the
  // second an empty string.
  bool ok = false;
  const QString text = QInputDialog::getText(parentWindow(), titleOrProgram(title), displayText(prompt),
                                             QLineEdit::Normal, qs(defaultText), &ok);
  if (!ok) return std::nullopt;
  return ss(text);
}

namespace {

void prepare(QFileDialog& dialog, const FileDialogRequest& request) {
  // The column set-up below reaches into the widgets of Qt's own dialog, which a native dialog
  // does not have.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // Keeps the generated either-case patterns out of the filter box, leaving the description.
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  // Wide enough to show the files' names, sizes, types and dates whole.
  dialog.resize(dialog.sizeHint().expandedTo(QSize(800, 480)));
  if (auto* details = dialog.findChild<QTreeView*>("treeView")) {
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    // The name column takes the width left over; the other three are sized from sample texts in
    // the view's font plus 24 pixels, so they follow the font.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    const QFontMetrics metrics = details->fontMetrics();
    header->resizeSection(1, metrics.horizontalAdvance("000.0 MiB") + 24);
    header->resizeSection(2, metrics.horizontalAdvance("JPEG image") + 24);
    header->resizeSection(3, metrics.horizontalAdvance("00 Dec 0000 00:00:00") + 24);
  }
  if (!request.title.empty()) dialog.setWindowTitle(qs(request.title));
  const QStringList filters = qtNameFilters(request.filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // filterIndex counts from one and is forced into range: with three filters, 0 selects the
    // first, 2 the second and 9 the third. The emptiness test above keeps the clamp's bounds in
    // order.
    const int index = std::clamp(request.filterIndex, 1, static_cast<int>(filters.size())) - 1;
    dialog.selectNameFilter(filters.at(index));
  }
  QString folder = qs(request.initialFolder);
  const QFileInfo initial(qs(request.initialName));
  // An explicit folder wins. Without one, an absolute name supplies it: "/photos/a.jpg" opens
  // /photos and selects a.jpg.
  if (folder.isEmpty() && !request.initialName.empty() && initial.isAbsolute()) folder = initial.absolutePath();
  if (!folder.isEmpty()) dialog.setDirectory(folder);
  // Comes after setDirectory(), because the bare file name is looked up in the dialog's current
  // folder.
  if (!request.initialName.empty()) dialog.selectFile(initial.fileName());
}

}  // namespace

std::vector<std::string> QtDialogs::openFileDialog(const FileDialogRequest& request) {
  QFileDialog dialog(parentWindow());
  dialog.setObjectName("openFileDialog");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  prepare(dialog, request);
  std::vector<std::string> out;
  // Cancelling returns an empty list; there is no separate signal for it.
  if (dialog.exec() != QDialog::Accepted) return out;
  for (const QString& f : dialog.selectedFiles()) out.push_back(ss(f));
  return out;
}

std::optional<std::string> QtDialogs::saveFileDialog(const FileDialogRequest& request) {
  QFileDialog dialog(parentWindow());
  dialog.setObjectName("saveFileDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The callers ask about overwriting themselves.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  prepare(dialog, request);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return ss(dialog.selectedFiles().front());
}

int QtDialogs::timedQuestion(const std::string& message, int style, int defaultAnswer, int seconds,
                             const TimedQuestionLook& look) {
  TimedMessageDialog dialog(message, style, defaultAnswer, seconds, look, parentWindow());
  // The result of exec() is not needed: the dialog keeps its answer whether it ended by a button,
  // Esc or the countdown.
  dialog.exec();
  return dialog.answer();
}

void QtDialogs::tinyNote(const std::string& text) { TinyNoteWindow::showNote(text); }

void QtDialogs::longText(const std::string& text, const std::string& title, int width, int height) {
  MessageWindow window(parentWindow());
  if (!title.empty()) window.setWindowTitle(qs(title));
  window.setMessage(text);
  // Both sizes must be positive to count; with the default zeros the window keeps its own size.
  if (width > 0 && height > 0) window.setSize(width, height);
  window.exec();
}

}  // namespace corv::desk
