// Reading and writing the settings file "corvdesk.ini" (cSettings::readFromDisk
// and cSettings::saveToDisk), driven by the table of settingsfields.inc.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "desk/services/cFileChecker.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/settingsmodule.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"
#include "platform/ini.h"

namespace corv::desk {
namespace {

using Section = cSettings::Section;
using Kind = cSettings::Kind;
using Rule = cSettings::Rule;
using FieldInfo = cSettings::FieldInfo;

// ---- Conversions of the profile values ------------------------------------------

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number a whole text holds, as the platform's numeric conversion reads it
// (blanks around it, "." or "," before the decimals, an exponent, &H and &O
// forms); error 13 when the text is anything else.
double wholeNumber(const std::string& text) {
  const std::string t = trimSpacesAndTabs(text);
  if (t.empty()) throw VbError(vberr::TypeMismatch);
  std::size_t i = 0;
  if (t.size() > 2 && t[0] == '&' && (t[1] == 'H' || t[1] == 'h' || t[1] == 'O' || t[1] == 'o')) {
    const bool hex = t[1] == 'H' || t[1] == 'h';
    for (i = 2; i < t.size(); ++i) {
      const char c = t[i];
      const bool ok = hex ? (isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) : (c >= '0' && c <= '7');
      if (!ok) throw VbError(vberr::TypeMismatch);
    }
    return vbVal(t);
  }
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && isDigit(t[i])) ++i, ++digits;
  if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
    ++i;
    while (i < t.size() && isDigit(t[i])) ++i, ++digits;
  }
  if (digits == 0) throw VbError(vberr::TypeMismatch);
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < t.size() && isDigit(t[i])) ++i, ++expDigits;
    if (expDigits == 0) throw VbError(vberr::TypeMismatch);
  }
  if (i != t.size()) throw VbError(vberr::TypeMismatch);
  return mCDbl(t);
}

std::int16_t toInt16(const std::string& text) { return vbCInt(wholeNumber(text)); }
std::int32_t toInt32(const std::string& text) { return vbCLng(wholeNumber(text)); }

bool toBool(const std::string& text) {
  const std::string t = trimSpacesAndTabs(text);
  if (equalsNoCase(t, "True")) return true;
  if (equalsNoCase(t, "False")) return false;
  return wholeNumber(t) != 0;
}

std::string boolText(bool value) { return value ? "True" : "False"; }

// The batch queue's keys, numbered from 1 in list order.
void setBatchQueueKeys(platform::IniFile& ini, const char* section,
                       const KeyedCollection<std::shared_ptr<cBatchProjectInfo>>& queue,
                       const std::vector<cBatchProjectInfo>& madeRecords) {
  std::size_t n = 0;
  for (const auto& entry : queue) {
    const std::string prefix = "BatchProject_" + std::to_string(++n);
    ini.set(section, prefix + "_ScriptName", entry->scriptName);
    ini.set(section, prefix + "_OutputName", entry->outputName);
    ini.set(section, prefix + "_Status", entry->status);
    ini.set(section, prefix + "_Use", boolText(entry->use));
    std::size_t k = 0;
    for (const MadeFile& file : entry->made) ini.set(section, prefix + "_Made_" + std::to_string(++k), madeFileText(file));
    k = 0;
    for (const MadeFile& file : entry->givenUp)
      ini.set(section, prefix + "_GivenUp_" + std::to_string(++k), madeFileText(file));
  }
  n = 0;
  for (const cBatchProjectInfo& record : madeRecords) {
    if (record.made.empty()) continue;
    const std::string prefix = "BatchMade_" + std::to_string(++n);
    ini.set(section, prefix + "_ScriptName", record.scriptName);
    ini.set(section, prefix + "_OutputName", record.outputName);
    std::size_t k = 0;
    for (const MadeFile& file : record.made) ini.set(section, prefix + "_Made_" + std::to_string(++k), madeFileText(file));
  }
}

// ---- The project's values of the section LastUsed -----------------------------------

struct ProjectValueKey {
  const char* key;
  Kind kind;
  bool read16;  // a 32-bit value read with the 16-bit conversion
  LastUsedValue which;
};

const ProjectValueKey kProjectValues[] = {
    {"LastUsed_FOV", Kind::Single, false, LastUsedValue::FOV},
    {"LastUsed_LensType", Kind::Int16, false, LastUsedValue::LensType},
    {"LastUsed_a", Kind::Single, false, LastUsedValue::a},
    {"LastUsed_b", Kind::Single, false, LastUsedValue::b},
    {"LastUsed_c", Kind::Single, false, LastUsedValue::c},
    {"LastUsed_d", Kind::Single, false, LastUsedValue::d},
    {"LastUsed_e", Kind::Single, false, LastUsedValue::e},
    {"LastUsed_g", Kind::Single, false, LastUsedValue::g},
    {"LastUsed_t", Kind::Single, false, LastUsedValue::t},
    {"LastUsed_OutputProjection", Kind::Int32, true, LastUsedValue::OutputProjection},
    {"LastUsed_FileFormat", Kind::Int16, false, LastUsedValue::FileFormat},
    {"LastUsed_InterpolatorQuality", Kind::Int16, false, LastUsedValue::InterpolatorQuality},
    {"LastUsed_FocalLengthMultiplier", Kind::Single, false, LastUsedValue::FocalLengthMultiplier},
};

