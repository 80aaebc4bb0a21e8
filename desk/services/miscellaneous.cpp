/*
 * Sends a message to a dialog or to the log, and answers from a configured program path or a
 * format number which behaviour applies. The path predicates share endsWithProgramName and differ
 * only in the names they try.
 */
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
    // The buttons value is dropped here, and no answer reaches the caller on either branch.
    a.logger().output("MsgBox: " + shownTitle + ": " + prompt);
  }
}

bool endsWithProgramName(const std::string& path, const std::string& program) {
  // The test is on the ending alone ("mycorvweave" is corvweave too); the
  // ending lies within the file name, after the last "/" or "\".
  const std::size_t cut = path.find_last_of("/\\");
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  // "C:\Tools\CorvWeave.EXE" is cut to "CorvWeave.EXE" and matches through the second test.
  return endsWithNoCase(name, program) || endsWithNoCase(name, program + ".exe");
}

bool usesOwnStitcher(const std::string& stitcherLocation) {
  return endsWithProgramName(stitcherLocation, "corvweave");
}

bool usesPTStitcher(const std::string& stitcherLocation) {
  return endsWithProgramName(stitcherLocation, "PTStitcher");
}

bool usesOwnOptimizer(const std::string& optimizerLocation) {
  // The name corvweave also satisfies usesOwnStitcher, so one path can count as both stitcher and
  // optimizer.
  return endsWithProgramName(optimizerLocation, "corvweave") || endsWithProgramName(optimizerLocation, "QRVOptimizer");
}

std::string stitcherBaseName(const std::string& stitcherLocation) {
  cFileChecker fc;
  return fc.ShortName(fc.removeExtension(stitcherLocation));
}

bool isMultipleTIFFOutputFormat(int outputFileFormat) {
  return outputFileFormat == kOutputMultipleTiff || outputFileFormat == kOutputMultipleTiffMasks ||
         outputFileFormat == kOutputBlendedTiff;
}

// Format 14 satisfies isMultipleTIFFOutputFormat too, so a caller that treats blended output
// differently must ask this first.
bool isBlendedOutputFormat(int outputFileFormat) { return outputFileFormat == kOutputBlendedTiff; }

}  // namespace corv::desk
