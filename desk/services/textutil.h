// Small text helpers of the desk: ASCII letter case, path separators, trimming,
// and what a box of one line and a name in a folder of the program's own hold.
#pragma once

#include <string>
#include <string_view>

namespace corv::desk {

std::string toLowerAscii(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);
bool endsWithNoCase(std::string_view text, std::string_view ending);
bool isPathSeparator(char c);  // "/" or "\"

// The text without the spaces at either end (Visual Basic's Trim).
std::string vbTrim(std::string_view text);
// The text without the spaces and tabs at either end.
std::string trimSpacesAndTabs(std::string_view text);

// Every occurrence of `from` replaced by `to`, left to right (an empty `from`
// changes nothing).
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// ---- Boxes of one line and names of the program's own files ------------------------

// A box of one line keeps its text without the line breaks pasted at its end
// (trimTrailingNewlines, settingsmodule.h: a path copied from a terminal
// brings one). The message that refuses a line break inside its text
// (`field` names the box); empty when the text, without its trailing line
// breaks, holds none. Every script, batch file and command line the text may
// go into takes one line.
std::string lineBreakRefusal(const std::string& field, std::string_view text);

// The message that refuses a name the program joins to a folder of its own
// (the Temporary Script Name in its private temporary folder): it must be a
// file name alone, holding no "/" or "\" and being neither empty, "." nor
// "..", so that what is written or deleted under it stays inside the folder.
// `field` names the box or the setting; empty when the name is one.
std::string ownFolderNameRefusal(const std::string& field, std::string_view name);

}  // namespace corv::desk
