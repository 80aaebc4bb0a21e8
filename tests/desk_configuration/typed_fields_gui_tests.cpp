// Every box of the configuration forms, typed into as a user would, offscreen:
// each value of a garbage table and of a seeded random table is either
// refused naming its box (the form stays open with what was typed, and what
// is saved, the settings file or the project, is byte for byte as before) or
// taken exactly as the box shows it (applied, saved, read back as a restart
// reads it, and shown so by the form opened again). Each form's editable boxes
// are found by walking its widgets: a box the table does not know fails the
// test, so a box added later cannot go unjudged.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/services/cSettings.h"
#include "desk/workflow/finders.h"
#include "desk/workflow/gui/formPreProcessConfig.h"
#include "desk/workflow/gui/formPreferences.h"
#include "desk/workflow/gui/frmAutopanoConfiguration.h"
#include "desk/workflow/gui/frmAutopanoBatch.h"
#include "desk/workflow/gui/frmBlendingProgramConfig.h"
#include "desk/workflow/gui/frmNoisePreviewer.h"
#include "desk/workflow/gui/frmOptimizerConfig.h"
#include "desk/workflow/gui/frmPhotometricSimple.h"
#include "desk/workflow/gui/frmStackingProgramConfig.h"
#include "desk/workflow/preferences.h"
#include "tests/desk_services/desk_fixture.h"
#include "tests/support/qt_offscreen.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;
using corv::test::readFile;

constexpr double kSingleMax = std::numeric_limits<float>::max();
constexpr double kInt32Max = 2147483647.0, kInt32Min = -2147483648.0;

// What a box takes.
enum class Kind {
  Whole,     // a whole number within its limits
  Single,    // a number within its limits, kept as a single
  Double,    // a number within its limits, kept as a double
  Item,      // one of its list's items
  Text,      // any text, kept as typed
  Trimmed,   // any text, kept without blanks around it
  Required,  // any text that is not blank
  Location,  // any text; blank takes the setting's default
  Folder,    // the name of a folder that exists
};

struct Field {
  std::string box;    // the object name of the line edit or editable list
  std::string name;   // how its refusal begins ("The strategy 1 tolerance")
  Kind kind;
  double lowest = 0, highest = 0;  // both included
  bool optional = false;           // a blank box is taken as "not given"
  std::string control;             // a sound value: always taken
  // What is saved for the box, as a number (the number boxes) or a text.
  std::function<double()> number;
  std::function<std::string()> text;
  std::vector<std::string> items;  // Kind::Item
  // What the user does first to make the box editable (a box that follows
  // another control), on every opening of the form.
  std::function<void(QDialog&)> prepare = {};
};

// A form as the table drives it.
struct Form {
  std::string name;
  std::function<std::unique_ptr<QDialog>()> open;
  std::string okButton;
  bool closesOnOk = true;
  std::function<void()> reset;              // the saved state every field starts from
  std::function<std::string()> saved;       // what is saved, byte for byte
  std::function<void()> reread;             // what was saved read back, as a restart would
  // An emptied text box reads back as its default after a restart (the
  // settings file keeps the default for an empty key).
  bool emptyTextReadsDefault = false;
  std::vector<Field> fields;
};

