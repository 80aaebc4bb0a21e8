// The HTML page that the results block carries after a photometric
// optimization: four data tables and the charts drawn from them by a small
// script inside the page, so it opens without a network.
#pragma once

#include <string>
#include <string_view>

#include "engine/records.h"

namespace corv::engine {

// The whole page, lines ended by "\n".
std::string buildHtmlSummary(const Project& project);

// A JavaScript string literal (with its quotes) that is also safe inside an
// HTML script element: quotes, backslashes, control characters, "<", ">",
// "&", U+2028 and U+2029 are escaped, and bytes that are not UTF-8 become U+FFFD.
std::string javaScriptString(std::string_view text);

}  // namespace corv::engine
