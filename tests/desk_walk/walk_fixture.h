// The main window's forms reached as a user reaches them: through the doors
// the window lists (formdoors.h), with a project of four photographs on disk,
// scripted dialogs and a program opener that only records. A form is walked
// box by box: every editable box it holds (line edits, spin boxes, editable
// combo boxes, on every tab) is found by walking its widget tree.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "desk/mainwindow/gui/LensPage.h"
#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/SourceImagesPage.h"
#include "desk/mainwindow/gui/StepPage.h"
#include "desk/mainwindow/gui/formdoors.h"
#include "desk/mainwindow/gui/services/GuardedApplication.h"
#include "desk/project/cControlPoint.h"
#include "tests/desk_frame/window_fixture.h"

namespace corv::desk::test {

// The class name without its namespace ("frmNumericalTransform").
inline std::string formName(const QWidget* w) {
  std::string name = w->metaObject()->className();
  const std::size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

// Every window that shows (menus too), handed to whoever waits for the next
// one; a window nobody waits for is noted and closed.
class WindowWatcher : public QObject {
 public:
  WindowWatcher() { qApp->installEventFilter(this); }
  ~WindowWatcher() override { qApp->removeEventFilter(this); }

  // The next window that shows goes to `next`, once it is on the screen (for
  // a modal window: inside its own event loop).
  // With `form` named, a window of another class that shows first is passed
  // over (the form may come up behind a window of its opener) and kept in
  // `passedOver`, to be closed by whoever waited.
  void expect(std::function<void(QWidget*)> next, std::string form = {}) {
    next_ = std::move(next);
    form_ = std::move(form);
  }
  std::vector<QPointer<QWidget>> passedOver;
  bool waiting() const { return static_cast<bool>(next_); }
  std::vector<std::string> unexpected;  // class names of windows nobody waited for

  // A window is handed over once it has done what it starts with: after the
  // calls it posted as it showed, and while it shows no progress bar (a
  // viewer stitching its first picture).
  static bool busy(QWidget* w) {
    for (QProgressBar* bar : w->findChildren<QProgressBar*>())
      if (bar->isVisible()) return true;
    return false;
  }
  static void handOverWhenIdle(QPointer<QWidget> shown, std::function<void(QWidget*)> next, int turn) {
    const bool waitForWork = turn >= 2 && shown && busy(shown);
    QTimer::singleShot(waitForWork ? 20 : 0, shown, [shown, next, turn] {
      if (!shown || !shown->isVisible()) return;
      if (turn < 2 || (busy(shown) && turn < 1500)) {
        handOverWhenIdle(shown, next, turn + 1);
        return;
      }
      next(shown);
    });
  }

  // Windows shown before (a window that shows itself again, as one that
  // changes its stay-on-top flag does, is not a new one).
  void forgetShown() { known_.clear(); }

  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Show || !object->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(object);
    if (!w->isWindow() || qobject_cast<MainWindow*>(w) || w->windowType() == Qt::ToolTip) return false;
    for (const QPointer<QWidget>& k : known_)
      if (k == w) return false;
    known_.emplace_back(w);
    QPointer<QWidget> shown(w);
    if (next_ && !form_.empty() && formName(w) != form_ && !qobject_cast<QMenu*>(w)) {
      passedOver.emplace_back(w);
      return false;
    }
    if (next_) {
      auto next = std::move(next_);
      next_ = nullptr;
      handOverWhenIdle(shown, next, 0);
    } else {
      unexpected.push_back(w->metaObject()->className());
      QTimer::singleShot(0, w, [shown] {
        if (!shown) return;
        if (auto* d = qobject_cast<QDialog*>(shown.data())) d->done(QDialog::Rejected);
        if (shown) shown->hide();
      });
    }
    return false;
  }

 private:
  std::function<void(QWidget*)> next_;
  std::string form_;
  std::vector<QPointer<QWidget>> known_;
};

// The text box a user types into for a box (a spin box's or a combo box's own).
inline QLineEdit* editOf(QWidget* box) {
  if (auto* e = qobject_cast<QLineEdit*>(box)) return e;
  if (auto* c = qobject_cast<QComboBox*>(box)) return c->lineEdit();
  if (auto* s = qobject_cast<QAbstractSpinBox*>(box)) return s->findChild<QLineEdit*>();
  return nullptr;
}

// Makes the tab holding a widget the current one in every tab widget above it.
inline void revealTabs(QWidget* w) {
  for (QWidget* child = w, *parent = w->parentWidget(); parent; child = parent, parent = parent->parentWidget()) {
    auto* stack = qobject_cast<QStackedWidget*>(parent);
    if (stack && qobject_cast<QTabWidget*>(stack->parentWidget())) stack->setCurrentWidget(child);
  }
}

// The boxes of a form a user can type into: every line edit that is not read
// only (and not the edit of a spin box or combo box), every spin box and every
// editable combo box that is enabled and shown once its tab is the current one.
// Named by object name; a box without one by its place among the boxes ("#3").
inline std::vector<QString> editableBoxes(QWidget* form) {
  std::vector<QString> names;
  int index = 0;
  for (QWidget* c : form->findChildren<QWidget*>()) {
    bool editable = false;
    if (auto* e = qobject_cast<QLineEdit*>(c))
      editable = !e->isReadOnly() && !qobject_cast<QAbstractSpinBox*>(c->parentWidget()) &&
                 !qobject_cast<QComboBox*>(c->parentWidget());
    else if (auto* s = qobject_cast<QAbstractSpinBox*>(c))
      editable = !s->isReadOnly();
    else if (auto* combo = qobject_cast<QComboBox*>(c))
      editable = combo->isEditable();
    if (!editable) continue;
    ++index;
    revealTabs(c);
    if (!c->isEnabled() || !c->isVisibleTo(form->window())) continue;
    if (c->window() != form->window()) continue;
    names.push_back(c->objectName().isEmpty() ? QString("#%1").arg(index) : c->objectName());
  }
  return names;
}

inline QWidget* findBox(QWidget* form, const QString& id) {
  if (!id.startsWith('#')) return form->findChild<QWidget*>(id);
  int index = 0;
  const int wanted = id.mid(1).toInt();
  for (QWidget* c : form->findChildren<QWidget*>()) {
    const bool box = (qobject_cast<QLineEdit*>(c) && !qobject_cast<QLineEdit*>(c)->isReadOnly() &&
                      !qobject_cast<QAbstractSpinBox*>(c->parentWidget()) &&
                      !qobject_cast<QComboBox*>(c->parentWidget())) ||
                     (qobject_cast<QAbstractSpinBox*>(c) && !qobject_cast<QAbstractSpinBox*>(c)->isReadOnly()) ||
                     (qobject_cast<QComboBox*>(c) && qobject_cast<QComboBox*>(c)->isEditable());
    if (box && ++index == wanted) return c;
  }
  return nullptr;
}

inline QString cleanCaption(QString text) {
  text.remove('&');
  text = text.trimmed();
  while (text.endsWith(':')) text.chop(1);
  return text.trimmed();
}

// The name a user reads for a box: its label (a buddy, the form layout's
// label, the nearest label to its left or above it), else its frame's title.
inline QString fieldName(QWidget* box) {
  QWidget* window = box->window();
  for (QLabel* l : window->findChildren<QLabel*>())
    if (l->buddy() == box) return cleanCaption(l->text());
  for (QFormLayout* f : window->findChildren<QFormLayout*>())
    if (auto* l = qobject_cast<QLabel*>(f->labelForField(box))) return cleanCaption(l->text());
  QWidget* parent = box->parentWidget();
  const QRect at(box->mapTo(window, QPoint(0, 0)), box->size());
  QLabel* best = nullptr;
  int bestDistance = 1 << 30;
  for (QLabel* l : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    if (!l->isVisibleTo(window) || cleanCaption(l->text()).isEmpty()) continue;
    const QRect r(l->mapTo(window, QPoint(0, 0)), l->size());
    int distance = -1;
    if (r.right() <= at.left() + 2 && r.bottom() >= at.top() && r.top() <= at.bottom())
      distance = at.left() - r.right();
    else if (r.bottom() <= at.top() + 2 && r.right() >= at.left() && r.left() <= at.right())
      distance = (at.top() - r.bottom()) * 2;
    if (distance >= 0 && distance < bestDistance) {
      bestDistance = distance;
      best = l;
    }
  }
  if (best) return cleanCaption(best->text());
  for (QWidget* p = parent; p && p != window; p = p->parentWidget())
    if (auto* g = qobject_cast<QGroupBox*>(p)) return cleanCaption(g->title());
  if (!box->toolTip().isEmpty()) return box->toolTip();
  return box->objectName();
}

// Whether a message names the field: its name as a whole word (a name of one
// letter at the start of the message, quoted or in brackets). A label with a
// unit or a letter in brackets ("Elevation (feet)", "Distortion (a)") is named
// by the words before the brackets too.
inline bool namesWord(const QString& text, const QString& name) {
  if (name.isEmpty()) return false;
  if (name.size() == 1) {
    return text.startsWith(name + " ") || text.contains("(" + name + ")") || text.contains("\"" + name + "\"") ||
           text.contains("'" + name + "'") || text.contains(" " + name + " must");
  }
  for (qsizetype at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + 1)) {
    const bool startsWord = at == 0 || !text.at(at - 1).isLetterOrNumber();
    const qsizetype end = at + name.size();
    const bool endsWord = end >= text.size() || !text.at(end).isLetterOrNumber() || !name.back().isLetterOrNumber();
    if (startsWord && endsWord) return true;
  }
  return false;
}

