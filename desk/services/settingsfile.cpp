// Reading and writing the settings file "corvdesk.ini" (cSettings::readFromDisk
// and cSettings::saveToDisk), driven by the table of settingsfields.inc.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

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

// The settings file as the messages name it: its path, and where it leads
// when it is a symbolic link (a link into a folder of the user's own, which
// may be missing, or a loop).
std::string namedFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
  return ec ? path : path + " (a symbolic link to " + target.string() + ")";
}

// Why the file could not be read or written: the reader's own answer, else
// the errno's text.
std::string reasonFor(int error, const std::string& why) { return why.empty() ? std::strerror(error) : why; }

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

// ---- Writing into the file as it stands --------------------------------------------

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Sets the program's keys in the settings file as it was read, in writing
// order. The lines the program does not own (comments, blank lines, sections
// and keys of others) stay where they stand; a key the file holds keeps its
// line, untouched while its value reads the same; a new key goes after the
// key written before it in its section.
class KeyWriter {
 public:
  explicit KeyWriter(platform::IniFile& ini) : ini_(ini) {}

  // sameValue: whether the text the key holds reads as value (the line then stays).
  void set(const char* section, const std::string& key, const std::string& value,
           const std::function<bool(const std::string&)>& sameValue = {}) {
    std::string& previous = previous_[section];
    const std::optional<std::string> stored = ini_.value(section, key);
    if (!(stored && sameValue && sameValue(*stored))) ini_.set(section, key, value, previous);
    previous = key;
    written_.insert(lowerAscii(section) + "/" + lowerAscii(key));
  }
  // The key after which the section's next new key goes.
  void placeAfter(const char* section, const std::string& key) { previous_[section] = key; }
  // Removes the section's keys that begin with prefix and were not written.
  void removeUnwritten(const char* section, std::string_view prefix) {
    for (const std::string& line : ini_.sectionEntries(section)) {
      const std::string key = vbTrim(line.substr(0, line.find('=')));
      if (key.size() > prefix.size() && equalsNoCase(std::string_view(key).substr(0, prefix.size()), prefix) &&
          !written_.contains(lowerAscii(section) + "/" + lowerAscii(key)))
        ini_.removeKey(section, key);
    }
  }

 private:
  platform::IniFile& ini_;
  std::map<std::string, std::string> previous_;
  std::set<std::string> written_;
};

// The prefixes of the numbered list keys: every such key is the program's.
constexpr std::string_view kListKeyPrefixes[] = {"RecentlyUsed_", "BatchProject_", "BatchMade_"};

// The batch queue's keys, numbered from 1 in list order.
void setBatchQueueKeys(KeyWriter& keys, const char* section,
                       const KeyedCollection<std::shared_ptr<cBatchProjectInfo>>& queue,
                       const std::vector<cBatchProjectInfo>& madeRecords) {
  std::size_t n = 0;
  for (const auto& entry : queue) {
    const std::string prefix = "BatchProject_" + std::to_string(++n);
    keys.set(section, prefix + "_ScriptName", entry->scriptName);
    keys.set(section, prefix + "_OutputName", entry->outputName);
    keys.set(section, prefix + "_Status", entry->status);
    keys.set(section, prefix + "_Use", boolText(entry->use));
    std::size_t k = 0;
    for (const MadeFile& file : entry->made) keys.set(section, prefix + "_Made_" + std::to_string(++k), madeFileText(file));
    k = 0;
    for (const MadeFile& file : entry->givenUp)
      keys.set(section, prefix + "_GivenUp_" + std::to_string(++k), madeFileText(file));
  }
  n = 0;
  for (const cBatchProjectInfo& record : madeRecords) {
    if (record.made.empty()) continue;
    const std::string prefix = "BatchMade_" + std::to_string(++n);
    keys.set(section, prefix + "_ScriptName", record.scriptName);
    keys.set(section, prefix + "_OutputName", record.outputName);
    std::size_t k = 0;
    for (const MadeFile& file : record.made) keys.set(section, prefix + "_Made_" + std::to_string(++k), madeFileText(file));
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

// A value of a field's type as the file holds it, and as it is written.
template <typename T>
T converted(const std::string& text, Rule rule) {
  if constexpr (std::is_same_v<T, std::string>) return text;
  else if constexpr (std::is_same_v<T, bool>) return toBool(text);
  else if constexpr (std::is_same_v<T, float>) return mcSng(text);
  else if constexpr (std::is_same_v<T, double>) return mCDbl(text);
  else if constexpr (std::is_same_v<T, std::int16_t>) return toInt16(text);
  else return rule == Rule::Read16 ? toInt16(text) : toInt32(text);
}

template <typename T>
std::string formatted(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) return value;
  else if constexpr (std::is_same_v<T, bool>) return boolText(value);
  else if constexpr (std::is_same_v<T, float>) return vbTextSingle(value);
  else if constexpr (std::is_same_v<T, double>) return vbText(value);
  else return std::to_string(value);
}

void assignField(cSettings& s, const FieldInfo& f, const std::string& text) {
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(s.*member)>;
        s.*member = converted<T>(text, f.rule);
      },
      f.field);
}

std::string fieldText(const cSettings& s, const FieldInfo& f) {
  return std::visit([&](auto member) { return formatted(s.*member); }, f.field);
}

