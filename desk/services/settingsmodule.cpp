/*
 * Each lookup comes in two forms: one works on an ini file already loaded, the other loads the
 * file at a path afresh for that single call and passes it on. Code that reads several keys can
 * load once and use the first form.
 */
#include "desk/services/settingsmodule.h"

#include "desk/services/utilities.h"
#include "platform/ini.h"

namespace corv::desk {

std::string trimTrailingNewlines(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
  return text.substr(0, end);
}

std::string getIniValue(const std::string& section, const std::string& key, const platform::IniFile& ini) {
  const std::string value = ini.get(section, key);
  if (value.empty()) return {};
  return trimTrailingNewlines(trimAtNull(value));
}

std::string getIniValue(const std::string& section, const std::string& key, const std::string& file) {
  platform::IniFile ini;
  // A load that fails for whatever reason looks to the caller like a missing key.
  if (ini.load(file) != 0) return {};
  return getIniValue(section, key, ini);
}

bool iniKeyExists(const std::string& key, const std::string& section, const platform::IniFile& ini) {
  for (const std::string& line : ini.sectionEntries(section))
    if (line.find(key) != std::string::npos) return true;
  return false;
}

bool iniKeyExists(const std::string& key, const std::string& section, const std::string& file) {
  platform::IniFile ini;
  if (ini.load(file) != 0) return false;
  return iniKeyExists(key, section, ini);
}

}  // namespace corv::desk
