/*
 * Answers the questions batch processing has about a project: which file names to use, how its
 * images form stacks, and what a stitching script contains. Script questions are answered from the
 * text alone, by finding the "p " line or the "o " lines and cutting out option values. Temporary
 * names are remembered in handedOut_, so repeated calls on one object do not give out the same
 * name. Format codes are indexes into two parallel tables, shared by the script lookup and the
 * extension lookup.
 */
#include "desk/workflow/batchproject.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "desk/services/cFileChecker.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/textutil.h"

namespace corv::desk {

namespace {

// Directories count as existing too, and any failure of stat counts as absence.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string withSlash(const std::string& folder) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder;
  return folder + "/";
}

// The script's lines (CR LF, LF or CR), empty ones dropped.
std::vector<std::string> scriptLines(const std::string& script) {
  // CR and LF each end a line; the empty piece between the two of a CR LF pair is dropped like a
  // blank line. The push after the loop keeps a last line without a line end.
  std::vector<std::string> out;
  std::string cur;
  for (char c : script) {
    if (c == '\r' || c == '\n') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The result points into the caller's vector, which must stay alive and unchanged while it is
// used. This is why callers keep the lines in a named variable.
const std::string* firstPLine(const std::vector<std::string>& lines) {
  for (const auto& l : lines)
    if (l.rfind("p ", 0) == 0) return &l;
  return nullptr;
}

// The value of option " x" of a line: up to the next blank, or the quoted text.
bool optionValue(const std::string& line, const std::string& option, std::string& value) {
  // The option includes its leading blank. On p w800 n"JPEG q90" the option " n" yields JPEG q90,
  // blank included, because the value is quoted. Without a closing quote the rest of the line is
  // taken, and when the option is absent value is left as it was.
  const auto at = line.find(option);
  if (at == std::string::npos) return false;
  std::size_t i = at + option.size();
  if (i < line.size() && line[i] == '"') {
    const auto close = line.find('"', i + 1);
    value = line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
  } else {
    const auto blank = line.find(' ', i);
    value = line.substr(i, blank == std::string::npos ? std::string::npos : blank - i);
  }
  return true;
}

// The position is the format code, so this table, the extensions below and the bounds 18 and 17
// used further down must change together. TIFF_m stands at 11 and 14; a search from the front
// reports 11.
const char* const kFormatTokens[] = {"PSD_mask", "PSD_nomask", "PAN",  "IVR",       "IVR_java", "VRML",
                                     "QVTR",     "JPEG",       "PSD",  "PNG",       "TIFF",     "TIFF_m",
                                     "TIFF_mask", "3DMF",      "TIFF_m", "PSB",     "PSB_mask", "PSB_nomask"};
const char* const kFormatExtensions[] = {"psd", "psd", "pan", "ivr", "ivr", "vrml", "qvtr", "jpg", "psd",
                                         "png", "tif", "",    "",    "3dm", "",     "psb",  "psb", "psb"};

}  // namespace

std::string IBatchProject::getTemporaryFileName(const std::string& inputName, const std::string& id,
                                                const std::string& extension) {
  cFileChecker fc;
  const std::string folder = withSlash(settings().temporaryDirectory);
  const std::string base = fc.removeExtension(fc.ShortName(inputName));
  // "tif" and ".tif" give the same name; an empty extension stays empty.
  const std::string ext = (!extension.empty() && extension[0] != '.') ? "." + extension : extension;
  // Tries 0000 to 9998. No file is created here, so the disk check alone would offer the same name
  // again until the caller writes it; the set closes that gap. When all are taken the result is an
  // empty string, which callers have to check for.
  for (int n = 0; n < 9999; ++n) {
    char counter[8];
    std::snprintf(counter, sizeof counter, "%04d", n);
    const std::string name = folder + base + "_" + id + "_" + counter + "_qrvtemp" + ext;
    // Two images of one name in different folders must not share a copy.
    if (!exists(name) && handedOut_.insert(name).second) return name;
  }
  debugOutput("getTemporaryFileName: Could not generate new name...please clean temporary directory: " +
              settings().temporaryDirectory);
  return "";
}

// Nothing is looked up on disk: the name differs only by the clock's second, the tag and the
// output name, so calls within one second need a different tag or output name. The extension is
// passed without its dot.
std::string IBatchProject::getUniqueTemporaryName(const std::string& folder, const std::string& tag,
                                                  const std::string& outputName, const std::string& extension) {
  const DateTime t = app().clock().now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  const std::string dir = withSlash(folder.empty() ? settings().temporaryDirectory : folder);
  return dir + "qrv_" + stamp + "_" + tag + "_" + cFileChecker().ShortName(outputName) + "." + extension;
}

// The first match wins, ignoring case. The pointer refers into the image list and is good only
// while that list is unchanged.
const BatchImage* IBatchProject::imageNamed(const std::string& name) const {
  for (const auto& im : images())
    if (equalsNoCase(im.name, name)) return &im;
  return nullptr;
}

// Counts stacks, not images: a stack counts once at least two of its images qualify. With two
// qualifying images in stack 1 and one in stack 2 the result is 1.
int IBatchProject::getPreStackBlendCount() const {
  std::map<int, int> perStack;
  for (const auto& im : images())
    if (im.stackID > 0 && im.blendBeforeStacking && im.useWhenStitching && im.stackLayer > 0) ++perStack[im.stackID];
  int count = 0;
  for (const auto& [id, n] : perStack)
    if (n > 1) ++count;
  return count;
}

int IBatchProject::getCountOfImagesToStitchInStackGroup(int stackID) const {
  int n = 0;
  for (const auto& im : images())
    if (im.stackID == stackID && im.useWhenStitching) ++n;
  return n;
}

// Layers are compatible when they occur in exactly the same set of stacks. If layers 1 and 2 are
// both in stacks 1 and 2 but layer 3 only in stack 1, the result is 1: {1, 2}, 2: {1, 2}, 3: {3}.
// A layer lists itself too.
std::map<int, std::vector<int>> IBatchProject::getCompatibleLayersToStack() const {
  std::vector<int> layers;  // first-appearance order
  std::map<int, std::set<int>> stacksOfLayer;
  for (const auto& im : images()) {
    if (im.stackID <= 0 || !im.blendBeforeStacking || im.stackLayer <= 0) continue;
    // Must be tested before the next line, whose subscript creates the entry; otherwise no layer
    // would be recorded.
    if (!stacksOfLayer.count(im.stackLayer)) layers.push_back(im.stackLayer);
    stacksOfLayer[im.stackLayer].insert(im.stackID);
  }
  std::map<int, std::vector<int>> out;
  for (int layer : layers)
    for (int other : layers)
      if (stacksOfLayer[other] == stacksOfLayer[layer]) out[layer].push_back(other);
  return out;
}

// The first image of a stack in list order decides for the whole stack. Later members already
// carry its flag when the loop reaches them, so they change nothing.
void BatchProjectData::enforceBlendBeforeStackingConsistency() {
  for (const auto& im : imageList) {
    if (im.stackID <= 0) continue;
    const bool flag = im.blendBeforeStacking;
    for (auto& other : imageList)
      if (other.stackID == im.stackID) other.blendBeforeStacking = flag;
  }
}

std::vector<std::string> getImagesInScript(const std::string& script) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 1 < script.size(); ++i) {
    if (script[i] != 'o' || script[i + 1] != ' ') continue;
    // An "o " counts only at the start of the script or right after a line end, so one inside a
    // file name is skipped.
    if (i > 0 && script[i - 1] != '\r' && script[i - 1] != '\n') continue;
    std::size_t end = script.find_first_of("\r\n", i);
    if (end == std::string::npos) end = script.size();
    const auto n = script.find(" n\"", i);
    if (n == std::string::npos || n >= end) continue;
    const auto close = script.find('"', n + 3);
    if (close == std::string::npos || close == n + 3) continue;
    // The name starts three characters after the blank of the marker. In o f0 n"a.jpg" the marker
    // is at 4 and the closing quote at 12, giving 12 - 4 - 3 = 5 characters. Order and duplicates
    // are kept.
    out.push_back(script.substr(n + 3, close - n - 3));
  }
  return out;
}