// True when the text a key holds reads as the value that would be written in
// its place ("1,5" for 1.5, "1" for True): its line may stay as it is.
bool readsAs(const FieldInfo& f, const std::string& stored, const std::string& written) {
  if (stored.empty()) return written.empty();
  try {
    return std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(std::declval<cSettings&>().*member)>;
          return formatted(converted<T>(stored, f.rule)) == written;
        },
        f.field);
  } catch (const std::exception&) {
    return false;
  }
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
  fileNotRead_.clear();
  platform::IniFile ini;
  std::string why;
  if (const int error = ini.load(m_inifile, &why); error != 0) {
    // Nothing there (a link that leads nowhere too) is a first start.
    if (error == ENOENT) debugOutput("Can't find " + namedFile(m_inifile));
    else refuseFile(reasonFor(error, why), error == EILSEQ);
    return;
  }
  SettingsReader(*this, ini).run();
}

void cSettings::refuseFile(const std::string& why, bool notText) {
  if (!fileNotRead_.empty()) return;
  fileNotRead_ = why;
  debugOutput("Can't read " + namedFile(m_inifile) + ": " + why);
  std::string text = "Could not read the settings file " + namedFile(m_inifile) + ": " + why + ".\r\n" +
                     "This run uses the default settings and does not write over the file, so settings changed "
                     "now are not kept.";
  if (notText) text += "\r\nSaved as UTF-8 text, the file can be read again.";
  app().dialogs().messageBox(text, vb::OKOnly | vb::Exclamation, "Settings");
}

bool cSettings::saveToDisk() {
  if (!fileNotRead_.empty()) {
    debugOutput("Settings not saved: " + m_inifile + " could not be read");
    return false;
  }
  // The file as it stands now: what the program does not own stays in it.
  platform::IniFile ini;
  std::string why;
  if (const int error = ini.load(m_inifile, &why); error != 0 && error != ENOENT) {
    refuseFile(reasonFor(error, why), error == EILSEQ);
    return false;
  }
  KeyWriter keys(ini);
  for (const LayoutItem& item : layout()) {
    const char* section = sectionName(item.section);
    if (!item.field) {
      switch (item.mark) {
        case Mark::Version: keys.set(section, "Version", versionText()); break;
        case Mark::Lists: {
          std::size_t n = 0;
          for (const std::string& name : colRecentlyUsedProjects)
            keys.set(section, "RecentlyUsed_" + std::to_string(++n), name);
          setBatchQueueKeys(keys, section, colBatchProjects, batchMadeRecords);
          break;
        }
        case Mark::ProjectValues: {
          ILastUsedProject& project = lastUsedProject();
          for (const ProjectValueKey& k : kProjectValues) {
            const std::string text = numberText(k.kind, project.lastUsedValue(k.which));
            keys.set(section, k.key, text, [&](const std::string& stored) {
              try {
                return !stored.empty() && numberText(k.kind, readNumber(k.kind, k.read16, stored)) == text;
              } catch (const std::exception&) {
                return false;
              }
            });
          }
          break;
        }
      }
      continue;
    }
    const FieldInfo& f = *item.field;
    if (f.rule == Rule::NotStored) continue;
    if (f.rule == Rule::ProjectCommandLine) {
      // The project's command line; without a project, the setting itself.
      keys.set(section, f.key, lastUsedProject_ ? lastUsedProject_->postProcessCmdLine() : LastUsed_postProcessingCmdLine);
      continue;
    }
    const std::string text = fieldText(*this, f);
    if (f.rule == Rule::WriteIfNotEmpty && text.empty()) {
      ini.removeKey(section, f.key);
      continue;
    }
    keys.set(section, f.key, text, [&](const std::string& stored) { return readsAs(f, stored, text); });
  }
  // The numbered keys past the lists' ends, and the older name of the camera's
  // time offset, whose newer key now holds it.
  for (std::string_view prefix : kListKeyPrefixes) keys.removeUnwritten(sectionName(Section::General), prefix);
  ini.removeKey(sectionName(Section::GPS), "gps_time_offset");

  if (const int error = ini.save(m_inifile, &why); error != 0) {
    const int number = vbErrorFromErrno(error);
    const std::string message = "Error saving settings: \r\n" + namedFile(m_inifile) + ": " + reasonFor(error, why);
    debugOutput(message);
    app().dialogs().messageBox(message, vb::OKOnly, "Error " + std::to_string(number));
    return false;
  }
  debugOutput("Settings saved successfully");
  return true;
}

bool cSettings::saveBatchQueueToDisk() const {
  if (m_inifile.empty()) return false;
  if (!fileNotRead_.empty()) {
    debugOutput("Could not save the batch queue: " + m_inifile + " could not be read");
    return false;
  }
  platform::IniFile ini;
  std::string why;
  if (const int error = ini.load(m_inifile, &why); error != 0 && error != ENOENT) {
    debugOutput("Could not save the batch queue: cannot read " + namedFile(m_inifile) + ": " + reasonFor(error, why));
    return false;
  }
  // The other settings stay as the file has them; the queue's keys are
  // replaced, new ones after the recently used list.
  const char* section = sectionName(Section::General);
  KeyWriter keys(ini);
  keys.placeAfter(section, "ShowWizard");
  for (long n = 1; ini.value(section, "RecentlyUsed_" + std::to_string(n)); ++n)
    keys.placeAfter(section, "RecentlyUsed_" + std::to_string(n));
  setBatchQueueKeys(keys, section, colBatchProjects, batchMadeRecords);
  keys.removeUnwritten(section, "BatchProject_");
  keys.removeUnwritten(section, "BatchMade_");
  if (const int error = ini.save(m_inifile, &why); error != 0) {
    debugOutput("Could not save the batch queue to " + namedFile(m_inifile) + ": " + reasonFor(error, why));
    return false;
  }
  return true;
}

}  // namespace corv::desk
