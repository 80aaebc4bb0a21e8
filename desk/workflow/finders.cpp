/*
 * Runs an outside control-point finder on images of the project and imports the points it writes.
 * The displayed-pair and batch entry points go through generateControlPoints, which picks the
 * finder from the settings and hands over to runPluginsHandler. That empties the work folder,
 * builds the arguments and the command, waits for the process and reads its output into the
 * project. The kFinders table serves both the runs and the configuration dialog. The failure text
 * and the imported handler are process-wide statics without a lock; the text is cleared when
 * runPluginsHandler starts, so read it before the next run.
 */
#include "desk/workflow/finders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "desk/metadata/TIFFFunctions.h"
#include "desk/project/cPTObject.h"
#include "desk/project/valuelimits.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/interfaces.h"
#include "desk/services/programinfo.h"
#include "desk/services/utilities.h"
#include "desk/workflow/finderrun.h"
#include "desk/workflow/installchecks.h"
#include "desk/workflow/outsideprograms.h"
#include "desk/workflow/stageprograms.h"
#include "platform/cmdline.h"

namespace corv::desk {
namespace {

const std::string CRLF = "\r\n";
const char* const kImageListName = "qrv_image_list.txt";

// One row per finder, searched by setting or by code, so the order of the rows does not matter.
// The setting also indexes kLocationBox and kArgumentsBox, which have four entries, so it must
// stay within 0 to 3. Another finder needs those two arrays, the button table in browse and the
// switches in finderArguments and finderCommand extended as well.
const FinderInfo kFinders[] = {
    {0, findercode::Autopano, "Autopano", &cSettings::autopanoLocation, &cSettings::autopano_arguments_103,
     &cSettings::getAutopanoDefaultArgs},
    {1, findercode::CPFind, "CPFind", &cSettings::CPFindLocation, &cSettings::CPFindArguments,
     &cSettings::getCPFindDefaultArgs},
    {2, findercode::Panomatic, "Panomatic", &cSettings::panomaticLocation, &cSettings::panomaticArguments,
     &cSettings::getPanomaticDefaultArgs},
    {3, findercode::QRVPicker, "QRVPicker", &cSettings::QRVPickerLocation, &cSettings::QRVPickerArguments,
     &cSettings::getQRVPickerDefaultArgs},
};

// The image-file line of the list a finder reads. CPFind reads the line as
// width, height and the quoted file, nothing between: an orientation or link
// field there would be taken for the file's name. It finds points in the
// pixels as stored, which is where the project keeps them, so CPFind is given
// the stored frame alone; the maker's picker reads the project's own line.
std::string finderImageFileLine(const cPTObject& project, const cFileData& image, std::int32_t code) {
  if (code != findercode::CPFind) return project.create_imgfile_line_ex(image, false);
  // Only the three fields copied here differ from a default cFileData, so whatever else the
  // project knows about the image stays out of CPFind's line.
  cFileData plain;
  plain.name = image.name;
  plain.width = image.width;
  plain.height = image.height;
  return project.create_imgfile_line_ex(plain, false);
}

// Kept in a function-local static, which is built on first use. lastFinderFailure hands out a
// reference to this same string, so a caller that wants to keep the reason past another run must
// copy it.
std::string& failureText() {
  static std::string text;
  return text;
}

std::function<void()>& importedHandler() {
  static std::function<void()> handler;
  return handler;
}

// Any failure of stat counts as missing, not just an absent file, and a folder of that name counts
// as present.
bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The work folder made ready for a run: created (readable by the user only)
// when missing, else emptied of every file. A folder that is a link, is no
// folder or belongs to someone else is refused: it is emptied, and a shared
// temporary folder must not be able to lead that anywhere else. So is a
// folder that still holds a file afterwards: whatever lies there after the
// run must be what this run wrote.
void prepareWorkFolder(const std::string& folderWithSeparator) {
  // The trailing separators have to go before lstat: with a slash at the end the system would
  // follow a link and report the folder behind it, and the link check below would not see the
  // link. The size test keeps a bare "/" from becoming empty.
  std::string folder = folderWithSeparator;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    // Only a missing folder leads on to creating one; any other error, such as a parent that may
    // not be searched, ends the run.
    if (errno != ENOENT) throw VbError(vbErrorFromErrno(errno), folder + ": " + std::strerror(errno));
    if (::mkdir(folder.c_str(), 0700) != 0)
      throw VbError(vbErrorFromErrno(errno), "Cannot create " + folder + ": " + std::strerror(errno));
    return;
  }
  // lstat describes a link as a link, so S_ISDIR is false for a link to a folder too. The owner is
  // compared with the effective user, the one the deletions below run as.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    throw VbError(vberr::PathFileAccess, folder + " is not a folder of this user; it is not used for control point files");
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) throw VbError(vbErrorFromErrno(errno), folder + ": " + std::strerror(errno));
  // The paths are collected first and deleted after the folder is closed, because it is
  // unspecified how readdir behaves for entries removed while it is still reading.
  std::vector<std::string> files;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat entry {};
    // Subfolders are passed over and left in place. A link is listed as itself, so unlink removes
    // the link and not the file it points to.
    if (::lstat(path.c_str(), &entry) == 0 && !S_ISDIR(entry.st_mode)) files.push_back(path);
  }
  ::closedir(dir);
  for (const std::string& path : files) {
    // A file that has vanished in the meantime is as good as deleted; any other failure stops the
    // run, since a leftover output could be imported as if it were new.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      throw VbError(vbErrorFromErrno(errno), "Cannot delete " + path + ": " + std::strerror(errno));
  }
}