int getOutputFileFormatFromScript(const std::string& script) {
  const auto lines = scriptLines(script);
  const std::string* p = firstPLine(lines);
  std::string value;
  if (!p || !optionValue(*p, " n", value) || value.empty()) {
    debugOutput("Failed to determine output file format");
    debugOutput("Output file format: " + value + " (-1)");
    return -1;
  }
  const auto blank = value.find(' ');
  // Cuts off format options: JPEG q90 becomes JPEG, which is found at index 7. The comparison is
  // exact, including case, and an unknown token gives -1.
  if (blank != std::string::npos && blank > 0) value = value.substr(0, blank);
  std::string token = value;
  const auto q = token.find(" q");
  if (q != std::string::npos) token = token.substr(0, q);
  int code = -1;
  for (int i = 0; i < 18; ++i)
    if (token == kFormatTokens[i]) {
      code = i;
      break;
    }
  debugOutput("Output file format: " + value + " (" + std::to_string(code) + ")");
  return code;
}

// One of the three options with a value is enough, and the value itself is not judged: k0 counts,
// a bare k followed by a blank does not.
bool isColorCorrection(const std::string& script) {
  const auto lines = scriptLines(script);
  const std::string* p = firstPLine(lines);
  if (!p) return false;
  for (const char* option : {" k", " b", " d"}) {
    std::string value;
    if (optionValue(*p, option, value) && !value.empty()) return true;
  }
  return false;
}