inline bool namesField(const std::string& message, const QString& field) {
  const QString text = QString::fromStdString(message).toLower();
  const QString name = field.toLower();
  if (namesWord(text, name)) return true;
  const qsizetype bracket = name.indexOf('(');
  return bracket > 0 && namesWord(text, name.left(bracket).trimmed());
}

class WalkTest : public WindowTest {
 protected:
  // The program's application object, made before any test's window.
  static void SetUpTestSuite() { useProgramApplication(); }

  WalkTest() {
    // The program's own tips, so that the tips window has something to show.
    app_.wizard = std::make_shared<cWizard>(std::string(CORV_SOURCE_DIR) + "/desk/mainwindow/share/wizard.txt");
    // Another program the window would start (a browser, an editor) only
    // leaves its name in a file.
    const std::filesystem::path bin = temp.path() / "bin";
    std::filesystem::create_directories(bin);
    writeFile((bin / "xdg-open").string(), "#!/bin/sh\necho \"$@\" >> \"" + (temp.path() / "opened.txt").string() +
                                              "\"\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    // The interpolation program the user configures: one that only records.
    writeFile((bin / "qrvinterpolate").string(), "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(bin / "qrvinterpolate", std::filesystem::perms::owner_all);
    settingsFile += "[Plugins]\r\nQRVInterpolateLocation=" + (bin / "qrvinterpolate").string() + "\r\n";
    const char* path = std::getenv("PATH");
    pathEnv_.emplace("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str());
  }

  // Four photographs on disk, linked lens values (or each photograph's own),
  // points between neighbours, the last two in one stack; saved as `path`.
  void makeProject(MainWindow& w, bool unlinked) {
    cPTObject& p = project();
    for (int k = 0; k < 4; ++k) {
      auto f = std::make_shared<cFileData>();
      f->name = (temp.path() / ("IMG_000" + std::to_string(k + 1) + ".jpg")).string();
      QImage picture(300, 200, QImage::Format_RGB32);
      picture.fill(QColor(40 * k, 120, 200 - 30 * k));
      ASSERT_TRUE(picture.save(QString::fromStdString(f->name), "JPG"));
      f->width = 300, f->height = 200, f->lens_FOV = 65, f->yaw = 40.f * static_cast<float>(k);
      f->pitch = 2, f->roll = 1;
      if (k >= 2) f->stackID = 1, f->stackLayer = k - 1;
      p.addFileData(f);
    }
    for (int k = 1; k < 4; ++k) {
      auto cp = std::make_shared<cControlPoint>();
      cp->Image1 = p.filenameForIndex(k), cp->image2 = p.filenameForIndex(k + 1);
      cp->x1 = 280, cp->y1 = 100 + k, cp->x2 = 20, cp->y2 = 100 + k;
      p.colControlPoints.add(cp);
    }
    p.lens_FOV = 65;
    p.referenceImage = 1;
    p.propogateLensParamsToImages(true, true, true, true, true, true, true, true);
    if (unlinked) p.link_a = p.link_b = p.link_c = p.link_d = p.link_e = p.link_g = p.link_t = p.link_FOV = false;
    w.form().showActiveTab(-1, true);
    ASSERT_TRUE(w.form().saveAndUpdateRecentlyUsed(path, false));
    settings().saveToDisk();
    pristineProject = corv::test::readFile(path);
    pristineSettings = corv::test::readFile(settings().m_inifile);
  }

  std::string saved() const { return corv::test::readFile(path); }
  // File, Save (the window's own entry, as Ctrl+S).
  void save(MainWindow& w) { w.action("mnuFile_3")->trigger(); }
  // The settings as the program would write them now.
  std::string settingsNow() {
    cSettings& s = settings();
    const std::string real = s.m_inifile;
    s.m_inifile = (temp.path() / "settings-now.ini").string();
    s.saveToDisk();
    s.m_inifile = real;
    return corv::test::readFile((temp.path() / "settings-now.ini").string());
  }
  // The project and the settings as they were made.
  void restore(MainWindow& w) {
    writeFile(path, pristineProject);
    writeFile(settings().m_inifile, pristineSettings);
    reloadSettings();
    w.form().openProject(path);
    QApplication::processEvents();
    flushDeletes();
  }

  // The settings read again from their file, as the program starts.
  static void reloadSettings() {
    cSettings& s = settings();
    s.setDefaults();
    s.colRecentlyUsedProjects.clear();
    s.colBatchProjects.clear();
    s.batchMadeRecords.clear();
    s.readFromDisk();
  }

  // Objects the window let go of (menu entries rebuilt on each opening)
  // deleted now: the walk never returns to an event loop that would.
  static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  std::string path = (temp.path() / "walk.cvn").string();
  std::string pristineProject, pristineSettings;
  std::optional<corv::test::ScopedEnv> pathEnv_;
};

}  // namespace corv::desk::test