double readNumber(Kind kind, bool read16, const std::string& text) {
  switch (kind) {
    case Kind::Single: return mcSng(text);
    case Kind::Double: return mCDbl(text);
    case Kind::Int32: return read16 ? toInt16(text) : toInt32(text);
    default: return toInt16(text);
  }
}

std::string numberText(Kind kind, double value) {
  switch (kind) {
    case Kind::Single: return vbTextSingle(static_cast<float>(value));
    case Kind::Double: return vbText(value);
    default: return std::to_string(static_cast<long long>(value));
  }
}

// ---- Fields through the table --------------------------------------------------------

void assignField(cSettings& s, const FieldInfo& f, const std::string& text) {
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(s.*member)>;
        if constexpr (std::is_same_v<T, std::string>) s.*member = text;
        else if constexpr (std::is_same_v<T, bool>) s.*member = toBool(text);
        else if constexpr (std::is_same_v<T, float>) s.*member = mcSng(text);
        else if constexpr (std::is_same_v<T, double>) s.*member = mCDbl(text);
        else if constexpr (std::is_same_v<T, std::int16_t>) s.*member = toInt16(text);
        else s.*member = f.rule == Rule::Read16 ? toInt16(text) : toInt32(text);
      },
      f.field);
}

std::string fieldText(const cSettings& s, const FieldInfo& f) {
  return std::visit(
      [&](auto member) -> std::string {
        using T = std::remove_cvref_t<decltype(s.*member)>;
        if constexpr (std::is_same_v<T, std::string>) return s.*member;
        else if constexpr (std::is_same_v<T, bool>) return boolText(s.*member);
        else if constexpr (std::is_same_v<T, float>) return vbTextSingle(s.*member);
        else if constexpr (std::is_same_v<T, double>) return vbText(s.*member);
        else return std::to_string(s.*member);
      },
      f.field);
}

const FieldInfo& fieldNamed(const char* key) {
  for (const FieldInfo& f : cSettings::fields())
    if (std::strcmp(f.key, key) == 0) return f;
  throw VbError(vberr::InvalidCall);
}

// ---- Reading ------------------------------------------------------------------------------

class SettingsReader {
 public:
  SettingsReader(cSettings& s, const platform::IniFile& ini) : s_(s), ini_(ini) {}

  void run() {
    for (Section section : {Section::General, Section::Advanced, Section::Plugins, Section::LastUsed, Section::Misc,
                            Section::AutoCreate, Section::GPS, Section::projection, Section::optimizer}) {
      for (const cSettings::LayoutItem* item : readingOrder(section)) {
        if (item->field) readField(*item->field);
        else if (item->mark == cSettings::Mark::Lists) readLists();
        else if (item->mark == cSettings::Mark::ProjectValues) readProjectValues();
        if (aborted_) return;
      }
    }
    // The m-line writer adds its own "f0"; a hand-made one would come twice.
    try {
      s_.m_line_extra_parameters = removeOccurrences(s_.m_line_extra_parameters, "f0", 10);
    } catch (const std::exception&) {
    }
  }

 private:
  // The file's order, except: projection reads its four formulas first and the
  // equidistant latitude before the equal-area one.
  static std::vector<const cSettings::LayoutItem*> readingOrder(Section section) {
    std::vector<const cSettings::LayoutItem*> items;
    for (const cSettings::LayoutItem& item : cSettings::layout())
      if (item.section == section) items.push_back(&item);
    if (section == Section::projection) {
      auto isFormula = [](const cSettings::LayoutItem* i) {
        return i->field && std::strncmp(i->field->key, "projectionUserDefined", 21) == 0;
      };
      std::stable_partition(items.begin(), items.end(), isFormula);
      auto at = [&](const char* key) {
        return std::find_if(items.begin(), items.end(),
                            [&](const cSettings::LayoutItem* i) { return i->field && std::strcmp(i->field->key, key) == 0; });
      };
      std::iter_swap(at("projectionCylindricalEqualAreaStandardLatitude"),
                     at("projectionCylindricalEquidistantStandardLatitude"));
    }
    return items;
  }

  std::string value(Section section, const std::string& key) const {
    return getIniValue(cSettings::sectionName(section), key, ini_);
  }

