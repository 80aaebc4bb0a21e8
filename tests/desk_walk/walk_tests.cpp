// Every box of every form of the main window, typed into as a user types:
// each form is reached through its door, each box it holds (found by walking
// the form's widget tree, on every tab) gets each value of one table of
// texts that are no number or no number the box can hold, one sound value,
// and that value pasted with a line break at its end or inside; a box that
// takes letters also gets names with a folder. The form's values are
// applied, the project saved (and for a value taken, saved, opened again and
// the form opened again), and each value must be either refused with a
// message naming the field, the project and the settings as they were and a
// dialog still showing what was typed, or taken exactly as the box showed it,
// leaving no line break in a setting and no path in a name the program joins
// to a folder of its own. A form added later to the window's list of
// doors falls into this walk by itself; a window that opens through a door
// the list does not name fails the door test.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <variant>

#include "desk/project/scripttext.h"
#include "desk/project/valuelimits.h"
#include "desk/services/cSettings.h"
#include "desk/services/textutil.h"
#include "tests/desk_walk/walk_fixture.h"

namespace corv::desk::test {
namespace {

// The table every box gets, in this order. A text with a line break is
// pasted, as a path copied from a terminal comes in; the names with a folder
// go into every box that takes a text of letters (a name, a path, a command).
struct Typed {
  const char* what;
  const char* text;
  bool namesOnly = false;
};
const Typed kTable[] = {
    {"letters", "abc"},         {"letters after a number", "3abc"}, {"empty", ""},
    {"blank", " "},             {"a sign alone", "-"},               {"beyond every number", "1e400"},
    {"not a number", "nan"},    {"infinity", "inf"},                 {"a fraction", "2.5"},
    {"a negative number", "-3"}, {"a huge number", "99999999999"},    {"a sound value", "2"},
    {"a line break at the end", "2\n"}, {"CR LF at the end", "2\r\n"}, {"a line break inside", "2\n3"},
    {"a parent folder", "../", true}, {"a folder and a name", "a/b", true}, {"a Windows parent folder", "..\\x", true},
};
constexpr std::size_t kLetters = 0;  // the row that tells a box of names from a box of numbers

// What no setting may hold after a form took a value: a line break in any
// text, or a name the program keeps in a folder of its own that is no file
// name alone.
std::vector<std::string> unsoundSettings() {
  std::vector<std::string> found;
  for (const cSettings::FieldInfo& f : cSettings::fields()) {
    const auto* text = std::get_if<std::string cSettings::*>(&f.field);
    if (!text) continue;
    const std::string& value = settings().**text;
    if (holdsLineBreak(value)) found.push_back(std::string(f.key) + " holds a line break");
    if (f.rule == cSettings::Rule::OwnFolderName && !ownFolderNameRefusal(f.key, value).empty())
      found.push_back(std::string(f.key) + " = \"" + value + "\", a name joined to the program's own folder");
  }
  return found;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

bool isStepDoor(const std::string& name) { return name.rfind("mnuViewS_", 0) == 0; }
int stepOf(const std::string& name) { return std::stoi(name.substr(9)); }

bool hasNeed(const FormDoor& door, DoorNeed need) {
  return std::find(door.needs.begin(), door.needs.end(), need) != door.needs.end();
}

// Two texts that show the same value: the same text (blanks around it
// aside), or the same number.
bool sameValue(const QString& a, const QString& b) {
  if (a.trimmed() == b.trimmed()) return true;
  double x = 0, y = 0;
  if (!typedNumber(ss(a), x) || !typedNumber(ss(b), y)) return false;
  return std::fabs(x - y) <= 1e-5 * std::max(1.0, std::fabs(x));
}

// A click on row `row` (0-based) of an item view, with the modifiers given.
void clickRow(QAbstractItemView* view, int row, Qt::KeyboardModifiers keys = Qt::NoModifier,
              Qt::MouseButton button = Qt::LeftButton) {
  const QModelIndex index = view->model()->index(row, 0);
  view->scrollTo(index);
  QTest::mouseClick(view->viewport(), button, keys, view->visualRect(index).center());
  QApplication::processEvents();
}

// The first line that differs between two texts, as "was -> now".
std::string firstDifference(const std::string& was, const std::string& now) {
  std::istringstream a(was), b(now);
  std::string la, lb;
  while (true) {
    const bool ga = static_cast<bool>(std::getline(a, la)), gb = static_cast<bool>(std::getline(b, lb));
    if (!ga && !gb) return "(the same lines)";
    if (!ga || !gb || la != lb) return (ga ? la : "(nothing)") + " -> " + (gb ? lb : "(nothing)");
  }
}

class FormWalk : public WalkTest {
 protected:
  // ---- Reaching a form ---------------------------------------------------------------------

  // Presses one control of a window: a menu entry, a button, or a check list
  // (a right click on its first row, which opens its pop-up menu).
  bool press(MainWindow& w, QWidget* in, const std::string& control) {
    const QString name = qs(control);
    if (auto* menu = qobject_cast<QMenu*>(in)) {
      for (QAction* a : menu->actions())
        if (a->objectName() == name) {
          menu->setActiveAction(a);
          QTest::keyClick(menu, Qt::Key_Return);
          return true;
        }
      return false;
    }
    if (in == &w) {
      if (QAction* a = w.action(name)) {
        a->trigger();
        return true;
      }
    }
    if (auto* b = in->findChild<QAbstractButton*>(name)) {
      if (!b->isEnabled()) return false;
      clickButton(b);
      return true;
    }
    if (auto* view = in->findChild<QAbstractItemView*>(name)) {
      if (view->model()->rowCount() == 0) return false;
      clickRow(view, 0);
      const QModelIndex first = view->model()->index(0, 0);
      const QPoint at = view->visualRect(first).center();
      QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
      QTest::mouseRelease(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
      QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
      if (view->contextMenuPolicy() == Qt::CustomContextMenu) QApplication::sendEvent(view->viewport(), &menuEvent);
      QApplication::processEvents();
      return true;
    }
    // A button with no name of its own, by its caption.
    for (QAbstractButton* b : in->findChildren<QAbstractButton*>())
      if (cleanCaption(b->text()) == name && b->isEnabled()) {
        clickButton(b);
        return true;
      }
    return false;
  }

  // A click as the window system delivers it (through the program's
  // application object, which reports what a handler throws).
  static void clickButton(QAbstractButton* b) {
    if (b->isVisible()) QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    else b->click();
  }

  // What must hold before the door's form opens (the step it is on shown).
  void prepare(MainWindow& w, const FormDoor& door) {
    if (hasNeed(door, DoorNeed::SourceRows) || hasNeed(door, DoorNeed::StackedRows)) {
      w.selectStep(0);
      QTreeWidget* list = w.sourceImagesPage()->listViewSourceImages();
      const int first = hasNeed(door, DoorNeed::StackedRows) ? 2 : 0;
      const int last = 2;
      clickRow(list, first);
      for (int r = first + 1; r <= last; ++r) clickRow(list, r, Qt::ControlModifier);
      QApplication::processEvents();
    }
    if (hasNeed(door, DoorNeed::FocalLength)) {
      w.selectStep(1);
      QTest::mouseClick(w.lensPage()->optFOVFocal(1), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
    }
    keys->keys.shift = hasNeed(door, DoorNeed::Shift);
  }

  // What must hold in the form before its boxes are typed in.
  void prepareForm(QWidget& form, const FormDoor& door) {
    for (const auto& [name, text] : door.filled)
      if (auto* box = form.findChild<QLineEdit*>(qs(name))) box->setText(qs(text));
    if (hasNeed(door, DoorNeed::CameraImage))
      if (auto* list = form.findChild<QListWidget*>("lvOptimizeCameraParams_0"); list && list->count() > 0)
        clickRow(list, 0);
  }

  // Closes a window the way its close control does, else as the window
  // system does.
  static void closeWindow(QPointer<QWidget> window, const std::string& closeControl) {
    if (!window || !window->isVisible()) return;
    if (!closeControl.empty())
      if (auto* b = window->findChild<QAbstractButton*>(qs(closeControl)); b && b->isEnabled()) {
        clickButton(b);
        QApplication::processEvents();
      }
    if (!window || !window->isVisible()) return;
    if (auto* d = qobject_cast<QDialog*>(window.data())) d->done(QDialog::Rejected);
    if (window && window->isVisible()) window->close();
    if (window && window->isVisible()) window->hide();
    QApplication::processEvents();
  }

  // Opens the door's form and runs `act` on it; the form and every window
  // opened on the way are closed afterwards. False when the form did not open.
  bool open(MainWindow& w, const FormDoor& door, const std::function<void(QWidget&)>& act,
            std::string* reached = nullptr) {
    bool acted = false;
    std::function<void(QWidget*, std::size_t)> step = [&](QWidget* from, std::size_t i) {
      const std::string& control = door.path[i];
      const bool last = i + 1 == door.path.size();
      if (from == &w && isStepDoor(control)) {
        w.selectStep(stepOf(control));
        QApplication::processEvents();
        if (i == 0) prepare(w, door);
        if (last) {
          QWidget* page = w.page(stepOf(control));
          if (reached) *reached = formName(page);
          acted = true;
          act(*page);
          return;
        }
        step(&w, i + 1);
        return;
      }
      if (i == 0) prepare(w, door);
      auto handled = std::make_shared<bool>(false);
      watcher.expect(
          [&, i, last, handled](QWidget* window) {
            *handled = true;
            QPointer<QWidget> shown(window);
            if (last) {
              if (reached) *reached = formName(shown);
              acted = true;
              prepareForm(*shown, door);
              act(*shown);
              closeWindow(shown, door.close);
            } else {
              step(shown, i + 1);
              closeWindow(shown, {});
            }
          },
          last && door.form != "(any)" ? door.form : std::string());
      if (!press(w, from, control)) {
        watcher.expect(nullptr);
        return;
      }
      // A window that is not modal is handed over a few turns after it showed.
      for (int k = 0; k < 40 && !*handled && (watcher.waiting() || k < 10); ++k) QApplication::processEvents();
      for (int k = 0; k < 3; ++k) QApplication::processEvents();
      // A window that shows once a menu has closed is still awaited: only
      // the first press gives up on it.
      if (i == 0) watcher.expect(nullptr);
    };
    watcher.forgetShown();
    step(&w, 0);
    for (const QPointer<QWidget>& window : watcher.passedOver) closeWindow(window, {});
    watcher.passedOver.clear();
    keys->keys.shift = false;
    QApplication::processEvents();
    return acted;
  }

  // ---- One value typed into one box -------------------------------------------------------

  struct Cell {
    bool taken = false;
    QString shown;   // what the box showed when the form took it
    QString before;  // what it showed before it was typed in
    QString field;
  };

  // Typed, or pasted (Ctrl+V) when it holds a line break.
  static void typeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    if (holdsLineBreak(ss(text))) {
      QGuiApplication::clipboard()->setText(text);
      QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else {
      QTest::keyClicks(edit, text);
    }
  }

  std::vector<std::string> newMessages(std::size_t from) const {
    std::vector<std::string> texts;
    for (std::size_t k = from; k < dialogs->calls.size(); ++k)
      if (dialogs->calls[k].kind == "messageBox") texts.push_back(dialogs->calls[k].text);
    return texts;
  }

  // The saved project and the settings a refusal must leave as they are.
  struct Baseline {
    bool known = false;
    std::string project, settings;
  };

  Cell tryValue(MainWindow& w, const FormDoor& door, QWidget& formWidget, const QString& id, const Typed& typed,
                const QString& opened, Baseline& baseline, std::vector<std::string>& failures) {
    Cell cell;
    // A form that deletes itself as it closes is gone after it took its values.
    QPointer<QWidget> form(&formWidget);
    const bool isPage = qobject_cast<StepPage*>(form.data()) != nullptr;
    const auto open = [&] { return form && (isPage || form->isVisible()); };
    QWidget* box = findBox(form, id);
    if (!box) {
      failures.push_back(ss(id) + ": the box is gone");
      return cell;
    }
    revealTabs(box);
    QPointer<QLineEdit> edit = editOf(box);
    const QString field = fieldName(box);
    // The form may spell the field out (a label "FOV" for the field of view).
    const QString spelled = box->accessibleName();
    // What the box showed when the form opened (an empty box keeps it).
    const QString shownBefore = opened;
    const std::string where = ss(id) + " (\"" + ss(field) + "\"), " + typed.what + " \"" + typed.text + "\": ";
    if (!baseline.known) {
      save(w);
      baseline = {true, saved(), settingsNow()};
    }
    const std::string& before = baseline.project;
    const std::string& settingsBefore = baseline.settings;
    const std::size_t calls = dialogs->calls.size();
    const std::size_t windows = watcher.unexpected.size();

    typeInto(edit, QString::fromUtf8(typed.text));
    const QString typedShown = edit->text();
    bool named = false;
    for (const std::string& control : door.apply) {
      if (!open()) break;
      if (!press(w, form, control)) {
        if (QAction* a = w.action(qs(control))) a->trigger();
        else failures.push_back(where + "no control " + control + " to apply the form with");
      }
      QApplication::processEvents();
      for (const std::string& m : newMessages(calls))
        named = named || namesField(m, field) || (!spelled.isEmpty() && namesField(m, spelled));
      if (named) break;
    }
    for (std::size_t k = windows; k < watcher.unexpected.size(); ++k)
      failures.push_back(where + "a window opened: " + watcher.unexpected[k]);

    if (named) {
      if (!isPage) {
        if (!open()) failures.push_back(where + "refused, but the form closed");
        else if (!door.refusalShowsHeld && edit->text() != typedShown)
          failures.push_back(where + "refused, but the box shows \"" + ss(edit->text()) + "\" instead of what was typed");
      }
      if ((isPage || door.refusalShowsHeld) && open() && edit && !sameValue(edit->text(), shownBefore))
        failures.push_back(where + "refused, but the box shows \"" + ss(edit->text()) + "\" instead of the \"" +
                           ss(shownBefore) + "\" the form holds");
      save(w);
      if (saved() != before) failures.push_back(where + "refused, but the saved project changed");
      if (const std::string now = settingsNow(); now != settingsBefore)
        failures.push_back(where + "refused, but the settings changed: " + firstDifference(settingsBefore, now));
      return cell;
    }
    // A form that closed as it took the value and keeps nothing has started
    // its work: what that work says is its own.
    if (open() || door.keepsValues)
      for (const std::string& m : newMessages(calls))
        failures.push_back(where + "a message that does not name the field: " + m);
    for (const std::string& unsound : unsoundSettings()) failures.push_back(where + "taken, and " + unsound);
    cell.taken = true;
    cell.field = field;
    cell.before = shownBefore;
    cell.shown = open() && edit ? edit->text() : typedShown;
    if (!door.keepsValues) {
      const bool text = std::find(door.textBoxes.begin(), door.textBoxes.end(), ss(id)) != door.textBoxes.end();
      double value = 0;
      if (!text && !typedNumber(ss(cell.shown), value))
        failures.push_back(where + "taken, though \"" + ss(cell.shown) + "\" is no number");
    }
    return cell;
  }

  // ---- The walk of one form ----------------------------------------------------------------

  std::vector<std::string> walk(MainWindow& w, const FormDoor& door) {
    std::vector<std::string> failures;
    std::vector<QString> boxes;
    std::string reached;
    const std::size_t calls = dialogs->calls.size();
    if (!open(w, door, [&](QWidget& form) { boxes = editableBoxes(&form); }, &reached)) {
      std::string said;
      for (const std::string& m : newMessages(calls)) said += " \"" + m + "\"";
      failures.push_back("the door does not open the form" + (said.empty() ? std::string() : "; it said" + said));
      return failures;
    }
    if (reached != door.form) failures.push_back("the door opens " + reached);
    ::testing::Test::RecordProperty("boxes", static_cast<int>(boxes.size()));
    int cells = 0, nameCells = 0;  // each value typed into one box; of them the names with a folder
    for (const QString& id : boxes) {
      // The close control closes the form whatever the box holds, without a
      // word: a text beyond every number typed and not taken.
      if (!door.close.empty())
        open(w, door, [&](QWidget& formWidget) {
          QPointer<QWidget> form(&formWidget);
          if (qobject_cast<StepPage*>(form.data())) return;
          QWidget* box = findBox(form, id);
          if (!box) return;
          revealTabs(box);
          typeInto(editOf(box), "1e400");
          const std::size_t calls = dialogs->calls.size();
          closeWindow(form, door.close);
          if ((form && form->isVisible()) || !newMessages(calls).empty())
            failures.push_back(ss(id) + ": " + door.close + " does not close the form while the box holds \"1e400\"" +
                               (newMessages(calls).empty() ? std::string() : ": " + newMessages(calls).front()));
        });
      std::size_t next = 0;
      // A box that takes letters holds names: it gets the names with a folder too.
      bool takesNames = std::find(door.textBoxes.begin(), door.textBoxes.end(), ss(id)) != door.textBoxes.end();
      const auto skipNames = [&] {
        while (next < std::size(kTable) && kTable[next].namesOnly && !takesNames) ++next;
      };
      for (int rounds = 0; (skipNames(), next < std::size(kTable)) && rounds < 30; ++rounds) {
        flushDeletes();
        std::optional<Cell> taken;
        std::size_t takenAt = 0;
        QString leftIn;  // a refused text still in the box when the form is closed
        const bool opened = open(w, door, [&](QWidget& formWidget) {
          QPointer<QWidget> form(&formWidget);
          const bool isPage = qobject_cast<StepPage*>(form.data()) != nullptr;
          QString opened;
          if (QWidget* box = findBox(form, id)) opened = editOf(box)->text();
          Baseline baseline;
          while ((skipNames(), next < std::size(kTable))) {
            const std::size_t at = next++;
            const Cell cell = tryValue(w, door, *form, id, kTable[at], opened, baseline, failures);
            ++cells;
            nameCells += kTable[at].namesOnly ? 1 : 0;
            if (at == kLetters && cell.taken) takesNames = true;
            if (cell.taken) {
              // A form that keeps nothing and stays open goes on with the
              // next value (a viewer need not stitch its picture again).
              if (!door.keepsValues && form && (isPage || form->isVisible())) {
                opened = cell.shown;  // what the form holds from now on
                baseline.known = false;
                continue;
              }
              taken = cell;
              takenAt = at;
              return;
            }
            if (!form || (!isPage && !form->isVisible())) return;
          }
          if (QWidget* box = findBox(form, id)) leftIn = editOf(box)->text();
          // A refused text left in a box does not keep the form from closing.
          if (!door.close.empty() && !isPage) {
            const std::size_t calls = dialogs->calls.size();
            closeWindow(form, door.close);
            if ((form && form->isVisible()) || dialogs->calls.size() != calls)
              failures.push_back(ss(id) + ": " + door.close + " does not close the form while the box holds \"" +
                                 ss(leftIn) + "\"");
          }
        });
        if (!opened) {
          failures.push_back(ss(id) + ": the form does not open again");
          break;
        }
        if (!taken) continue;
        if (door.keepsValues) {
          // Saved, opened again: the form shows what it took.
          save(w);
          settings().saveToDisk();
          reloadSettings();
          w.form().openProject(path);
          QApplication::processEvents();
          QString reopened;
          bool found = false;
          open(w, door, [&](QWidget& form) {
            if (QWidget* box = findBox(&form, id)) {
              revealTabs(box);
              reopened = editOf(box)->text();
              found = true;
            }
          });
          const Typed& t = kTable[takenAt];
          if (!found)
            failures.push_back(ss(id) + ", " + t.what + ": the box is not there when the form opens again");
          // An empty box leaves the value as it was.
          else if (!sameValue(taken->shown, reopened) &&
                   !(taken->shown.trimmed().isEmpty() && sameValue(taken->before, reopened)))
            failures.push_back( ss(id) + " (\"" + ss(taken->field) + "\"), " + t.what + " \"" +
                               t.text + "\": taken as \"" + ss(taken->shown) + "\", but opened again it shows \"" +
                               ss(reopened) + "\"");
        }
        restore(w);
        if (door.needs.empty() == false) QApplication::processEvents();
      }
    }
    ::testing::Test::RecordProperty("cells", cells);
    ::testing::Test::RecordProperty("nameCells", nameCells);
    return failures;
  }

  WindowWatcher watcher;
};

// ---- The walk: one case per door of the list that opens a form with boxes ---------------------------

struct WalkCase {
  std::size_t door;
  std::string name;
};
void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

std::vector<WalkCase> walkCases() {
  std::vector<WalkCase> cases;
  std::set<std::string> seen;
  const auto& doors = formDoors();
  for (std::size_t k = 0; k < doors.size(); ++k) {
    std::string name = doors[k].form;
    for (DoorNeed need : doors[k].needs) {
      if (need == DoorNeed::FocalLength) name += "_FocalLength";
      if (need == DoorNeed::UnlinkedLens) name += "_Unlinked";
    }
    if (!seen.insert(name).second) continue;
    cases.push_back({k, name});
  }
  return cases;
}

class EveryBox : public FormWalk, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(EveryBox, TakesAValueWholeOrRefusesItNamingTheField) {
  const FormDoor& door = formDoors()[GetParam().door];
  auto w = openWindow();
  makeProject(*w, hasNeed(door, DoorNeed::UnlinkedLens));
  const std::vector<std::string> failures = walk(*w, door);
  std::ostringstream out;
  for (const std::string& f : failures) out << "\n  " << door.form << " / " << f;
  EXPECT_TRUE(failures.empty()) << failures.size() << " cells fail:" << out.str();
}

INSTANTIATE_TEST_SUITE_P(Forms, EveryBox, ::testing::ValuesIn(walkCases()),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

// ---- The doors: every window that opens is one the list names ---------------------------------

class Doors : public FormWalk {
 protected:
  static bool startsWork(const std::string& control) {
    for (const std::string& d : doorsThatStartWork())
      if (control == d || control.rfind(d + "_", 0) == 0) return true;
    return false;
  }
  static bool isForm(const std::string& window) {
    for (const FormDoor& d : formDoors())
      if (d.form == window) return true;
    return false;
  }
  static bool isDoor(const std::string& control) {
    for (const FormDoor& d : formDoors())
      if (std::find(d.path.begin(), d.path.end(), control) != d.path.end()) return true;
    return false;
  }

  // What a press showed: every window but a pop-up menu.
  std::vector<std::string> shownSince(std::size_t from) const {
    std::vector<std::string> shown;
    for (std::size_t k = from; k < watcher.unexpected.size(); ++k) {
      std::string name = watcher.unexpected[k];
      const std::size_t colon = name.rfind("::");
      if (colon != std::string::npos) name = name.substr(colon + 2);
      if (name != "QMenu") shown.push_back(name);
    }
    return shown;
  }

  // Each window a control opened must be a form of the list, and the control
  // one of its doors.
  void judge(const std::string& where, const std::string& control, std::size_t from,
             std::vector<std::string>& failures) {
    for (const std::string& window : shownSince(from)) {
      if (!isForm(window))
        failures.push_back(where + control + " opens " + window + ", which the list of doors does not name");
      else if (!isDoor(control))
        failures.push_back(where + control + " opens " + window + ", but is none of its doors in the list");
    }
  }
};

TEST_F(Doors, EveryWindowOpensThroughADoorTheListNames) {
  auto w = openWindow();
  makeProject(*w, false);
  std::vector<std::string> failures;

  // Each door of the list opens its form.
  for (const FormDoor& door : formDoors()) {
    std::string reached;
    std::string path;
    for (const std::string& p : door.path) path += (path.empty() ? "" : " > ") + p;
    if (!open(w.operator*(), door, [](QWidget&) {}, &reached))
      failures.push_back(path + " opens nothing");
    else if (reached != door.form)
      failures.push_back(path + " opens " + reached + " instead of " + door.form);
    restore(*w);
  }

  // Every menu entry and every button of every step: what opens is in the list.
  std::vector<std::pair<int, std::string>> controls;  // step (-1: a menu entry), name
  for (const QString& name : w->actionNames()) {
    const std::string n = ss(name);
    if (isStepDoor(n) || n.rfind("Toolbar1_", 0) == 0 || startsWork(n) || !w->action(name)->isEnabled()) continue;
    controls.emplace_back(-1, n);
  }
  for (int step = 0; step < 5; ++step)
    for (QAbstractButton* b : w->page(step)->findChildren<QAbstractButton*>()) {
      const std::string n = ss(b->objectName());
      if (n.empty() || b->isCheckable() || startsWork(n)) continue;
      controls.emplace_back(step, n);
    }
  for (const auto& [step, name] : controls) {
    if (step >= 0) w->selectStep(step);
    FormDoor door;
    door.form = "(any)";
    door.path = {step >= 0 ? "mnuViewS_" + std::to_string(step) : name};
    if (step >= 0) door.path.push_back(name);
    door.needs = {DoorNeed::SourceRows};
    const std::size_t from = watcher.unexpected.size();
    // Nothing waits for a window here: each one that shows is noted and closed.
    watcher.forgetShown();
    prepare(*w, door);
    if (step >= 0) w->selectStep(step);
    press(*w, &*w, step >= 0 ? door.path[0] : name);
    if (step >= 0) {
      QApplication::processEvents();
      if (QWidget* c = w->page(step)->findChild<QAbstractButton*>(qs(name)); c && c->isEnabled())
        press(*w, w->page(step), name);
    }
    for (int k = 0; k < 5; ++k) QApplication::processEvents();
    judge("", name, from, failures);
    restore(*w);
  }

  // Every button of every form of the list: what opens is in the list too.
  std::set<std::string> walked;
  for (const FormDoor& door : formDoors()) {
    if (!walked.insert(door.form).second) continue;
    std::vector<std::string> buttons;
    open(*w, door, [&](QWidget& form) {
      for (QAbstractButton* b : form.findChildren<QAbstractButton*>()) {
        const std::string n = ss(b->objectName());
        if (n.empty() || b->isCheckable() || !b->isEnabled() || b->window() != &form) continue;
        if (n == door.close || std::find(door.apply.begin(), door.apply.end(), n) != door.apply.end()) continue;
        if (startsWork(door.form + "/" + n)) continue;
        buttons.push_back(n);
      }
    });
    for (const std::string& button : buttons) {
      const std::size_t from = watcher.unexpected.size();
      open(*w, door, [&](QWidget& form) {
        if (auto* b = form.findChild<QAbstractButton*>(qs(button)); b && b->isEnabled()) clickButton(b);
        for (int k = 0; k < 3; ++k) QApplication::processEvents();
      });
      judge(door.form + ": ", button, from, failures);
      restore(*w);
    }
  }

  std::ostringstream out;
  for (const std::string& f : failures) out << "\n  " << f;
  EXPECT_TRUE(failures.empty()) << failures.size() << " doors fail:" << out.str();
}

}  // namespace
}  // namespace corv::desk::test
