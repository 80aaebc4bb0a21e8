// The About box's texts, the processor count, and the
// installation report of Help, "Check Installation".
#pragma once

#include <string>

#include "desk/services/programinfo.h"

namespace corv::desk {

struct AboutTexts {
  std::string caption;      // "About Corvanta 1.81"
  std::string title;        // lblTitle
  std::string version;      // lblVersion: "Revision: 0  (<date>)"
  std::string description;  // lblDescription
  std::string disclaimer;   // lblDisclaimer
};
AboutTexts aboutTexts();

// NUMBER_OF_PROCESSORS, else the machine's processor count; 1 when neither
// can be read (logged).
int getSystemProcessorCount();

// The installation report of Help, "Check Installation", for the suite's
// programs in `folder` (the program folder). Shows the engines' installation
// problems first when the engines are missing.
std::string installationReport(const std::string& folder);
std::string installationReport();

// The start-up offer to make corvweave (in `folder`, the program folder) the
// stitcher and the optimizer; asked only when one of them is another program.
void promptToUpgradeToCorvweave(const std::string& folder);
void promptToUpgradeToCorvweave();

// The text of Help, "Show corvdesk.ini File" (saves the settings first).
std::string settingsFileDisplayText();

}  // namespace corv::desk