  // Runs one statement; an error asks whether to go on with the next one.
  void step(const std::function<void()>& statement) {
    if (aborted_) return;
    try {
      statement();
    } catch (const VbError& e) {
      ask(e);
    } catch (const std::exception& e) {
      ask(toVbError(e));
    }
  }

  void ask(const VbError& e) {
    const int answer = app().dialogs().messageBox(
        "Error reading settings: \r\n" + e.description() + "\r\nContinue trying to read settings?",
        vb::YesNo | vb::Question, "Error");
    if (answer == vb::No) aborted_ = true;
  }

  void readField(const FieldInfo& f) {
    switch (f.rule) {
      case Rule::NotStored: return;
      case Rule::GpsOffset:
        if (!gpsDone_) readGpsOffsets();
        return;
      case Rule::PresenceTest:
        step([&] {
          if (iniKeyExists(f.key, "Plugins", ini_)) assignField(s_, f, value(f.section, f.key));
        });
        return;
      case Rule::ProjectCommandLine:
        step([&] {
          const std::string v = value(f.section, f.key);
          if (v.empty()) return;
          s_.lastUsedProject().setPostProcessCmdLine(v);
          assignField(s_, f, v);
        });
        return;
      default: break;
    }
    step([&] {
      const std::string v = value(f.section, f.key);
      if (!v.empty()) assignField(s_, f, v);
    });
    if (f.rule == Rule::ClampThreadPriority)
      step([&] {
        if (s_.threadPriority != 32 && s_.threadPriority != 64) s_.threadPriority = 64;
      });
    if (f.rule == Rule::ClampPreviewPercent)
      step([&] {
        if (s_.previewPercent < 5) s_.previewPercent = 20;
      });
    // The radius of the micro-positioning search: the search time grows with
    // its square, and a negative one is no search at all.
    if (f.rule == Rule::ClampSearchRadius)
      step([&] {
        s_.repositionControlPointRadius = std::clamp<std::int16_t>(s_.repositionControlPointRadius, 1, 25);
      });
  }

  // The older "gps_time_offset", then the newer key, set the camera's offset;
  // the local offset is taken from the camera's when the file has none.
  void readGpsOffsets() {
    gpsDone_ = true;
    const FieldInfo& exif = fieldNamed("gps_exif_utc_time_offset");
    step([&] {
      const std::string v = value(Section::GPS, "gps_time_offset");
      if (!v.empty()) assignField(s_, exif, v);
    });
    step([&] {
      const std::string v = value(Section::GPS, exif.key);
      if (!v.empty()) assignField(s_, exif, v);
    });
    step([&] {
      const std::string v = value(Section::GPS, "gps_local_utc_time_offset");
      if (!v.empty()) assignField(s_, fieldNamed("gps_local_utc_time_offset"), v);
      else s_.gps_local_utc_time_offset = s_.gps_exif_utc_time_offset;
    });
  }

  void readLists() {
    // The list is bounded by the maximum the file names, or the current one.
    long bound = s_.maxRecentlyUsedProjects;
    try {
      const std::string v = value(Section::Advanced, "MaxRecentlyUsedProjects");
      if (!v.empty()) bound = std::max<long>(bound, toInt16(v));
    } catch (const std::exception&) {
    }
    step([&] {
      for (long i = 1; i <= bound; ++i) {
        const std::string v = value(Section::General, "RecentlyUsed_" + std::to_string(i));
        if (v.empty()) break;
        s_.colRecentlyUsedProjects.push_back(v);
      }
    });
    for (long n = 1; !aborted_; ++n) {
      const std::string prefix = "BatchProject_" + std::to_string(n);
      auto entry = std::make_shared<cBatchProjectInfo>();
      const std::string script = value(Section::General, prefix + "_ScriptName");
      if (script.empty()) break;
      entry->scriptName = script;
      const std::string output = value(Section::General, prefix + "_OutputName");
      if (output.empty()) break;
      entry->outputName = output;
      const std::string status = value(Section::General, prefix + "_Status");
      if (!status.empty()) entry->status = status;
      step([&] {
        const std::string use = value(Section::General, prefix + "_Use");
        if (!use.empty()) entry->use = toBool(use);
      });
      // A record that cannot be read proves nothing: it is left out.
      for (long k = 1;; ++k) {
        const std::string made = value(Section::General, prefix + "_Made_" + std::to_string(k));
        if (made.empty()) break;
        if (std::optional<MadeFile> file = parseMadeFile(made)) entry->made.push_back(std::move(*file));
      }
      for (long k = 1;; ++k) {
        const std::string given = value(Section::General, prefix + "_GivenUp_" + std::to_string(k));
        if (given.empty()) break;
        if (std::optional<MadeFile> file = parseMadeFile(given)) entry->givenUp.push_back(std::move(*file));
      }
      step([&] { s_.colBatchProjects.add(entry, entry->scriptName); });
    }
    for (long n = 1; !aborted_; ++n) {
      const std::string prefix = "BatchMade_" + std::to_string(n);
      cBatchProjectInfo record;
      record.scriptName = value(Section::General, prefix + "_ScriptName");
      record.outputName = value(Section::General, prefix + "_OutputName");
      if (record.scriptName.empty() || record.outputName.empty()) break;
      for (long k = 1;; ++k) {
        const std::string made = value(Section::General, prefix + "_Made_" + std::to_string(k));
        if (made.empty()) break;
        if (std::optional<MadeFile> file = parseMadeFile(made)) record.made.push_back(std::move(*file));
      }
      if (!record.made.empty()) s_.batchMadeRecords.push_back(std::move(record));
    }
  }