// One cell: a text typed, and what it names (nothing when no value).
struct Typed {
  std::string text;
  bool value = false;  // the text names `number` (or, for a list, `item`)
  double number = 0;
  std::string item;
  std::string what;  // where the case comes from, for the failure message
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

bool isBlank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool within(const Field& f, double x) {
  if (!(x >= f.lowest && x <= f.highest)) return false;
  if (f.kind == Kind::Whole) return x == std::floor(x);
  return std::fabs(x) <= kSingleMax;
}

// The number a box shows ("." as decimal point, as the forms write them).
bool shownNumber(const QString& text, double& value) {
  bool ok = false;
  value = text.trimmed().toDouble(&ok);
  return ok;
}

// The garbage table, for one field.
std::vector<Typed> garbage(const Field& f) {
  std::vector<Typed> out;
  for (const char* t : {"abc", "3abc", "-", "1e400", "nan", "inf", "7.6xyz"}) out.push_back({t, false, 0, {}, "garbage"});
  out.push_back({"", false, 0, {}, "empty"});
  out.push_back({" ", false, 0, {}, "blank"});
  if (f.kind == Kind::Item) {
    for (const char* t : {"2.5", "-3", "99999999999", "1e30", "-0"}) out.push_back({t, false, 0, {}, "no item"});
    out.push_back({f.control, true, 0, f.control, "control"});
    return out;
  }
  // A fraction: inside the range (a whole field refuses it all the same).
  const double bottom = std::max(f.lowest, -1000.0), top = std::min(f.highest, bottom + 100.0);
  const double fraction = std::floor((bottom + top) / 2) + 0.5;
  char fractionText[64];
  std::snprintf(fractionText, sizeof fractionText, "%.1f", fraction);
  out.push_back({fractionText, true, fraction, {}, "fraction"});
  out.push_back({"-3", true, -3, {}, "negative"});
  out.push_back({"99999999999", true, 99999999999.0, {}, "huge"});
  out.push_back({"1e30", true, 1e30, {}, "huge"});
  out.push_back({"-0", true, 0, {}, "minus zero"});
  out.push_back({f.control, true, std::stod(f.control), {}, "control"});
  return out;
}

// Seeded random cases for one field: numbers within its limits written the
// ways a user writes them (blanks, a sign, a decimal comma, an exponent),
// numbers beyond them, and numbers followed by something else.
std::vector<Typed> randomCases(const Field& f, std::mt19937& rng) {
  std::vector<Typed> out;
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  if (f.kind == Kind::Item) {
    for (int k = 0; k < 3; ++k) {
      const std::string& item = f.items[static_cast<std::size_t>(pick(static_cast<int>(f.items.size())))];
      std::string typed = item;
      if (pick(2)) typed = " " + typed + " ";
      out.push_back({typed, true, 0, item, "random item"});
    }
    out.push_back({f.items.front() + "0x", false, 0, {}, "random no item"});
    out.push_back({std::to_string(pick(1000) + 1000), false, 0, {}, "random no item"});
    return out;
  }
  // A number of the field's range: k / 10^d (whole fields: d = 0), with at
  // most seven significant digits where the box keeps a single (what its
  // text shows).
  const auto digits = [](double x, int d) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", d, std::fabs(x));
    std::string t = text;
    t.erase(std::remove(t.begin(), t.end(), '.'), t.end());
    const auto first = t.find_first_not_of('0');
    return first == std::string::npos ? 1 : static_cast<int>(t.size() - first);
  };
  const auto number = [&](double lo, double hi) {
    lo = std::max(lo, -10000.0);
    for (;;) {
      const int d = f.kind == Kind::Whole ? 0 : pick(5);
      const double scale = std::pow(10.0, d);
      const double top = std::min(hi, lo + std::pow(10.0, 1 + pick(6)));
      const double first = std::ceil(lo * scale), last = std::floor(top * scale);
      if (last < first) return std::make_pair(first / scale, d);
      const double k = first + std::floor(std::uniform_real_distribution<double>(0, 1)(rng) * (last - first + 1));
      const double x = std::min(k, last) / scale;
      if (f.kind != Kind::Single || digits(x, d) <= 7) return std::make_pair(x, d);
    }
  };
  // The number as a user writes it.
  const auto written = [&](double x, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, x);
    std::string t = text;
    switch (pick(5)) {
      case 0: t = "  " + t; break;
      case 1: t += " "; break;
      case 2:
        if (x >= 0) t = "+" + t;
        break;
      case 3:
        if (auto dot = t.find('.'); dot != std::string::npos) t[dot] = ',';
        break;
      default: {
        // The same digits with an exponent: "125e-2" for 1.25, "37e0" for 37.
        const auto dot = t.find('.');
        int exponent = 0;
        if (dot != std::string::npos) {
          exponent = -static_cast<int>(t.size() - dot - 1);
          t.erase(dot, 1);
        }
        t += (pick(2) ? "e" : "E") + std::to_string(exponent);
        break;
      }
    }
    return t;
  };
  for (int k = 0; k < 4; ++k) {
    const auto [x, d] = number(f.lowest, f.highest);
    out.push_back({written(x, d), true, x, {}, "random within"});
  }
  if (f.lowest > -kSingleMax) {
    const double below = std::ceil(f.lowest) - 1 - pick(1000);
    out.push_back({written(below, 0), true, below, {}, "random below"});
  }
  if (f.highest < 1e12) {
    const double above = std::floor(f.highest) + 1 + pick(1000);
    out.push_back({written(above, 0), true, above, {}, "random above"});
  }
  const auto [x, d] = number(f.lowest, f.highest);
  const char* tails[] = {"x", " 1", "e", "..", "%", "-", "+1"};
  out.push_back({written(x, d) + tails[pick(7)], false, 0, {}, "random number and more"});
  if (f.kind == Kind::Whole) {
    const double fraction = number(f.lowest, f.highest - 1).first + 0.25 * (1 + pick(3));
    out.push_back({written(fraction, 2), true, fraction, {}, "random fraction"});
  }
  return out;
}

