// Checks an HTML summary page with outside tools: Python's html.parser (tags
// balanced, one inline script, no script from elsewhere, the chart elements
// present) and node --check on its script.
#pragma once

#include <string>

namespace corv::test {

enum class PageCheck { kValid, kInvalid, kSkipped };

// problem: what failed, or which tool is missing when skipped.
PageCheck checkSummaryPage(const std::string& page, std::string& problem);

}  // namespace corv::test
