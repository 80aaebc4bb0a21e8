// The module "Settings": single reads from an ini file, with the rules of the
// platform's profile reader (platform/ini.h). The settings object and the tips
// wizard read through it.
#pragma once

#include <string>

namespace corv::platform {
class IniFile;
}

namespace corv::desk {

// The key's value (without trailing CR and LF); the empty text when the file,
// the section or the key is missing, or the value is empty.
std::string getIniValue(const std::string& section, const std::string& key, const std::string& file);
std::string getIniValue(const std::string& section, const std::string& key, const platform::IniFile& ini);

// True when the key text occurs anywhere in the section's "key=value" lines,
// compared exactly (letter case counts): a plain text search, so a longer key
// or a value holding the text counts too.
bool iniKeyExists(const std::string& key, const std::string& section, const std::string& file);
bool iniKeyExists(const std::string& key, const std::string& section, const platform::IniFile& ini);

// The text without its trailing CR and LF characters.
std::string trimTrailingNewlines(const std::string& text);

}  // namespace corv::desk
