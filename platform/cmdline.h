// Command lines held as one string.
//
// Settings store program arguments "as the user typed them", command files
// hold one command line per line, and batch lists hold whole command lines.
// All of them are split here, by the rules of the Microsoft C runtime, so a
// line means the same thing on every platform and in every program:
//
//   - blanks and tabs separate arguments (outside double quotes);
//   - a double quote starts or ends a quoted run; blanks inside it are data;
//   - 2N backslashes followed by a double quote give N backslashes, and the
//     quote starts or ends a quoted run;
//   - 2N+1 backslashes followed by a double quote give N backslashes and a
//     literal double quote;
//   - backslashes not followed by a double quote are literal;
//   - "" inside a quoted run gives a literal double quote (the run goes on);
//   - "" outside a quoted run is an empty argument.
//
// The program name (first token of a whole command line) follows the
// runtime's simpler rule: double quotes only group, backslashes are literal.
// Nothing else is special: $, &, ;, |, <, >, %, * and ' are plain data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corv::platform {

// Splits a whole command line: the first element is the program name.
// Leading blanks are skipped; an empty or blank line gives an empty vector.
std::vector<std::string> splitCommandLine(std::string_view line);

// Splits text that holds only arguments (no program name), every token by the
// argument rules above.
std::vector<std::string> splitArguments(std::string_view text);

// Quotes one argument so that splitArguments (and splitCommandLine after the
// program name) gives it back unchanged. Arguments without blanks, tabs or
// double quotes, and not empty, are returned as they are.
std::string quoteArgument(std::string_view argument);

}  // namespace corv::platform