  void readProjectValues() {
    ILastUsedProject& project = s_.lastUsedProject();
    for (const ProjectValueKey& k : kProjectValues) {
      step([&] {
        const std::string v = value(Section::LastUsed, k.key);
        if (!v.empty()) project.setLastUsedValue(k.which, readNumber(k.kind, k.read16, v));
      });
    }
  }

  cSettings& s_;
  const platform::IniFile& ini_;
  bool aborted_ = false;
  bool gpsDone_ = false;
};

}  // namespace

void cSettings::readFromDisk() {
  if (!cFileChecker().FileExists(m_inifile)) {
    debugOutput("Can't find " + m_inifile);
    return;
  }
  platform::IniFile ini;
  if (const int error = ini.load(m_inifile); error != 0) {
    debugOutput("Can't read " + m_inifile + ": " + std::strerror(error));
    return;
  }
  SettingsReader(*this, ini).run();
}

bool cSettings::saveToDisk() {
  platform::IniFile ini;
  for (const LayoutItem& item : layout()) {
    const char* section = sectionName(item.section);
    if (!item.field) {
      switch (item.mark) {
        case Mark::Version: ini.set(section, "Version", versionText()); break;
        case Mark::Lists: {
          std::size_t n = 0;
          for (const std::string& name : colRecentlyUsedProjects)
            ini.set(section, "RecentlyUsed_" + std::to_string(++n), name);
          setBatchQueueKeys(ini, section, colBatchProjects, batchMadeRecords);
          break;
        }
        case Mark::ProjectValues: {
          ILastUsedProject& project = lastUsedProject();
          for (const ProjectValueKey& k : kProjectValues)
            ini.set(section, k.key, numberText(k.kind, project.lastUsedValue(k.which)));
          break;
        }
      }
      continue;
    }
    const FieldInfo& f = *item.field;
    if (f.rule == Rule::NotStored) continue;
    if (f.rule == Rule::ProjectCommandLine) {
      // The project's command line; without a project, the setting itself.
      ini.set(section, f.key, lastUsedProject_ ? lastUsedProject_->postProcessCmdLine() : LastUsed_postProcessingCmdLine);
      continue;
    }
    const std::string text = fieldText(*this, f);
    if (f.rule == Rule::WriteIfNotEmpty && text.empty()) continue;
    ini.set(section, f.key, text);
  }

  if (const int error = ini.save(m_inifile); error != 0) {
    const int number = vbErrorFromErrno(error);
    const std::string message = "Error saving settings: \r\n" + std::string(std::strerror(error));
    debugOutput(message + " (" + m_inifile + ")");
    app().dialogs().messageBox(message, vb::OKOnly, "Error " + std::to_string(number));
    return false;
  }
  debugOutput("Settings saved successfully");
  return true;
}

bool cSettings::saveBatchQueueToDisk() const {
  if (m_inifile.empty()) return false;
  platform::IniFile ini;
  if (const int error = ini.load(m_inifile); error != 0 && error != ENOENT) {
    debugOutput("Could not save the batch queue: cannot read " + m_inifile + ": " + std::strerror(error));
    return false;
  }
  // The other settings stay as the file has them; the queue's keys are replaced.
  const char* section = sectionName(Section::General);
  for (const std::string& line : ini.sectionEntries(section)) {
    const std::string key = vbTrim(line.substr(0, line.find('=')));
    if ((key.size() > 13 && equalsNoCase(key.substr(0, 13), "BatchProject_")) ||
        (key.size() > 10 && equalsNoCase(key.substr(0, 10), "BatchMade_")))
      ini.removeKey(section, key);
  }
  setBatchQueueKeys(ini, section, colBatchProjects, batchMadeRecords);
  if (const int error = ini.save(m_inifile); error != 0) {
    debugOutput("Could not save the batch queue to " + m_inifile + ": " + std::strerror(error));
    return false;
  }
  return true;
}

}  // namespace corv::desk