// Every editable box of a form: line edits that are not read-only (not the
// line edit inside a list box) and editable list boxes.
std::set<std::string> editableBoxes(QWidget& form) {
  std::set<std::string> boxes;
  for (QLineEdit* edit : form.findChildren<QLineEdit*>())
    if (!edit->isReadOnly() && !qobject_cast<QComboBox*>(edit->parentWidget()))
      boxes.insert(edit->objectName().toStdString());
  for (QComboBox* list : form.findChildren<QComboBox*>())
    if (list->isEditable()) boxes.insert(list->objectName().toStdString());
  return boxes;
}

// The text of a box, and typing into it: cleared, then key by key.
QLineEdit* editOf(QWidget& form, const std::string& box) {
  QWidget* w = form.findChild<QWidget*>(QString::fromStdString(box));
  if (!w) return nullptr;
  if (auto* list = qobject_cast<QComboBox*>(w)) return list->lineEdit();
  return qobject_cast<QLineEdit*>(w);
}

void typeInto(QWidget& form, const std::string& box, const std::string& text) {
  QLineEdit* edit = editOf(form, box);
  ASSERT_NE(edit, nullptr) << box;
  ASSERT_TRUE(edit->isEnabled()) << box << ": the user could not type into it";
  // The tab that holds the box comes to the front, as the user would bring it.
  for (QWidget* w = edit; w && w != &form; w = w->parentWidget())
    if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
      if (tabs->indexOf(w) >= 0) tabs->setCurrentWidget(w);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  if (!text.empty()) QTest::keyClicks(edit, QString::fromStdString(text));
}

class TypedFieldsTest : public DeskTest {
 protected:
  TypedFieldsTest() {
    corv::test::qtApp();
    app_.settings = std::make_shared<cSettings>();
    ini_ = (temp / "corvdesk.ini").string();
    fs::create_directories(temp / "tmp");
    resetSettings();
    installProject(std::make_shared<cPTObject>());
  }

  cSettings& s() { return *app_.settings; }
  cPTObject& project() { return *app_.project; }

  void resetSettings() {
    s().setDefaults();
    s().m_inifile = ini_;
    s().temporaryDirectory = (temp / "tmp").string();
    ASSERT_TRUE(s().saveToDisk());
  }
  std::string savedSettings() {
    EXPECT_TRUE(s().saveToDisk());
    return readFile(ini_);
  }
  void rereadSettings() {
    cSettings read;
    read.setDefaults();
    read.m_inifile = ini_;
    read.readFromDisk();
    s() = read;
  }

  // Drives one form through its whole table; the number of cells run.
  int drive(const Form& form, std::mt19937& rng);

  std::string ini_;
};