// The typed text becomes separate arguments here, so quotes in it decide what stays together.
// Program, image paths and list file bypass this and go into the vector whole.
void append(std::vector<std::string>& argv, const std::string& typedArguments) {
  for (std::string& word : platform::splitArguments(typedArguments)) argv.push_back(std::move(word));
}

// Examples: 18.7 gives 19, 1.5 gives 2 and 2.5 also gives 2.
int roundHalfEven(double value) {
  const double r = std::nearbyint(value);  // the default rounding mode: halves to the even neighbour
  // Converting a double outside the range of int is undefined, so values beyond either end are cut
  // to the limit before the cast.
  if (r >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (r <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(r);
}

// The batch size and repeat the batches are made with: a size at or below 0
// is one batch of everything; the repeat is at least 0 (a negative one would
// leave images out between batches) and, at or above the size, half the size.
std::pair<int, int> batchSizeAndRepeat(int n, int r) {
  if (n <= 0) {
    n = 999999;
    r = 0;
  }
  if (r < 0) r = 0;
  // The repeat ends up below the size in every case, which finderBatches relies on to move
  // forward: size 1 gives 0.5, rounded to 0, and size 3 gives 1.5, rounded to 2, leaving a step of
  // 1.
  if (r >= n) r = roundHalfEven(n / 2.0);
  return {n, r};
}

// The project's image of that name (any letter case), or none.
std::shared_ptr<cFileData> imageOf(const cPTObject& project, const std::string& path) {
  const std::shared_ptr<cFileData>* image = project.colImageFiles.find(path);
  return image ? *image : nullptr;
}

// Records and logs the reason only. Showing a message box and choosing the return value are left
// to the caller.
void fail(const std::string& why) {
  failureText() = why;
  debugOutput(why);
}

}  // namespace

// The pointer leads into the static table, so it stays valid for the life of the program and must
// not be deleted.
const FinderInfo* finderForSetting(int autopanoSoftware) {
  for (const FinderInfo& f : kFinders)
    if (f.setting == autopanoSoftware) return &f;
  return nullptr;
}

const FinderInfo* finderForCode(int code) {
  for (const FinderInfo& f : kFinders)
    if (f.code == code) return &f;
  return nullptr;
}

const std::string& lastFinderFailure() { return failureText(); }

void setControlPointsImportedHandler(std::function<void()> handler) { importedHandler() = std::move(handler); }

std::string finderWorkFolder() { return app().privateTemporaryFolder() + "autopano/"; }

std::string autopanoMandatoryArguments(const std::string& workFolder) {
  std::string folder = workFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The folder is quoted because this text is split into arguments later; without the quotes a
  // blank in the path would break it into two.
  return std::string("/allinone") + " /project:oto" + " /name:" + cSettings::getControlPointOutputFilename() +
         " /path:" + quoteString(folder);
}

// Only Autopano numbers its output files; for the other finders the number is ignored and the name
// stays the same.
std::string finderOutputFile(int code, int number) {
  if (code == findercode::Autopano)
    return cSettings::getControlPointOutputFilename() + std::to_string(number) + ".oto";
  return cSettings::getControlPointOutputFilename();
}

// Each option set here is first removed from the typed arguments, so it does not appear twice.
// With keys at 0 or below, the user's own values stand. The regions and the single-image flag have
// an effect for QRVPicker alone, and CPFind takes its typed arguments unchanged, without the key
// count.
std::string finderArguments(int code, const cSettings& s, int keys, const std::vector<cRect>* regions,
                            bool singleImageFlag, const std::string& workFolder) {
  std::string a;
  switch (code) {
    case findercode::Autopano:
      a = autopanoMandatoryArguments(workFolder) + " " + s.autopano_arguments_103;
      if (keys > 0) a = removeOption(a, "/keys:", true) + " /keys:" + std::to_string(keys);
      break;
    case findercode::Panomatic:
      a = s.panomaticArguments;
      if (keys > 0) {
        for (const char* option : {"--sieve2size", "--sieve2width", "--sieve2height"}) a = removeOption(a, option, true);
        // The key count is spread over a square grid, so width and height are its rounded square
        // root: 350 keys give 18.7, hence 19 by 19, which is 361 cells.
        const std::string r = std::to_string(roundHalfEven(std::sqrt(static_cast<double>(keys))));
        a += " --sieve2size 1 --sieve2width " + r + " --sieve2height " + r;
      }
      break;
    case findercode::QRVPicker:
      a = s.QRVPickerArguments;
      if (keys > 0) a = removeOption(a, "-k", true) + " -k " + std::to_string(keys);
      if (singleImageFlag) a += " -s";
      if (regions) {
        int n = 0;
        // The number after the colon counts the rectangles from 0, so the regions must come in the
        // same order as the images.
        for (const cRect& r : *regions) a += " -r " + r.toString() + ":" + std::to_string(n++);
      }
      break;
    case findercode::CPFind: a = s.CPFindArguments; break;
    default: throw VbError(vberr::InvalidCall, "Error: plugin command not understood");
  }
  return a;
}

// The position of the arguments differs by finder: Autopano takes its images before the typed
// arguments, Panomatic after them. Autopano gets no "-o" because its output name is already in its
// fixed arguments. The process is started from argv; commandLine is for the log and the status
// window.
FinderCommand finderCommand(int code, const std::string& program, const std::string& arguments,
                            const std::vector<std::string>& images, const std::string& imageListFile) {
  FinderCommand c;
  c.argv.push_back(program);
  const std::string output = cSettings::getControlPointOutputFilename();
  switch (code) {
    case findercode::Autopano:
      c.argv.push_back("/f");
      c.argv.insert(c.argv.end(), images.begin(), images.end());
      append(c.argv, arguments);
      break;
    case findercode::Panomatic:
      c.argv.insert(c.argv.end(), {"-o", output});
      append(c.argv, arguments);
      c.argv.insert(c.argv.end(), images.begin(), images.end());
      break;
    case findercode::QRVPicker:
      c.argv.insert(c.argv.end(), {"-o", output});
      append(c.argv, arguments);
      c.argv.insert(c.argv.end(), {"-p", imageListFile});
      break;
    case findercode::CPFind:
      c.argv.insert(c.argv.end(), {"-o", output});
      append(c.argv, arguments);
      c.argv.push_back(imageListFile);
      break;
    default: throw VbError(vberr::InvalidCall, "Error: plugin command not understood");
  }
  c.commandLine = outsideCommandLine(c.argv);
  return c;
}

std::int32_t runPluginsHandler(int code, const std::vector<std::string>& imagePaths, bool showMessages, int keys,
                               const std::vector<cRect>* regions, bool singleImageFlag) {
  failureText().clear();
  DeskApp& a = app();
  cSettings& s = settings();
  const FinderInfo* finder = finderForCode(code);
  if (!finder) {
    fail("Error: plugin command not understood");
    a.dialogs().messageBox(failureText(), vb::Critical, kProgramTitle);
    return -1;
  }
  const std::string name = finder->name;
  bool progressShown = false;
  // Safe to call more than once: the flag makes the second call do nothing. It is needed both
  // after the run and in the catch block, so that an exception from the run does not leave the
  // message standing.
  auto releaseProgress = [&] {
    if (progressShown) a.statusWindow().hideMessage();
    progressShown = false;
  };
  try {
    // The configured finder must be there.
    if (!isControlPointFinderInstalled(showMessages)) {
      fail(controlPointFinderNotInstalledText());
      return -1;
    }

    // The temporary folder, and an empty work folder in it.
    cFileChecker files;
    if (!files.FileExists(s.temporaryDirectory)) {
      fail("Temporary directory (" + s.temporaryDirectory + ") does not exist.  Please create it and try again.");
      a.dialogs().messageBox(failureText(), vb::OKOnly, kProgramTitle);
      return -1;
    }
    const std::string work = finderWorkFolder();
    // This must come before the list file and the converted images are written, because they go
    // into the same folder and would be deleted with the rest.
    prepareWorkFolder(work);

    // The finder's own arguments.
    const std::string arguments = finderArguments(code, s, keys, regions, singleImageFlag, work);

    // The images: a list file, or the images themselves.
    std::shared_ptr<cPTObject> project = a.project;
    if (!project) throw VbError(vberr::ObjectNotSet);
    std::vector<std::string> images;
    std::string listFile;
    KeyedCollection<std::string> nameSwap;
    if (code == findercode::QRVPicker || code == findercode::CPFind) {
      listFile = work + kImageListName;
      std::string text;
      for (const std::string& path : imagePaths) {
        const std::shared_ptr<cFileData> image = imageOf(*project, path);
        // An image the project does not hold is left out of the list, since its line is made from
        // the project's data. The finders that take bare paths below get such an image all the
        // same.
        if (!image) continue;
        text += finderImageFileLine(*project, *image, code) + project->create_o_line(*image, true, false, true) +
                CRLF + CRLF;
      }
      if (!writeTextFile(text, listFile)) {
        fail("Error writing " + listFile);
        return -1;
      }
    } else {
      for (const std::string& path : imagePaths) {
        std::string shown = path;
        const std::shared_ptr<cFileData> image = imageOf(*project, path);
        // Autopano is given a JPEG copy in place of a 16-bit image. The pair of names goes into
        // nameSwap, which is handed to the import because the finder's output will name the copy
        // and not the project's image.
        if (code == findercode::Autopano && image && image->getBitsPerSample() == 16) {
          a.statusWindow().showMessage("Creating 8 bit image from: " + files.ShortName(path));
          const std::string target = work + files.removeExtension(files.ShortName(path)) + ".jpg";
          nameSwap.add(path, target);
          const std::string made = convertImageFile(path, target, -1, -1, 0);
          a.statusWindow().hideMessage();
          // convertImageFile returns the path it made; anything but the target counts as a failure
          // and ends the whole run, not just this image.
          if (made != target) {
            fail("Error: Faile to create 8 bit version of " + path);
            a.dialogs().messageBox(failureText(), vb::OKOnly, kProgramTitle);
            return 0;
          }
          shown = target;
        }
        images.push_back(shown);
      }
    }

    // The command.
    const FinderCommand command = finderCommand(code, s.*(finder->location), arguments, images, listFile);
    debugOutput("Launching " + name + " with Command: " + CRLF + command.commandLine);
    if (a.keyState().modifiers().alt) {
      a.statusWindow().showMessage("Running " + name + " with command: " + CRLF + CRLF + command.commandLine);
      progressShown = true;
    }

    // Run it in the work folder and wait, its run shown; its exit code tells
    // nothing. A finder the user stopped leaves nothing to import.
    FinderProcess process(command.argv, name, work, work + finderOutputFile(code, 0), s.threadPriority);
    const FinderRunEnd end = process.run();
    releaseProgress();
    if (end != FinderRunEnd::Ended) {
      // error() is asked for only when the finder could not be started; a cancel gets its own text
      // and no message box.
      fail(end == FinderRunEnd::Cancelled ? name + " was cancelled: no control points were imported" : process.error());
      if (end == FinderRunEnd::NotStarted && showMessages) a.dialogs().messageBox(failureText(), vb::Critical, kProgramTitle);
      return -1;
    }

    // Import what it wrote. The folder was empty before the run, so any
    // output there now is this run's; a missing one is the failure.
    std::int32_t total = 0;
    int j = 0;
    // Autopano's files are read from 0 upwards until a number is missing; the other finders have
    // one file and leave at j = 1. Either way j ends as the number of files read: with files 0 and
    // 1 present, the loop stops at j = 2. A missing file is a failure only when it is the first.
    for (;; ++j) {
      if (code != findercode::Autopano && j > 0) break;
      const std::string path = work + finderOutputFile(code, j);
      debugOutput("Parsing " + name + " output file: " + path);
      if (!fileExists(path)) {
        if (j == 0) {
          fail("Could not find output from " + name + " at: " + CRLF + path);
          if (showMessages) a.dialogs().messageBox(failureText(), vb::OKOnly, kProgramTitle);
        }
        debugOutput("Could not find " + path);
        break;
      }
      std::int32_t count = 0;
      {
        cEventHandler relay;
        count = project->importControlPointsFromProject(path, true, &nameSwap);
      }
      debugOutput("Parsed " + std::to_string(count) + " control points");
      total += count;
    }

    // The result.
    const std::string result =
        "Imported " + std::to_string(total) + " control point(s) from " + std::to_string(j) + " project(s)";
    // Output that held no points also has to leave a reason behind. A text already set, such as
    // the one for missing output, is more exact and is kept.
    if (total == 0 && failureText().empty()) failureText() = result;
    process.note(result);
    if (showMessages) a.dialogs().messageBox(result, vb::Information, name + " Results");
    return total;
  } catch (const std::exception& ex) {
    releaseProgress();
    const VbError e = toVbError(ex);
    const std::string message = "runPluginsHandler: " + std::to_string(e.number()) + CRLF + e.description();
    fail(message);
    if (showMessages) a.dialogs().messageBox(message, vb::OKOnly, kProgramTitle);
    return -1;
  }
}

std::int32_t generateControlPoints(const std::vector<std::string>& imagePaths, bool showMessages, int keys,
                                   const std::vector<cRect>* regions, bool singleImageFlag) {
  try {
    const int setting = settings().autopanoSoftware;
    const FinderInfo* finder = finderForSetting(setting);
    if (!finder) {
      fail("Unknown Control Point Picker program code: " + std::to_string(setting));
      app().dialogs().messageBox(failureText(), vb::Critical, kProgramTitle);
      return 0;
    }
    // Regions are refused before anything is started, because finderArguments would drop them for
    // the other finders and the whole images would be searched instead.
    if (regions && finder->code != findercode::QRVPicker) {
      fail("Sorry...only QRVPicker can find control points within image regions." + CRLF + CRLF +
           "Please select QRVPicker as the contol point picker if you want to use this feature.");
      app().dialogs().messageBox(failureText(), vb::Critical, kProgramTitle);
      return 0;
    }
    const std::int32_t imported = runPluginsHandler(finder->code, imagePaths, showMessages, keys, regions, singleImageFlag);
    // Called whatever the run returned, -1 included, but not when one of the checks above has
    // refused the request.
    if (importedHandler()) importedHandler()();
    return imported;
  } catch (const std::exception& ex) {
    debugOutput("generateControlPoints error: " + std::to_string(toVbError(ex).number()));
    return 0;
  }
}

std::int32_t generateControlPointsForDisplayedPair(const std::string& leftImage, const std::string& rightImage,
                                                   const cRect* leftRect, const cRect* rightRect) {
  std::vector<cRect> regions;
  // One rectangle alone is ignored and both images are searched whole. Left comes before right to
  // match the order of the images below, as the regions are numbered by position.
  if (leftRect && rightRect) regions = {*leftRect, *rightRect};
  return generateControlPoints({leftImage, rightImage}, true, 0, regions.empty() ? nullptr : &regions, false);
}

// Ten images with size 4 and repeat 1 give 1 to 4, 4 to 7 and 7 to 10. A count of 0 gives no
// batches.
std::vector<std::pair<int, int>> finderBatches(int count, int imagesPerBatch, int repeatPerBatch) {
  const auto [n, r] = batchSizeAndRepeat(imagesPerBatch, repeatPerBatch);
  std::vector<std::pair<int, int>> batches;
  for (int s = 1; s <= count;) {
    const int last = std::min(count, s + n - 1);
    batches.emplace_back(s, last);
    // Without this stop the example would go on from 10 and add a batch holding nothing but the
    // repeated image.
    if (last == count) break;
    s = s + n - r;
  }
  return batches;
}

std::int32_t RunCPPickerOnSelectedImagesInBatches(const std::vector<std::string>& selectedPaths, bool showResult,
                                                  int imagesPerBatch, int repeatPerBatch) {
  try {
    if (selectedPaths.empty()) return 0;
    const auto batches = finderBatches(static_cast<int>(selectedPaths.size()), imagesPerBatch, repeatPerBatch);
    // Worked out again for the log line only; finderBatches has already applied the same
    // correction.
    const auto [n, r] = batchSizeAndRepeat(imagesPerBatch, repeatPerBatch);
    debugOutput("Running control point picker for " + std::to_string(selectedPaths.size()) +
                " images in batches of size: " + std::to_string(n) + ", repeating " + std::to_string(r) +
                " per batch");
    std::int32_t total = 0;
    for (const auto& [first, last] : batches) {
      debugOutput("About to run control point picker on " + std::to_string(last - first + 1) + " images...#" +
                  std::to_string(first) + " thru " + std::to_string(last));
      // Turns the 1-based, inclusive pair into a half-open range: 4 to 7 copies the elements at
      // index 3 to 6.
      const std::vector<std::string> batch(selectedPaths.begin() + (first - 1), selectedPaths.begin() + last);
      // Messages are off so that a long series does not stop at a result box after each batch; the
      // total is shown once at the end.
      const std::int32_t imported = generateControlPoints(batch, false, 0, nullptr, false);
      if (imported > 0) total += imported;  // a failed batch (-1) takes nothing away
    }
    if (showResult)
      app().dialogs().messageBox("Imported " + std::to_string(total) + " control point(s)", vb::Information,
                                 kProgramTitle);
    return total;
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    const std::string message =
        "RunCPPickerOnSelectedImagesInBatches Error: " + std::to_string(e.number()) + ": " + e.description();
    if (showResult) app().dialogs().messageBox(message, vb::OKOnly, kProgramTitle);
    else debugOutput(message);
    return 0;
  }
}

// ---- Dialogs ------------------------------------------------------------------------------

void FinderBatchOptions::populateFromSettings() {
  txtImagesPerBatch = std::to_string(imagesPerBatch);
  txtRepeatPerBatch = std::to_string(repeatPerBatch);
}

namespace {

// The refusal of the batch boxes (FinderBatchOptions::refusal); the two
// numbers read go to images and repeat when both are taken.
std::string batchRefusal(const FinderBatchOptions& options, std::int32_t& images, std::int32_t& repeat) {
  // A batch of fewer than two images holds no pair to find points in, and a
  // batch that repeated all of the one before it would never move on.
  const std::string imagesName = "The number of images to be used for each execution of Autopano";
  const std::string repeatName = "The number of images to be repeated for each execution of Autopano";
  // The first refusal wins: the repeat box is read only when the size was taken, and the two are
  // compared only when both numbers are known.
  std::string refusal = countRefusal(imagesName, options.txtImagesPerBatch, 2, kNoWholeLimit, &images);
  if (refusal.empty()) refusal = countRefusal(repeatName, options.txtRepeatPerBatch, 0, kNoWholeLimit, &repeat);
  // With 50 images, a repeat of 49 passes and 50 is refused. Left in, it would be silently
  // replaced by half the size when the batches are made.
  if (refusal.empty() && repeat >= images)
    refusal = repeatName + " (" + std::to_string(repeat) + ") must be below the number of images to be used for " +
              "each execution of Autopano (" + std::to_string(images) + ").";
  return refusal;
}

}  // namespace

std::string FinderBatchOptions::refusal() const {
  std::int32_t images = 0, repeat = 0;
  return batchRefusal(*this, images, repeat);
}

// The numbers are read into locals first, so the fields and exit_code change together or not at
// all.
bool FinderBatchOptions::ok() {
  std::int32_t images = 0, repeat = 0;
  if (const std::string refused = batchRefusal(*this, images, repeat); !refused.empty()) {
    app().dialogs().messageBox(refused, vb::Exclamation, "");
    return false;
  }
  imagesPerBatch = images;
  repeatPerBatch = repeat;
  exit_code = 0;
  return true;
}

std::string FinderConfiguration::mandatoryArgumentsText() {
  try {
    return "Mandatory command line arguments: " + autopanoMandatoryArguments(finderWorkFolder());
  } catch (const std::exception&) {
    // finderWorkFolder raises an error when the temporary folder cannot be used; the label then
    // falls back to the text the settings supply.
    return "Mandatory command line arguments: " + settings().getAutopanoMandatoryArgs();
  }
}

void FinderConfiguration::load(const cSettings& s) {
  for (const FinderInfo& f : kFinders) {
    boxes[kLocationBox[f.setting]] = s.*(f.location);
    boxes[kArgumentsBox[f.setting]] = s.*(f.arguments);
  }
}

void FinderConfiguration::save(cSettings& s) const {
  for (const FinderInfo& f : kFinders) {
    // The location passes through locationOrDefault, while the arguments are stored just as typed,
    // so an emptied arguments box is saved empty.
    s.*(f.location) = locationOrDefault(f.location, boxes[kLocationBox[f.setting]]);
    s.*(f.arguments) = boxes[kArgumentsBox[f.setting]];
  }
}

void FinderConfiguration::reset(int finder) {
  // An unknown finder number changes nothing, and the lookup also guards the index into
  // kArgumentsBox. Only the box changes; the settings follow with save().
  if (const FinderInfo* f = finderForSetting(finder)) boxes[kArgumentsBox[finder]] = f->defaultArguments();
}

void FinderConfiguration::browse(int button) {
  // Button numbers are not finder numbers: button 1 belongs to no finder, and button 2 means
  // finder 1, whose location is box 4. The range is tested before the table is indexed.
  static const int kFinderOfButton[5] = {0, -1, 1, 2, 3};
  if (button < 0 || button > 4 || kFinderOfButton[button] < 0) return;
  const int finder = kFinderOfButton[button];
  std::string& box = boxes[kLocationBox[finder]];
  cFileChecker files;
  FileDialogRequest request;
  request.title = "Select File";
  request.filter = "Programs (*)|*";
  request.initialFolder = files.pathName(box);
  request.initialName = files.ShortName(box);
  const std::vector<std::string> chosen = app().dialogs().openFileDialog(request);
  // A dialog that returns no path, or an empty one, leaves the box as it was.
  if (!chosen.empty() && !chosen.front().empty()) box = chosen.front();
}

}  // namespace corv::desk
