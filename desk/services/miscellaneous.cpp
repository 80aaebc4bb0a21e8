#include "desk/services/miscellaneous.h"

#include "desk/services/cFileChecker.h"
#include "desk/services/deskapp.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"

namespace corv::desk {

void guardedMsgBox(const std::string& prompt, int buttons, const std::string& title) {
  DeskApp& a = app();
  const std::string shownTitle = title.empty() ? std::string(kProgramTitle) : title;
  if (a.environment().showDialogs()) {
    a.dialogs().messageBox(prompt, buttons, shownTitle);
  } else {
    a.logger().output("MsgBox: " + shownTitle + ": " + prompt);
  }
}

bool isProgramNamed(const std::string& path, const std::string& program) {
  const std::size_t cut = path.find_last_of("/\\");
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  return equalsNoCase(name, program) || equalsNoCase(name, program + ".exe");
}

bool usesOwnStitcher(const std::string& stitcherLocation) {
  return isProgramNamed(stitcherLocation, "corvweave");
}

bool usesPTStitcher(const std::string& stitcherLocation) {
  return isProgramNamed(stitcherLocation, "PTStitcher");
}

bool usesOwnOptimizer(const std::string& optimizerLocation) {
  return isProgramNamed(optimizerLocation, "corvweave") || isProgramNamed(optimizerLocation, "QRVOptimizer");
}

std::string stitcherBaseName(const std::string& stitcherLocation) {
  cFileChecker fc;
  return fc.ShortName(fc.removeExtension(stitcherLocation));
}

bool isMultipleTIFFOutputFormat(int outputFileFormat) {
  return outputFileFormat == 11 || outputFileFormat == 12 || outputFileFormat == 14;
}

bool isBlendedOutputFormat(int outputFileFormat) { return outputFileFormat == 14; }

}  // namespace corv::desk