int TypedFieldsTest::drive(const Form& form, std::mt19937& rng) {
  int cells = 0;
  // Every editable box of the form is in the table.
  {
    const std::unique_ptr<QDialog> dialog = form.open();
    std::set<std::string> known;
    for (const Field& f : form.fields) known.insert(f.box);
    EXPECT_EQ(editableBoxes(*dialog), known) << form.name << ": a box the table does not know, or one it lost";
  }
  for (const Field& f : form.fields) {
    form.reset();
    // What the box saves before anything is typed: the setting's default.
    const std::string initial = f.text ? f.text() : std::string();
    std::vector<Typed> cases;
    const bool numeric = f.kind == Kind::Whole || f.kind == Kind::Single || f.kind == Kind::Double;
    if (numeric || f.kind == Kind::Item) {
      cases = garbage(f);
      for (Typed& t : randomCases(f, rng)) cases.push_back(t);
    } else {
      for (const char* t : {"abc", "", " ", "3abc", " x y "}) cases.push_back({t, false, 0, {}, "text"});
      cases.push_back({f.control, false, 0, {}, "control"});
    }
    const auto openForm = [&] {
      std::unique_ptr<QDialog> opened = form.open();
      opened->show();
      if (f.prepare) f.prepare(*opened);
      return opened;
    };
    std::unique_ptr<QDialog> dialog = openForm();
    for (const Typed& c : cases) {
      ++cells;
      SCOPED_TRACE(form.name + " / " + f.box + " / " + quoted(c.text) + " (" + c.what + ")");
      // What the box must do with the text.
      bool taken = false;
      switch (f.kind) {
        case Kind::Whole:
        case Kind::Single:
        case Kind::Double: taken = isBlank(c.text) ? f.optional : c.value && within(f, c.number); break;
        case Kind::Item: taken = c.value; break;
        case Kind::Folder: taken = !isBlank(c.text) && fs::is_directory(c.text); break;
        case Kind::Required: taken = !isBlank(c.text); break;
        default: taken = true; break;
      }
      const std::string before = form.saved();
      dialogs->calls.clear();
      typeInto(*dialog, f.box, c.text);
      QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromStdString(form.okButton)), Qt::LeftButton);
      const std::vector<std::string> said = dialogs->texts("messageBox");
      if (!taken) {
        // Refused naming the box; nothing saved changes; the box keeps the text.
        if (said.size() != 1u) {
          ADD_FAILURE() << "not refused: " << said.size() << " messages; saved "
                        << (f.number ? std::to_string(f.number()) : f.text());
          form.reset();
          dialog = openForm();
          continue;
        }
        const std::string& message = said.front();
        if (f.kind == Kind::Folder) {
          EXPECT_EQ(message.rfind("Temporary directory does not appear to be set correctly.", 0), 0u) << message;
        } else if (message.find(" must be below ") != std::string::npos) {
          // Two boxes that must keep their order, named together.
          EXPECT_NE(lower(message).find(lower(f.name.substr(4))), std::string::npos) << message;
        } else {
          EXPECT_EQ(message.rfind(f.name + " must ", 0), 0u) << message;
          if (f.kind != Kind::Required) {
            EXPECT_NE(message.find("not " + quoted(c.text)), std::string::npos) << message;
          }
        }
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(editOf(*dialog, f.box)->text().toStdString(), c.text);
        EXPECT_EQ(form.saved(), before) << "a refused value changed what is saved";
        continue;
      }
      EXPECT_TRUE(said.empty()) << "refused: " << (said.empty() ? "" : said.front());
      if (!said.empty()) continue;
      EXPECT_NE(dialog->isVisible(), form.closesOnOk);
      // Saved and read back as a restart reads it; the form opened again shows it.
      form.saved();
      form.reread();
      dialog = openForm();
      const QString shown = editOf(*dialog, f.box)->text();
      const bool storedEmpty = f.kind == Kind::Trimmed ? isBlank(c.text) : c.text.empty();
      if (storedEmpty && form.emptyTextReadsDefault && (f.kind == Kind::Text || f.kind == Kind::Trimmed)) {
        // Empty, or (where the file keeps the default for an empty key) the default.
        EXPECT_TRUE(f.text().empty() || f.text() == initial) << f.text();
        EXPECT_EQ(shown.toStdString(), f.text());
        continue;
      }
      switch (f.kind) {
        case Kind::Whole:
        case Kind::Single:
        case Kind::Double: {
          if (isBlank(c.text)) {
            EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
            break;
          }
          double value = 0;
          EXPECT_TRUE(shownNumber(shown, value)) << shown.toStdString();
          const double kept = f.number();
          if (f.kind == Kind::Single) {
            EXPECT_EQ(static_cast<float>(kept), static_cast<float>(c.number)) << "saved";
            EXPECT_EQ(static_cast<float>(value), static_cast<float>(c.number)) << "shown " << shown.toStdString();
          } else {
            EXPECT_EQ(kept, c.number) << "saved";
            EXPECT_NEAR(value, c.number, std::fabs(c.number) * 1e-14) << "shown " << shown.toStdString();
          }
          break;
        }
        case Kind::Item:
          EXPECT_EQ(shown.toStdString(), c.item);
          EXPECT_EQ(std::to_string(static_cast<long long>(f.number())) + (c.item.back() == '%' ? "%" : ""), c.item);
          break;
        case Kind::Location:
          if (isBlank(c.text)) {
            // An emptied location takes the setting's default, shown so.
            EXPECT_EQ(f.text(), initial);
            EXPECT_EQ(shown.toStdString(), initial);
          } else {
            EXPECT_EQ(f.text(), c.text);
            EXPECT_EQ(shown.toStdString(), c.text);
          }
          break;
        case Kind::Trimmed: {
          const std::string trimmed = QString::fromStdString(c.text).trimmed().toStdString();
          EXPECT_EQ(f.text(), trimmed);
          EXPECT_EQ(shown.toStdString(), trimmed);
          break;
        }
        default:
          EXPECT_EQ(f.text(), c.text);
          EXPECT_EQ(shown.toStdString(), c.text);
          break;
      }
    }
  }
  return cells;
}

