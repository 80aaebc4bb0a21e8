/*
 * Finds an image's size from its headers and supplies a file that the picture loader can open. The
 * size functions pick a reader by testing the file's content, not its extension. LoadImageFile
 * hands back the original path where it can and otherwise goes through convertImageFile, which
 * runs the external converter and reports its own failures in a message box. An empty result from
 * there thus means that the user has already been told.
 */
#include "desk/metadata/TIFFFunctions.h"

#include "desk/metadata/JPEGUtils.h"
#include "desk/metadata/bmpUtils.h"
#include "desk/metadata/boundedfile.h"
#include "desk/metadata/cExifFormatter.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cMinimalProcessRunner.h"
#include "desk/services/deskapp.h"
#include "desk/services/programinfo.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {

// Adds a slash only when the folder does not already end in one of either kind; an empty folder
// gives the bare name, which is then relative to the working directory.
std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return (last == '/' || last == '\\') ? folder + name : folder + "/" + name;
}

}  // namespace

bool isTIFF(const std::string& sSource) {
  if (!cFileChecker().FileExists(sSource)) return false;
  // readFileHead gives fewer than 4 bytes for a short file and none for an unreadable one, so the
  // header test has to cope with a short string.
  return isTIFFHeader(readFileHead(sSource, 4));
}

bool getImageDimensionsEx(const std::string& aFileName, std::int32_t& width, std::int32_t& height,
                          std::int32_t& xOffset, std::int32_t& yOffset) {
  // The offsets are cleared first because only the TIFF branch can set them; a JPEG or BMP reports
  // 0,0. Width and height are not cleared, so callers must not use them after a false result.
  xOffset = 0;
  yOffset = 0;
  bool result = false;
  if (isJPEG(aFileName)) {
    result = getJPEGDimensions(aFileName, width, height);
  } else if (isTIFF(aFileName)) {
    cExifFormatter exif;
    result = exif.ReadFile(aFileName);
    if (result) {
      width = exif.getWidth();
      height = exif.getHeight();
      // The return value is left unused on purpose of the result: getOffsets writes both values or
      // neither, so a TIFF without a usable position keeps 0,0 and still succeeds.
      exif.getOffsets(xOffset, yOffset);
    }
  } else if (isBMP(aFileName)) {
    result = getBMPDimensions(aFileName, width, height);
  }
  debugOutput("getImageDimensionsEx: " + std::string(result ? "True" : "False") + ": " + std::to_string(width) + "x" +
              std::to_string(height) + "+" + std::to_string(xOffset) + "+" + std::to_string(yOffset));
  return result;
}

bool getImageDimensions(const std::string& name, std::int32_t& width, std::int32_t& height) {
  std::int32_t x = 0, y = 0;
  return getImageDimensionsEx(name, width, height, x, y);
}

std::string converterPath(const ConversionSettings& s) { return joinPath(s.programFolder, "corvconv"); }

std::string convertImageFile(const std::string& input, const std::string& output, std::int32_t width,
                             std::int32_t height, std::int32_t orientation, const ConversionSettings& s) {
  const std::string title = kProgramTitle;
  const std::string converter = converterPath(s);
  if (!cFileChecker().FileExists(converter)) {
    app().dialogs().messageBox(title + " cannot load " + input + " because the file " + quoteString(converter) +
                                   " is missing.",
                               vb::OKOnly, "Error");
    return {};
  }
  const std::string cannotRead = title + " cannot read " + input + ".  Perhaps it is corrupt or not " +
                                 "a format that " + title + " recognizes.  Try using a BMP file to verify.";
  // The command line is split at blanks outside double quotes: a name holding
  // a double quote would change its arguments, so it is not passed on.
  if (input.find('"') != std::string::npos || output.find('"') != std::string::npos ||
      converter.find('"') != std::string::npos) {
    app().dialogs().messageBox(cannotRead, vb::OKOnly, "Error");
    return {};
  }
  std::string commandLine = quoteString(converter) + " " + quoteString(input) + " " + quoteString(output);
  // Orientations 0 (unknown) and 1 (upright) need no turning and add no argument. Orientation 6
  // with a size of 800 by 600 appends " -orientation 6 -resize 800x600".
  if (orientation > 1) commandLine += " -orientation " + std::to_string(orientation);
  // Both sizes must be given: if either one is -1, the image keeps its own size.
  if (width != -1 && height != -1) commandLine += " -resize " + std::to_string(width) + "x" + std::to_string(height);
  cMinimalProcessRunner runner;
  runner.showProcess = false;
  const std::int32_t code = runner.RunProcess(commandLine);
  // Success is judged by the exit code alone; the output file is not looked at here.
  if (code != 0) {
    app().dialogs().messageBox(cannotRead, vb::OKOnly, "Error");
    return {};
  }
  return output;
}

std::optional<std::string> LoadImageFile(const std::string& aFileName, std::int32_t orientation,
                                         const ConversionSettings& s) {
  try {
    debugOutput("Loading " + aFileName + ", orientation=" + std::to_string(orientation));
    // The orientation is tested first, so an image that must be turned is converted whatever its
    // format, without opening it for the TIFF test.
    if (orientation > 1 || isTIFF(aFileName)) {
      // The name is fixed, so a later conversion into the same folder writes to the same path; a
      // caller should load the picture before asking for another.
      const std::string converted = convertImageFile(aFileName, joinPath(s.temporaryDirectory, "QRV_TempImage.bmp"),
                                                     -1, -1, orientation, s);
      if (converted.empty()) return std::nullopt;
      return converted;
    }
    return aFileName;
  } catch (const std::exception& e) {
    // Only the number of the first error survives, inside the new description; its own text is
    // dropped.
    throw VbError(-2147220991, "LoadImageFile failed: " + std::to_string(toVbError(e).number()),
                  std::string(kProgramTitle) + ".mainFormController");
  }
}

}  // namespace corv::desk