std::string replaceImagesInScript(const std::string& script, const std::vector<std::string>& find,
                                  const std::vector<std::string>& replacement) {
  if (find.size() != replacement.size()) {
    guardedMsgBox("replaceImagesInScript...incorrect number of images.  No substitution performed", 64, "");
    return script;
  }
  std::string out = script;
  for (std::size_t k = 0; k < find.size(); ++k) {
    // An empty name would match everywhere without moving i forward, and the loop would never end.
    if (find[k].empty()) continue;
    const std::string needle = toLowerAscii(find[k]);
    std::string result;
    std::size_t i = 0;
    while (i < out.size()) {
      // The comparison ignores case, while unmatched text is copied as written. Each pair works on
      // the result of the previous one, so the order of the pairs matters; within one pair,
      // inserted text is not searched again.
      if (toLowerAscii(std::string_view(out).substr(i, needle.size())) == needle) {
        result += replacement[k];
        i += needle.size();
      } else {
        result += out[i++];
      }
    }
    out = std::move(result);
  }
  return out;
}

std::string getPanoToolsOutputBaseName(const std::string& outputName, int process) {
  return process == 0 ? outputName : outputName + "_proc" + std::to_string(process);
}

std::map<std::string, std::string> getPanoToolsOutputFilenames(const std::string& outputName,
                                                               const std::vector<std::string>& images,
                                                               bool multipleTiff, int processCount) {
  std::map<std::string, std::string> out;
  // At least 1, because the number is used as a divisor below.
  const int n = std::max(1, processCount);
  for (std::size_t k = 0; k < images.size(); ++k) {
    if (!multipleTiff) {
      out[images[k]] = outputName;
      continue;
    }
    char number[16];
    // Images are dealt out to the processes in turn: k % n picks the process, k / n the number
    // within it. With two processes, index 3 goes to process 1 as number 0001, and the name ends
    // in _proc10001.tif.
    std::snprintf(number, sizeof number, "%04d", static_cast<int>(k) / n);
    out[images[k]] = getPanoToolsOutputBaseName(outputName, static_cast<int>(k) % n) + number + ".tif";
  }
  return out;
}

// An empty result means either a code outside 0 to 17 or one of the TIFF_m and TIFF_mask entries,
// which have no extension in the table.
std::string panoFileFormatsExtensionsForIndex(int format) {
  if (format < 0 || format > 17) return "";
  return kFormatExtensions[format];
}

}  // namespace corv::desk