TEST_F(TypedFieldsTest, EveryBoxOfTheConfigurationFormsIsReadWholeOrRefused) {
  std::mt19937 rng(97);
  const auto settingsForm = [this](std::string name, std::function<std::unique_ptr<QDialog>()> open,
                                   std::string ok, std::vector<Field> fields) {
    Form f;
    f.name = std::move(name);
    f.open = std::move(open);
    f.okButton = std::move(ok);
    f.reset = [this] { resetSettings(); };
    f.saved = [this] { return savedSettings(); };
    f.reread = [this] { rereadSettings(); };
    f.emptyTextReadsDefault = true;
    f.fields = std::move(fields);
    return f;
  };
  const auto whole = [](std::string box, std::string name, double lo, double hi, std::string control,
                        std::function<double()> number) {
    return Field{box, name, Kind::Whole, lo, hi, false, control, number, {}, {}};
  };
  const auto single = [](std::string box, std::string name, double lo, double hi, std::string control,
                         std::function<double()> number) {
    return Field{box, name, Kind::Single, lo, hi, false, control, number, {}, {}};
  };
  const auto real = [](std::string box, std::string name, double lo, double hi, std::string control,
                       std::function<double()> number) {
    return Field{box, name, Kind::Double, lo, hi, false, control, number, {}, {}};
  };
  const auto text = [](std::string box, Kind kind, std::string control, std::function<std::string()> saved,
                       std::string name = {}) {
    return Field{box, name, kind, 0, 0, false, control, {}, saved, {}};
  };
  const auto item = [](std::string box, std::string name, std::vector<std::string> items, std::string control,
                       std::function<double()> number) {
    return Field{box, name, Kind::Item, 0, 0, false, control, number, {}, items};
  };
  // The smallest single above 0: "above 0" for a box kept as a single.
  const double singleAbove0 = std::nextafter(0.0f, 1.0f);
  cSettings& st = s();

  std::vector<Form> forms;
  forms.push_back(settingsForm(
      "Optimizer Configuration", [] { return std::make_unique<frmOptimizerConfig>(); }, "cmdAction0",
      {
          real("txtStrategyTolerance0", "The strategy 1 tolerance", 0, 1, "0.02", [&] { return st.optimizerFTol1; }),
          real("txtStrategyTolerance1", "The strategy 2 tolerance", 0, 1, "0.001", [&] { return st.optimizerFTol2; }),
          whole("txtMaxFev", "The maximum number of evaluations", 0, kInt32Max, "500",
                [&] { return st.optimizerMaxFev; }),
          whole("txtOptimizerPause", "The pause after completion (seconds)", 0, 30, "12",
                [&] { return st.optimizerPause; }),
          real("txtOptimizerScaleFactor0", "The CYaw, CPitch scale factor", 0.01, kSingleMax, "20",
               [&] { return st.optimizerCameraYawPitchScaleFactor; }),
          real("txtOptimizerScaleFactor1", "The CX, CY, CZ scale factor", 0.01, kSingleMax, "50",
               [&] { return st.optimizerCameraXYZScaleFactor; }),
          real("txtOptimizerScaleFactor2", "The lens a,b,c scale factor", 0.01, kSingleMax, "2.5",
               [&] { return st.optimizerLensabcScaleFactor; }),
          real("txtOptimizerScaleFactor3", "The lens FOV scale factor", 0.01, kSingleMax, "0.5",
               [&] { return st.optimizerLensFOVScaleFactor; }),
          whole("txtPhotometricEvalPoints", "The number of data points to collect", 16, 8192, "400",
                [&] { return st.photometricOptimizerEvaluatePointsPerImage; }),
          whole("txtPhotometricKeepPoints", "The number of data points to analyze", 16, 512, "64",
                [&] { return st.photometricOptimizerMaxPointsPerImage; }),
          whole("txtPhotometricDownsampleInterations", "The number of downsample iterations", 0, 8, "3",
                [&] { return st.photometricDownsampleIterations; }),
          // Above the underexposure threshold (5), below which nothing lies between them.
          whole("txtPhotometricOverexposureThreshold", "The overexposure threshold", 0, 255, "240",
                [&] { return st.photometricOverexposureThreshold; }),
          whole("txtPhotometricUnderexposureThreshold", "The underexposure threshold", 0, 249, "10",
                [&] { return st.photometricUnderexposureThreshold; }),
          whole("txtPhotometricRegionCount", "The region count", 1, 144, "24", [&] { return st.photometricRegionCount; }),
      }));
  // The overexposure threshold must stay above the underexposure one (5).
  forms.back().fields[11].lowest = 6;

  // GREYCstoration: an empty box leaves its option out.
  Form greyc = settingsForm(
      "GREYCStoration Configuration", [this] { return std::make_unique<frmNoisePreviewer>(s()); }, "cmdAction_0",
      {
          single("txtParam_0", "The alpha box", 0, kSingleMax, "1.2", [&] { return st.greyc_alpha; }),
          single("txtParam_1", "The sigma box", 0, kSingleMax, "0.7", [&] { return st.greyc_sigma; }),
          single("txtParam_2", "The \"p\" box", 0, kSingleMax, "0.6", [&] { return st.greyc_p; }),
          single("txtParam_3", "The \"a\" box", 0, 1, "0.3", [&] { return st.greyc_a; }),
          whole("txtParam_4", "The iter box", 0, kInt32Max, "2", [&] { return st.greyc_iter; }),
          single("txtParam_5", "The dt box", 0, kSingleMax, "40", [&] { return st.greyc_dt; }),
          text("txtParam_6", Kind::Text, "/opt/greyc/greycstoration", [&] { return st.greyc_location; }),
      });
  for (Field& f : greyc.fields) f.optional = true;
  forms.push_back(greyc);

  const auto pref = [this] { return std::make_unique<formPreferences>(s()); };
  forms.push_back(settingsForm(
      "Preferences", pref, "cmdAction_0",
      {
          text("txtHelperPrograms_2", Kind::Required, "/opt/corvanta/corvweave",
               [&] { return st.PTOptimizerLocation; }, "The optimizer location"),
          text("txtHelperPrograms_0", Kind::Required, "/opt/corvanta/corvweave", [&] { return st.PTStitcherLocation; },
               "The stitcher location"),
          [&] {
            // The viewer's box, with an outside viewer chosen instead of the system's default.
            Field viewer = text("txtHelperPrograms_1", Kind::Text, "eog", [&] { return st.previewViewer; });
            viewer.prepare = [](QDialog& d) {
              QTest::mouseClick(d.findChild<QAbstractButton*>("optPreviewViewer_1"), Qt::LeftButton);
              if (auto* box = d.findChild<QAbstractButton*>("chkUseSystemDefaultViewer"); box->isChecked())
                QTest::mouseClick(box, Qt::LeftButton);
            };
            return viewer;
          }(),
          text("txtHelperPrograms_3", Kind::Folder, (temp / "tmp").string(), [&] { return st.temporaryDirectory; }),
          text("txtHelperPrograms_4", Kind::Required, "Other_Script.txt", [&] { return st.tempScriptName; },
               "The Temporary Script Name"),
          item("comboMarker_0", "The marker radius", markerSizeItems(), "7", [&] { return st.drawWidth; }),
          item("comboMarker_1", "The marker width", markerSizeItems(), "9", [&] { return st.radius; }),
          item("comboMarker_2", "The marker font size", fontSizeItems(), "12",
               [&] { return st.controlPointFontSize; }),
          whole("txtPaddingFactor", "The Auto Size parameters FOV adjustment factor (percent)", 50, 200, "120",
                [&] { return std::round(st.autoSizePaddingFactor * 100.0); }),
          whole("txtPaddingFactor2", "The Auto Size parameters width/height adjustment factor (percent)", 50, 200,
                "80", [&] { return std::round(st.autoSizePaddingFactor2 * 100.0); }),
          whole("txtScrollAmount", "The viewer scroll speed", 1, 200, "150", [&] { return st.scrollAmount; }),
          whole("txtControlPointFrequency", "The spacing of control points created from lines (pixels)", 5, 1000,
                "40", [&] { return st.controlPointFrequency; }),
          item("comboPreviewScale", "The preview panorama size", previewScaleItems(), "35%",
               [&] { return st.previewPercent; }),
          text("txtAutoOptimizerString", Kind::Trimmed, "opyaw, opyaw_oppitch",
               [&] { return st.autoOptimizerInstructions; }),
          single("txtFocalLengthMultiplier", "The focal length multiplier", 0.001, kSingleMax, "1.6",
                 [&] { return st.focalLengthMultiplier; }),
          text("txtMLine", Kind::Text, "g1", [&] { return st.m_line_extra_parameters; }),
          single("txtMagnifierRatio", "The image viewer magnification size ratio increment", 0.01, 0.99, "0.25",
                 [&] { return st.viewerMagnificationFactor; }),
          single("txtAutoCreateFOV_0", "The Auto-Create focal length", singleAbove0, kSingleMax, "24",
                 [&] { return st.autoCreateDefaultFocalLength; }),
          single("txtAutoCreateFOV_1", "The Auto-Create focal length multiplier", 0.001, kSingleMax, "1.5",
                 [&] { return st.autoCreateDefaultMultiplier; }),
          whole("txtAutoCreateCPCount_0",
                "The number of points per image pair to retrieve from the control point finder", 0, kInt32Max, "30",
                [&] { return st.autoCreateAutopanoKeyCount; }),
          whole("txtAutoCreateCPCount_1", "The number of control points to keep for the 1st optimization", 1, 32767,
                "12", [&] { return st.autoCreateFirstThinCount; }),
          whole("txtAutoCreateCPCount_2", "The number of control points to keep for the 2nd optimization", 1, 32767,
                "6", [&] { return st.autoCreateSecondThinCount; }),
          whole("txtAutoCreateCPCount_4", "The number of control points to keep for the 3rd optimization", 1, 32767,
                "4", [&] { return st.autoCreateThirdThinCount; }),
          single("txtAutoCreateCPCount_3", "The median distance factor for removing control points", singleAbove0,
                 kSingleMax, "2", [&] { return st.autoCreateSecondThinMedianRatio; }),
          single("txtAutoCreateFailThreshold", "The ACPD threshold", 0, kSingleMax, "7.5",
                 [&] { return st.autoCreateFailThresholdAmount; }),
          text("txtGPSDataDirectory", Kind::Text, "{project_dir}/gps", [&] { return st.gps_custom_directory; }),
          text("txtGPSFileExtension", Kind::Required, "log", [&] { return st.gps_file_extension; },
               "The GPX file extension"),
          whole("txtGPSTimeIgnoreThreshold", "The number of seconds away from the image time to ignore data points",
                0, kInt32Max, "120", [&] { return st.gps_time_ignore_threshold; }),
          whole("txtEXIFUTCTimeOffset", "The EXIF/UTC offset (seconds)", kInt32Min, kInt32Max, "-3600",
                [&] { return st.gps_exif_utc_time_offset; }),
          whole("txtLocalUTCTimeOffset", "The Local/UTC offset (seconds)", kInt32Min, kInt32Max, "7200",
                [&] { return st.gps_local_utc_time_offset; }),
          text("cmbGPSMapUrls", Kind::Text, "https://example.org/?%lat%,%lon%", [&] { return st.gps_map_url; }),
      }));

  // The blending dialog with its sub-region count (shown where corvloop is).
  corv::test::writeFile(temp / "corvloop", "");
  const std::string folder = temp.path().string();
  forms.push_back(settingsForm(
      "Blending Program Configuration",
      [this, folder] { return std::make_unique<frmBlendingProgramConfig>(s(), folder); }, "cmdAction_0",
      {
          text("txtLocation_0", Kind::Location, "/opt/enblend/enblend", [&] { return st.enblendLocation; }),
          text("txtArgs_0", Kind::Text, "-a -v", [&] { return st.enblend_arguments; }),
          text("txtLocation_1", Kind::Location, "", [&] { return st.smartblendLocation; }),
          text("txtArgs_1", Kind::Text, "-t 4", [&] { return st.smartblend_arguments; }),
          whole("txtArgs_3", "The number of images above which sub-region blending is performed", 2, kInt32Max, "30",
                [&] { return st.smartblend_iterator_image_count; }),
          text("txtLocation_2", Kind::Location, "", [&] { return st.multiblendLocation; }),
          text("txtArgs_2", Kind::Text, "--quiet", [&] { return st.multiblend_arguments; }),
      }));

  // The dialogs of the outside programs' locations and arguments.
  forms.push_back(settingsForm(
      "Stacking Program Configuration", [this] { return std::make_unique<frmStackingProgramConfig>(s()); },
      "cmdAction_0",
      {
          text("txtLocation_0", Kind::Location, "/opt/enfuse/enfuse", [&] { return st.enfuseLocation; }),
          text("txtArgs_0", Kind::Text, "--compression=LZW", [&] { return st.enfuse_arguments; }),
          text("txtLocation_1", Kind::Location, "/opt/combinezm", [&] { return st.combinezLocation; }),
          text("txtArgs_1", Kind::Text, "-q", [&] { return st.combinez_arguments; }),
          text("txtArgs_2", Kind::Text, "-p 1", [&] { return st.meldara_arguments; }),
      }));
  forms.push_back(settingsForm(
      "Pre-Process Configuration", [this] { return std::make_unique<formPreProcessConfig>(s()); }, "cmdAction_0",
      {
          text("txtNeatImageLocation", Kind::Location, "/opt/neatimage", [&] { return st.neatImageLocation; }),
          text("txtNeatImageProfileLocation", Kind::Text, "/opt/profiles/a.dnp",
               [&] { return st.neatImageProfileLocation; }),
          text("txtNeatImageFilterPresetLocation", Kind::Text, "/opt/presets/a.nfp",
               [&] { return st.neatImageFilterPresetLocation; }),
      }));
  forms.push_back(settingsForm(
      "Control Point Helper Program Configuration",
      [this] { return std::make_unique<frmAutopanoConfiguration>(s()); }, "cmdControls_0",
      {
          text("txtAutopano_0", Kind::Location, "/opt/autopano", [&] { return st.autopanoLocation; }),
          text("txtAutopano_2", Kind::Text, "/size:800", [&] { return st.autopano_arguments_103; }),
          text("txtAutopano_4", Kind::Location, "/opt/cpfind", [&] { return st.CPFindLocation; }),
          text("txtAutopano_6", Kind::Text, "--multirow", [&] { return st.CPFindArguments; }),
          text("txtAutopano_7", Kind::Location, "/opt/panomatic", [&] { return st.panomaticLocation; }),
          text("txtAutopano_8", Kind::Text, "-n 4", [&] { return st.panomaticArguments; }),
          text("txtAutopano_1", Kind::Location, "/opt/qrvpicker", [&] { return st.QRVPickerLocation; }),
          text("txtAutopano_9", Kind::Text, "-k 10", [&] { return st.QRVPickerArguments; }),
      }));

  // The finders' batch sizes: what OK keeps is the dialog's answer.
  auto batch = std::make_shared<FinderBatchOptions>();
  Form finder;
  finder.name = "Autopano Batch Options";
  finder.okButton = "cmdAction_0";
  finder.open = [batch] {
    auto dialog = std::make_unique<frmAutopanoBatch>();
    dialog->options().imagesPerBatch = batch->imagesPerBatch;
    dialog->options().repeatPerBatch = batch->repeatPerBatch;
    dialog->populateFromSettings();
    auto* raw = dialog.get();
    QObject::connect(raw, &QDialog::accepted, raw, [raw, batch] {
      batch->imagesPerBatch = raw->options().imagesPerBatch;
      batch->repeatPerBatch = raw->options().repeatPerBatch;
    });
    return dialog;
  };
  finder.reset = [batch] { *batch = FinderBatchOptions{}; batch->repeatPerBatch = 1; };
  finder.saved = [batch] { return std::to_string(batch->imagesPerBatch) + " " + std::to_string(batch->repeatPerBatch); };
  finder.reread = [] {};
  finder.fields = {
      whole("txtAutopanoImagesPerBatch", "The number of images to be used for each execution of Autopano", 2,
            kInt32Max, "12", [batch] { return batch->imagesPerBatch; }),
      whole("txtAutopanoRepeatPerBatch", "The number of images to be repeated for each execution of Autopano", 0, 49,
            "6", [batch] { return batch->repeatPerBatch; }),
  };
  forms.push_back(finder);

  // The photometric dialog: "Update this image" takes the boxes into the
  // project, which is then saved and opened again.
  const std::string projectPath = (temp / "photometric.pts").string();
  const auto addImages = [this] {
    for (int k = 1; k <= 2; ++k) {
      auto fd = std::make_shared<cFileData>();
      fd->name = (temp / ("DSC_000" + std::to_string(k) + ".jpg")).string();
      fd->width = 480, fd->height = 360, fd->lens_FOV = 50, fd->yaw = static_cast<float>(k * 30 - 45);
      project().addFileData(fd);
    }
  };
  Form photometric;
  photometric.name = "Exposure, whitebalance and vignetting adjustment";
  photometric.okButton = "cmdAction_4";
  photometric.closesOnOk = false;
  photometric.open = [] { return std::make_unique<frmPhotometricSimple>(); };
  photometric.reset = [this, addImages] {
    installProject(std::make_shared<cPTObject>());
    addImages();
  };
  photometric.saved = [this] { return project().createProjectFile(); };
  photometric.reread = [this, projectPath] {
    corv::test::writeFile(projectPath, project().createProjectFile() + "\r\n");
    auto reopened = std::make_shared<cPTObject>();
    installProject(reopened);
    ASSERT_TRUE(reopened->populateFromProjectFile(projectPath, true, true));
  };
  const char* names[8] = {"The exposure",           "The white balance (red)",
                          "The white balance (blue)", "The vignetting (t)",
                          "The vignetting (U)",     "The vignetting (v)",
                          "The vignetting centre offset (p)", "The vignetting centre offset (Q)"};
  double cPhotometricParams::*members[8] = {&cPhotometricParams::x, &cPhotometricParams::y, &cPhotometricParams::z,
                                            &cPhotometricParams::t, &cPhotometricParams::U, &cPhotometricParams::v,
                                            &cPhotometricParams::p, &cPhotometricParams::Q};
  for (int k = 0; k < 8; ++k)
    photometric.fields.push_back(single("txtPhotometric_" + std::to_string(k), names[k], -kSingleMax, kSingleMax,
                                        k < 3 ? "-1.25" : "0.125", [this, member = members[k]] {
                                          return project().colImageFiles.item(1)->photometric.*member;
                                        }));
  forms.push_back(photometric);

  int cells = 0;
  for (const Form& form : forms) cells += drive(form, rng);
  std::printf("%d cells in %zu forms\n", cells, forms.size());
  EXPECT_GT(cells, 800);
}

}  // namespace
}  // namespace corv::desk::test
