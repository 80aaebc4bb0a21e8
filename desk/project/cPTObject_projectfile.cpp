// The project file (.cvn): its writer, its reader with the parsers of the
// lines only the project file carries, and the operations that work with
// project files as a whole (comparison with the saved file, control-point
// import, applying another project's parameters, naming).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "desk/project/cPTObject.h"
#include "desk/metadata/cGPSTrackpointDatabase.h"
#include "desk/project/cPanoConstantConverter.h"
#include "desk/project/photographidentity.h"
#include "desk/project/scripttext.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cFileReader.h"
#include "desk/services/cHourGlass.h"
#include "desk/services/cMsgBoxSuppressor.h"
#include "desk/services/cSettings.h"
#include "desk/services/cdlUtils.h"
#include "desk/services/deskapp.h"
#include "desk/services/markercolor.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"

namespace corv::desk {

namespace {

const char* const CRLF = "\r\n";
// This exact text as currentProjectName marks a project without a name of its own; isUntitled
// compares with it, and generateUnusedNameIfUntitled puts it back when no name is free.
const char* const kUntitled = "Untitled Project.cvn";

// Lets the catch blocks below handle every exception alike: a VbError keeps its own number and
// description, and another exception is converted to one.
VbError asVbError(const std::exception& ex) {
  if (const auto* e = dynamic_cast<const VbError*>(&ex)) return *e;
  return toVbError(ex);
}

bool beginsWith(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

// Format(value, "00").
std::string twoDigits(std::int32_t value) {
  char buf[16];
  // The value is widened before its sign is changed, because the lowest 32-bit number has no
  // positive counterpart in 32 bits. 7 gives "07", -3 gives "-03" and 123 stays "123".
  const long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
  std::snprintf(buf, sizeof buf, value < 0 ? "-%02lld" : "%02lld", magnitude);
  return buf;
}

std::string boolDigit(bool value) { return value ? "1" : "0"; }
std::int32_t wholeNumber(const std::string& text) { return vbCLng(vbVal(text)); }

// Keyword lines a project file may carry that today's writer never writes:
// files of the older layout hold them.
bool isOlderLayoutKeyword(const std::string& line) {
  // The dash matters: today's writer stores the status as "# ProjectStatusCode:", with a blank
  // after the "#", which is not a keyword line.
  for (const char* key : {"#-fileversion", "#-RunEnblendOnOutput", "#-ProjectStatusCode"})
    if (beginsWith(line, key)) return true;
  return false;
}

// A saved project ends with its end line. A file of the older layout, in which
// every image is described by its i or o line alone, never had one: it holds
// no keyword lines but those of its own time and at least one image line. A
// file with any other keyword line (today's writer begins with them) and no
// end line was cut short.
bool isWholeProjectFile(const std::vector<std::string>& lines) {
  // The end line settles the matter as soon as it is met. Without it, a file with "#-fileversion"
  // and "i " lines passes as the older layout, while one with "#-jpegquality" is taken as cut
  // short, however many image lines it has.
  bool keywords = false, imageLine = false;
  for (const std::string& line : lines) {
    if (trimSpacesAndTabs(line) == "# End of script") return true;
    if (beginsWith(line, "#-") && !isOlderLayoutKeyword(line)) keywords = true;
    if (line.size() > 1 && (line[0] == 'i' || line[0] == 'o') && line[1] == ' ') imageLine = true;
  }
  return !keywords && imageLine;
}

// Whether a file refused for want of its end line is no project file at all
// (a photograph, a track, a settings file) rather than one cut short. A
// project, also a cut one, is text made of the lines the reader takes: comment
// and keyword lines ("#") and script lines (a letter and a blank, or the v
// line alone). The first line that tells decides: a control character other
// than a tab marks binary content, a line of a project marks a project. A text
// without such a line is none. An empty file may be a project whose writing
// never began.
bool isNotAProjectFile(const std::vector<std::string>& lines) {
  // Stays false when the file has no lines or blank ones only, so such a file is reported as
  // incomplete and not as something other than a project.
  bool text = false;
  for (const std::string& line : lines) {
    if (trimSpacesAndTabs(line).empty()) continue;
    text = true;
    if (std::any_of(line.begin(), line.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; }))
      return true;
    if (line[0] == '#') return false;
    // These are the ten letters that ProjectFileReader::readLine has a case for. A new kind of
    // script line has to be added in both places, or a cut file that begins with it could be
    // reported as no project file.
    if (std::string_view("pmoicCrvzt").find(line[0]) != std::string_view::npos &&
        (line.size() == 1 || line[1] == ' ' || line[1] == '\t'))
      return false;
  }
  return text;
}

// A line as a message shows it: a line of many thousand characters is cut.
std::string shownLine(const std::string& line) {
  constexpr std::size_t kShown = 1000;
  if (line.size() <= kShown) return line;
  return line.substr(0, kShown) + "... (" + std::to_string(line.size()) + " characters)";
}

// The path of an image as a project file stores it, made absolute against the
// project's folder. A relative name written on Windows has "\" between its
// folders; it keeps it only when a file of that very name exists here.
std::string storedImagePath(const std::string& stored, const std::string& folder) {
  const cFileChecker files;
  if (files.isAbsolute(stored) || stored.find('\\') == std::string::npos) return files.makeAbsolute(stored, folder);
  struct stat st {};
  // The name is tested with its backslashes intact, since a backslash is an ordinary character in
  // a file name here. Only when no such file exists are they read as folder separators.
  if (::stat((addBackslash(folder) + stored).c_str(), &st) == 0) return files.makeAbsolute(stored, folder);
  return files.makeAbsolute(backslashesToSlashes(stored), folder);
}

// The full path of the image that the i or o line completing a "#-imgfile"
// line gives (the first such line after it, before the next "#-imgfile"
// line); empty when there is none.
std::string completingLinePath(const std::vector<std::string>& lines, std::size_t from) {
  // The next "#-imgfile" line ends the search, so an image without an i or o line of its own does
  // not get the path of the image after it.
  for (std::size_t k = from; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    if (beginsWith(line, "#-imgfile")) return {};
    if (line.empty() || (line[0] != 'o' && line[0] != 'i')) continue;
    const std::string name = getOptionValue(line, " n");
    return name.empty() ? std::string() : unquoteString(name);
  }
  return {};
}

// The path of the image of a "#-imgfile" line. A name saved without its
// folder (short file names) is looked for in the project's folder; when it is
// not there, the full path that the image's o line holds (the writer always
// gives it) is taken when it names a file of the same name: that is where the
// photograph was, and a path made up against the project's folder would
// replace it at the next save.
std::string imagePathOfLine(const std::string& stored, const std::string& fullPath, const std::string& folder) {
  // The path from the o line is used only when the stored name is relative, the o line gives a
  // usable absolute path, nothing lies at the place made from the project's folder, and both end
  // in the same file name. For a project in /p, "x.jpg" with an o line naming "/photos/x.jpg"
  // becomes "/photos/x.jpg" if /p/x.jpg does not exist; otherwise it becomes /p/x.jpg.
  const std::string made = storedImagePath(stored, folder);
  const cFileChecker files;
  if (files.isAbsolute(stored) || fullPath.empty() || !files.isAbsolute(fullPath) || !isPossibleFileName(fullPath) ||
      files.FileExists(made) || files.ShortName(fullPath) != files.ShortName(backslashesToSlashes(stored)))
    return made;
  debugOutput("Image " + stored + " is not in the project's folder; taking the path of its o line: " + fullPath);
  return fullPath;
}

// "1 control point", "3 links".
std::string countOf(std::size_t n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

}  // namespace

// ---- Writer ---------------------------------------------------------------------------

std::string cPTObject::create_imgfile_line(const cFileData& f) const {
  return create_imgfile_line_ex(f, settings().useShortFileNames);
}

// Yields a line such as: #-imgfile 4000 3000 o6 y=0 "a.jpg", which parse_imgfile_line takes apart
// again. A file name that cannot stand in a script raises an error before anything is built;
// during saving, createProjectFile catches it and gives up the whole file.
std::string cPTObject::create_imgfile_line_ex(const cFileData& f, bool useShortFileNames) const {
  if (!isSafeScriptFileName(f.name)) throw VbError(vberr::InvalidCall, unsafeFileNameMessage(f.name));
  std::string line = "#-imgfile " + std::to_string(f.width) + " " + std::to_string(f.height);
  // Orientations 0 and 1 are left out of the line, so the reader leaves the field of a new record
  // as it is in that case.
  if (f.orientation > 1) line += " o" + std::to_string(f.orientation);
  const std::pair<char, const std::string*> links[] = {
      {'y', &f.link_yaw}, {'p', &f.link_pitch}, {'r', &f.link_roll}, {'a', &f.link_a}, {'b', &f.link_b},
      {'c', &f.link_c},   {'d', &f.link_d},     {'e', &f.link_e},    {'g', &f.link_g}, {'t', &f.link_t},
      {'v', &f.link_v}};
  // Links are held as file names but stored as 0-based image numbers: a link to the first image
  // has index 1 and is written as 0. The reader turns the numbers back into names in
  // updateImageLinkNumbersToNames once all images are known.
  for (const auto& [letter, link] : links)
    if (!link->empty())
      line += std::string(" ") + letter + "=" + std::to_string(indexForFilename(*link, false) - 1);
  line += " " + quoteString(useShortFileNames ? cFileChecker().ShortName(f.name) : f.name) + CRLF;
  return line;
}

std::string cPTObject::create_project_global_lens_param_line() const {
  return " a" + vbTextSingle(lens_a) + " b" + vbTextSingle(lens_b) + " c" + vbTextSingle(lens_c) + " d" +
         vbTextSingle(lens_d) + " e" + vbTextSingle(lens_e) + " g" + vbTextSingle(lens_g) + " t" +
         vbTextSingle(lens_t) + " v" + vbTextSingle(lens_FOV);
}

// Lists the letters of the flags that are on. The blank before each letter is needed, because the
// reader searches for " a", " b" and so on.
std::string cPTObject::create_project_global_lens_param_opt_settings() const {
  std::string out;
  const std::pair<bool, const char*> flags[] = {{optimize_a, " a"}, {optimize_b, " b"}, {optimize_c, " c"},
                                                {optimize_d, " d"}, {optimize_e, " e"}, {optimize_g, " g"},
                                                {optimize_t, " t"}, {optimize_FOV, " v"}};
  for (const auto& [flag, text] : flags)
    if (flag) out += text;
  return out;
}

// Works the other way round from the optimizer settings: the letters of the parameters that are
// not linked are listed. With link_b and link_FOV false the result is "b v ", and an empty text
// means that everything is linked.
std::string cPTObject::create_unlinked_params() const {
  std::string out;
  const std::pair<bool, const char*> flags[] = {{link_a, "a "}, {link_b, "b "}, {link_c, "c "},
                                                {link_d, "d "}, {link_e, "e "}, {link_g, "g "},
                                                {link_t, "t "}, {link_FOV, "v "}};
  for (const auto& [flag, text] : flags)
    if (!flag) out += text;
  return out;
}

// Builds one line for all images with 0-based image numbers, to which parse_v_line adds 1. If the
// first image optimizes pitch and yaw and the second its field of view, the line is "v p0 y0 v1".
// With nothing to optimize it is a lone "v". With allEngines true, the camera and photometric
// variables are included whichever stitcher is configured.
std::string cPTObject::projectFileVLine(bool allEngines) {
  std::vector<std::string> pieces;
  std::int32_t i = 0;
  for (const auto& f : colImageFiles) {
    raiseStatusUpdate("Preparing optimizer: " + std::to_string(i));
    const std::string n = std::to_string(i);
    std::string piece;
    // One flag can stand for several variables: "YZ" for image number 2 adds " Y2 Z2".
    // parse_v_line sets the same flag for either letter.
    const auto add = [&](bool flag, const char* letters) {
      if (!flag) return;
      for (const char* c = letters; *c; ++c) piece += std::string(" ") + *c + n;
    };
    add(f->optimizePitch, "p");
    add(f->optimizeRoll, "r");
    add(f->optimizeYaw, "y");
    add(f->optimize_a, "a");
    add(f->optimize_b, "b");
    add(f->optimize_c, "c");
    add(f->optimize_d, "d");
    add(f->optimize_e, "e");
    add(f->optimize_g, "g");
    add(f->optimize_t, "t");
    add(f->optimize_FOV, "v");
    if (allEngines || usesOwnStitcher()) {
      add(f->optimize_camera_A, "A");
      add(f->optimize_camera_B, "B");
      add(f->optimize_camera_C, "C");
      add(f->optimize_camera_D, "D");
      add(f->optimize_camera_E, "E");
      add(f->optimize_camera_F, "F");
      add(f->optimize_photometric_exposure, "X");
      add(f->optimize_photometric_whitebalance, "YZ");
      add(f->optimize_photometric_vignette_params, "TUV");
      add(f->optimize_photometric_vignette_ctr, "PQ");
      add(f->optimize_photometric_response_curve, "IJKLM");
    }
    pieces.push_back(std::move(piece));
    ++i;
  }
  std::string line = "v";
  for (const std::string& piece : pieces) line += piece;
  return line;
}

// Builds the whole text in memory and leaves writing it to the caller. Any failure, such as an
// unusable file name or a control point on an unknown image, ends in the catch block, which shows
// a message and returns an empty string; a caller must take that as a failure and not as a file to
// write. Metadata that is still empty may be filled on the way, so the call can change the
// project's EXIF summary and position.
std::string cPTObject::createProjectFile() {
  try {
    DeskApp& a = app();
    const std::uint32_t started = a.clock().tickCount();
    const cSettings& s = settings();
    const cPanoConstantConverter vocabulary(usesOwnStitcher());
    std::string t;
    const auto line = [&t](const std::string& text) { t += text + CRLF; };
    // A value never starts a line of its own: a line end in a text (an EXIF tag
    // of a photograph, a name typed in a dialog) becomes a blank.
    const auto key = [&line](const char* k, const std::string& value) {
      line(std::string(k) + " " + oneLineText(value));
    };
    // A command is not changed behind the user's back: one that would not stay
    // on its line is refused.
    if (holdsLineBreak(postProcessCmdLine))
      throw VbError(vberr::InvalidCall,
                    "The post-processing command holds a line break; a project file keeps it on one line. "
                    "Change the command (Post-Processing settings) and save again.");

    // These first four lines (stitcher, creation time, version, status) are left out of the
    // comparison in hasChangedSinceLastSave, which begins at the fifth non-empty line. Adding or
    // removing a line here means changing the start of that loop too.
    line("# Script file for " + oneLineText(stitcherBaseName(s.PTStitcherLocation)));
    line("# Created " + a.clock().now().toText() + " by " + kProgramTitle);
    const ProgramVersion version = programVersion();
    line("# ProjectFileVersion " + std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.revision));
    line("# ProjectStatusCode: " + std::to_string(projectStatus));
    line("#");
    line("# Global Project Parameters: ");
    // Each keyword below is matched by its prefix in the reader, so the spelling here and there
    // must agree. Some of the values come from the application's settings and not from the
    // project, which is why reading a project file changes those settings.
    key("#-jpegquality", std::to_string(s.JPEG_Quality));
    key("#-ColorCorrectSelectMode", std::to_string(color_correct_ref_image_select_mode));
    key("#-ColorCorrectRefImage", std::to_string(color_correct_ref_image_num));
    key("#-previewwidth", std::to_string(preview_width));
    key("#-previewheight", std::to_string(preview_height));
    key("#-OutputFormat", vocabulary.panoFormatTypeStringForIndex(output_file_format));
    key("#-OutputBitDepth", std::to_string(output_bit_depth));
    key("#-FocalLengthMultiplier", vbTextSingle(focal_length_multiplier));
    key("#-GlobalLensParams", create_project_global_lens_param_line());
    key("#-GlobalLensOptimizerSettings", create_project_global_lens_param_opt_settings());
    key("#-UnlinkedParams", create_unlinked_params());
    key("#-MorphToFitSetting", std::to_string(morphToFit));
    // Written after "#-OutputFormat" on purpose of effect: on reading, a value other than 0 also
    // sets the output format to blended TIFF and so overrides the format read before it.
    key("#-RunBlenderProgramOnOutput", runBlenderOnOutput ? "-1" : "0");
    key("#-StackerProgramMode", std::to_string(stackerProgramMode));
    key("#-EnablePostProcess", boolDigit(bPostProcess));
    key("#-PostProcessCmdLine", postProcessCmdLine);
    key("#-EnablePreProcess", boolDigit(bPreProcess));
    key("#-ReferenceImage", std::to_string(referenceImage));
    key("#-UserDefinedProjection_XPOS", s.projectionUserDefinedXPos);
    key("#-UserDefinedProjection_YPOS", s.projectionUserDefinedYPos);
    key("#-UserDefinedProjection_YAW", s.projectionUserDefinedYaw);
    key("#-UserDefinedProjection_PITCH", s.projectionUserDefinedPitch);
    key("#-CylindricalEqualAreaStandardLatitude", vbText(s.projectionCylindricalEqualAreaStandardLatitude));
    key("#-CylindricalEquidistantStandardLatitude", vbText(s.projectionCylindricalEquidistantStandardLatitude));
    key("#-CylindricalExFactor", vbText(s.projectionCylindricalExFactor));
    key("#-HybridQuadrant1", std::to_string(s.projectionHybridQuadrant1));
    key("#-HybridQuadrant2", std::to_string(s.projectionHybridQuadrant2));
    key("#-HybridQuadrant3", std::to_string(s.projectionHybridQuadrant3));
    key("#-HybridQuadrant4", std::to_string(s.projectionHybridQuadrant4));
    key("#-RectiCylindricalTransitionStart", vbText(s.projectionRectiCylindricalTransitionStart));
    key("#-RectiCylindricalTransitionEnd", vbText(s.projectionRectiCylindricalTransitionEnd));
    key("#-SqueezedRectilinearHorizStart", std::to_string(s.projectionSqueezedRectilinearHorizStart));
    key("#-SqueezedRectilinearHorizAmount", vbText(s.projectionSqueezedRectilinearHorizAmount));
    key("#-SqueezedRectilinearVertStart", std::to_string(s.projectionSqueezedRectilinearVertStart));
    key("#-SqueezedRectilinearVertAmount", vbText(s.projectionSqueezedRectilinearVertAmount));
    {
      // One entry per image, in list order, as the reader matches them by position. Flags are
      // single digits without separators, so three images may give "101"; stack numbers are
      // separated by commas, as in "01,01,02".
      std::string stitch, photometric, groups, layers, blend;
      for (const auto& f : colImageFiles) {
        stitch += boolDigit(f->useWhenStitching);
        photometric += boolDigit(f->usewhenPhotometricOptimize);
        groups += (groups.empty() ? "" : ",") + twoDigits(f->stackID);
        layers += (layers.empty() ? "" : ",") + twoDigits(f->stackLayer);
        blend += (blend.empty() ? "" : ",") + boolDigit(f->blendBeforeStacking);
      }
      key("#-UseWhenStitching", stitch);
      key("#-UseWhenPhotometricOptimize", photometric);
      key("#-StackGroups", groups);
      key("#-StackLayers", layers);
      key("#-BlendBeforeStacking", blend);
    }
    const auto& md = projectMetadata();
    if (!md->exif_populated && colImageFiles.count() > 0) {
      // A source image whose EXIF data cannot be read leaves the summary empty;
      // it does not stop the project from being saved.
      try {
        md->populateEXIFFromFiledata(*colImageFiles.item(1));
      } catch (const std::exception& ex) {
        debugOutput("createProjectFile: EXIF summary not filled: " + asVbError(ex).description());
      }
    }
    if (md->exif_populated) {
      key("#-EXIF Source Image", md->exif_source_image);
      key("#-EXIF Aperture", md->aperture);
      key("#-EXIF Shutter", md->shutter);
      key("#-EXIF Focal Length", md->focal_length);
      key("#-EXIF Camera Model", md->camera_model);
    }
    // Has to follow the EXIF step above, because the look-up goes by the date and camera model
    // held in the metadata. It has to come before the GPS lines below, which write what it finds.
    fillGpsFromTracks(*md);
    key("#-ImageDateTime", md->dateTime);
    key("#-ImageName", md->name);
    key("#-ImageLocation", md->location);
    // One line per line of the comment, whatever ends its lines (the dialog's
    // box gives LF, a comment read back CR LF).
    if (!md->comment.empty())
      for (const std::string& part : textLines(md->comment)) key("#-ImageComment", part);
    key("#-ImageGPSLongitude", vbText(md->gpsData.longitude));
    key("#-ImageGPSLatitude", vbText(md->gpsData.latitude));
    key("#-ImageGPSAltitude", vbTextSingle(static_cast<float>(md->gpsData.altitude)));
    line("#");
    line("");
    line("");
    line("# Panorama Output Settings: ");
    t += create_p_line(false, projection);
    line("");
    line("");
    line("# Stitcher mode settings: (modify as needed)");
    line(create_m_line());
    line("");
    line("# Source Image File Data:");
    std::int32_t i = 0;
    for (const auto& f : colImageFiles) {
      ++i;
      if (i % 10 == 0) raiseStatusUpdate("Preparing image: " + std::to_string(i));
      // The o line must follow its "#-imgfile" line before any other image line: the reader keeps
      // the image of the first one pending and lets the next i or o line complete it.
      t += create_imgfile_line(*f);
      // Camera and photometric values are kept whatever stitcher is configured.
      line("o " + ioLineParams(*f, false, false, i == 1, false, true));
      line("");
    }
    // The control-point check below looks names up in this map, so it has to match the current
    // image list before the loop starts.
    updateFilenameIndexMap();
    line("");
    line("# Control Point Information:");
    line("# (Do not re-order these)");
    {
      std::vector<std::string> pieces;
      pieces.reserve(colControlPoints.count());
      std::int32_t k = 0;
      for (const auto& cp : colControlPoints) {
        ++k;
        if (k % 50 == 0) raiseStatusUpdate("Preparing control point: " + std::to_string(k));
        // The file holds every point or is not written.
        for (const std::string* image : {&cp->Image1, &cp->image2})
          if (!filenameIndexMap || !filenameIndexMap->find(*image))
            throw VbError(vberr::InvalidCall, "Control point " + std::to_string(k) + " is on " + *image +
                                                  ", which is not one of the project's photographs. The project "
                                                  "file was not written.");
        std::string piece = create_cp_line(*cp);
        // The notes must directly follow the c line of their point, because the reader applies
        // them to the last point it has read. The two flags are written only when they differ from
        // the usual state: morph-to-fit on, or optimizing off.
        piece += "# Control Point No " + std::to_string(k) + ": " + vbTextSingle(cp->optimizerDistance) + CRLF;
        if (cp->useMorphToFit) piece += std::string("# Morph-To-Fit Control Point: 1") + CRLF;
        if (!cp->useWhenOptimizing) piece += std::string("# Do Not Optimize Control Point: 1") + CRLF;
        pieces.push_back(std::move(piece));
      }
      for (const std::string& piece : pieces) t += piece;
    }
    line("");
    line("# Morph-to-fit Information:");
    line("# (Do not re-order these)");
    {
      std::vector<std::string> pieces;
      std::int32_t k = 0;
      for (const auto& cp : colControlPoints) {
        ++k;
        if (k % 50 == 0) raiseStatusUpdate("Preparing morph-to-fit: " + std::to_string(k));
        // A point may have no morph lines, one or two. Each one present must lie on an image of
        // the project, or the save is abandoned, as it is for the points themselves.
        for (const cMorphLine* m : {cp->morphLine1.get(), cp->morphLine2.get()})
          if (m && indexForFilename(m->imageName, false) < 1)
            throw VbError(vberr::InvalidCall, "The morph-to-fit line of control point " + std::to_string(k) +
                                                  " is on " + m->imageName +
                                                  ", which is not one of the project's photographs. The project "
                                                  "file was not written.");
        pieces.push_back(create_morph_C_line(cp->morphLine1.get(), false) +
                         create_morph_C_line(cp->morphLine2.get(), false));
      }
      for (const std::string& piece : pieces) t += piece;
    }
    if (getPolygonCount() > 0) {
      line("");
      line("# Masking Polygons: ");
      std::int32_t k = 0;
      for (const auto& f : colImageFiles) {
        ++k;
        if (k % 10 == 0) raiseStatusUpdate("Preparing polygons: " + std::to_string(k));
        // k counts from 1, while polygon lines carry 0-based image numbers, so the first image's
        // polygons are written with number 0.
        for (const auto& polygon : f->polygons) line(createPolygonLine(*polygon, k - 1));
      }
      line("");
    }
    line("");
    line("# Optimizer Settings Information:");
    // Passes true so that the camera and photometric optimizer flags survive a save made while
    // another stitcher is configured.
    line(projectFileVLine(true));
    line("#");
    // isWholeProjectFile recognises a complete file by exactly this text, so it must be the last
    // thing added. It has no line end after it, which the splitting loop in
    // hasChangedSinceLastSave allows for.
    t += "# End of script";
    debugOutput("=================Project create time: " + std::to_string(a.clock().tickCount() - started));
    return t;
  } catch (const std::exception& ex) {
    const VbError e = asVbError(ex);
    guardedMsgBox("Error creating project file: " + std::string(CRLF) + e.description(), vb::Critical,
                  "Error " + std::to_string(e.number()));
    return {};
  }
}

// ---- Line parsers of the project file --------------------------------------------------------

std::shared_ptr<cFileData> cPTObject::parse_imgfile_line(const std::string& line) {
  try {
    auto f = std::make_shared<cFileData>();
    // The three blanks end the keyword, the width and the height. If one is missing, b3 has no
    // position and the line is refused: a message is shown and the result is null, on which the
    // reader gives up the whole file.
    const std::size_t b1 = line.find(' ');
    const std::size_t b2 = b1 == std::string::npos ? b1 : line.find(' ', b1 + 1);
    const std::size_t b3 = b2 == std::string::npos ? b2 : line.find(' ', b2 + 1);
    if (b3 == std::string::npos) throw VbError(vberr::InvalidCall);
    f->width = strictInt32(line.substr(b1 + 1, b2 - b1 - 1));
    f->height = strictInt32(line.substr(b2 + 1, b3 - b2 - 1));
    std::size_t i = b3;
    const auto valueAfter = [&line](std::size_t at) {
      const std::size_t end = line.find(' ', at);
      return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    };
    // Walks the optional part between the height and the opening quote one character at a time.
    // In: o6 y=0 "a.jpg", the "o" yields orientation 6, the "=" yields a yaw link to number 0, and
    // the quote ends the walk. Stopping there keeps letters and "=" signs in the file name from
    // being read as options.
    while (i < line.size() && line[i] != '"') {
      if (line[i] == 'o') {
        f->orientation = strictInt32(valueAfter(i + 1));
        // Steps over the "o" and the first digit; further digits match no case and are passed one
        // by one.
        i += 2;
        continue;
      }
      if (line[i] == '=' && i > 0) {
        // The number goes through an integer and back, so that the link holds plain digits or the
        // line fails. It stays a 0-based image number until updateImageLinkNumbersToNames runs.
        const std::string number = std::to_string(strictInt16(valueAfter(i + 1)));
        switch (line[i - 1]) {
          case 'y': f->link_yaw = number; break;
          case 'p': f->link_pitch = number; break;
          case 'r': f->link_roll = number; break;
          case 'a': f->link_a = number; break;
          case 'b': f->link_b = number; break;
          case 'c': f->link_c = number; break;
          case 'd': f->link_d = number; break;
          case 'e': f->link_e = number; break;
          case 'g': f->link_g = number; break;
          case 't': f->link_t = number; break;
          case 'v': f->link_v = number; break;
          default: break;
        }
      }
      ++i;
    }
    // Without an opening quote, i has reached the end of the line and the name is taken from an
    // empty text. addImageOfLine then refuses an image without a name.
    f->name = unquoteString(trimSpacesAndTabs(line.substr(std::min(i, line.size()))));
    return f;
  } catch (const std::exception& ex) {
    guardedMsgBox("Error parsing img line: " + std::string(CRLF) + shownLine(line) + CRLF + asVbError(ex).description(),
                  vb::OKOnly, "Parse Error");
    return nullptr;
  }
}

// A bad polygon does not stop the project from loading: the reason goes to the debug log,
// imageNumber becomes -1 and the result is null. On success imageNumber is a 1-based position, but
// whether the project has that image is left to the caller.
std::shared_ptr<cPolygon> cPTObject::parse_polygon_line(const std::string& line, std::int32_t& imageNumber) {
  try {
    auto polygon = std::make_shared<cPolygon>();
    std::int32_t image = 0;
    bool pendingX = false;
    std::int32_t x = 0;
    for (const std::string& part : splitToCollection(line, " ", false)) {
      const char letter = part[0];
      const auto value = [&] { return strictInt32(part.substr(1)); };
      switch (letter) {
        case 'i': image = imageIndexFromNumber(value()); break;
        case 'm': polygon->inverse = value() == 1; break;
        case 'x':
          x = value();
          pendingX = true;
          break;
        case 'y':
          // Coordinates come in pairs, x before y. A y without a fresh x makes the whole line
          // invalid, because the corners after it could no longer be trusted to belong together.
          if (!pendingX) throw VbError(vberr::InvalidCall, "Syntax error in polygon line: " + line);
          polygon->addCoord(x, value());
          pendingX = false;
          break;
        default: break;
      }
    }
    // image starts at 0, so a line without an i entry is refused here as well. Fewer than three
    // corners enclose no area and are refused next.
    if (image <= 0) throw VbError(vberr::InvalidCall, "Polygon line missing/illegal image index");
    if (polygon->count() < 3) throw VbError(vberr::InvalidCall, "Insufficient number of polygon points");
    imageNumber = image;
    return polygon;
  } catch (const std::exception& ex) {
    debugOutput("parse_polygon_line: " + asVbError(ex).description());
    imageNumber = -1;
    return nullptr;
  }
}

// Expects five parts: the letter, three 0-based control-point numbers and the image entry, such as
// "t 0 4 7 i1". The numbers refer to positions in cps, so the collection must still have the order
// of the file. A line that does not fit gives null and a note in the debug log.
std::shared_ptr<cTriangle> cPTObject::parse_t_line(const std::string& line, const CPCollection& cps) const {
  try {
    const std::vector<std::string> parts = splitToCollection(line, " ", true);
    if (parts.size() != 5 || parts[4].size() < 2) {
      debugOutput("parse_t_line error: Invalid t line: " + line);
      return nullptr;
    }
    std::shared_ptr<cControlPoint> p[3];
    for (int k = 0; k < 3; ++k) {
      const std::int32_t n = strictInt32(parts[static_cast<std::size_t>(k + 1)]);
      if (n < 0 || static_cast<std::size_t>(n) >= cps.count()) throw VbError(vberr::SubscriptOutOfRange);
      p[k] = cps.item(static_cast<std::size_t>(n) + 1);
      // Brings the point's two images into a common order, so that the comparison below can match
      // Image1 with Image1 and image2 with image2. The point is shared with the collection, so the
      // swap stays in effect there too.
      p[k]->lowerImageFirst();
    }
    if (p[0]->Image1 != p[1]->Image1 || p[0]->Image1 != p[2]->Image1 || p[0]->image2 != p[1]->image2 ||
        p[0]->image2 != p[2]->image2) {
      debugOutput("parse_t_line error: Control points don't belong to same image: " + line);
      return nullptr;
    }
    const std::string named = filenameForIndex(imageIndexFromNumber(strictInt32(parts[4].substr(1))));
    auto triangle = std::make_shared<cTriangle>();
    // The last argument tells which image of the pair the line named: 1 for the first, 2
    // otherwise.
    triangle->init_from_cp(*p[0], *p[1], *p[2], named == p[0]->Image1 ? 1 : 2);
    debugOutput("Created triangle: " + triangle->toString());
    return triangle;
  } catch (const std::exception& ex) {
    const VbError e = asVbError(ex);
    debugOutput("parse_t_line error: " + std::to_string(e.number()) + ":" + e.description());
    return nullptr;
  }
}

// A line that yields no triangle is left out, and the rest are still tried.
void cPTObject::createTrianglesFromTLines(const std::vector<std::string>& tLines, const CPCollection& cps) {
  for (const std::string& line : tLines)
    if (auto triangle = parse_t_line(line, cps)) colTriangles.add(triangle);
}

void cPTObject::parse_v_line(const std::string& vText, std::int32_t fileVersion, bool clearWhenEmpty) {
  // Drops one leading character: the "v" of a full line or, for text the reader has collected, the
  // blank that followed it.
  const std::string text = trimSpacesAndTabs(vText.empty() ? std::string() : vText.substr(1));
  if (text.empty()) {
    // A saved "v" alone means that nothing is optimized.
    if (clearWhenEmpty) optimizeAll(false);
    return;
  }
  // The line replaces the whole optimizer selection, so all flags are cleared before the listed
  // ones are set.
  optimizeAll(false);
  for (const std::string& token : splitToCollection(text, " ", false)) {
    const char variable = token[0];
    const std::string rest = token.substr(1);
    const std::int32_t number = rest.empty() ? 1 : vbCInt(vbVal(rest));
    // File version 2 counts images from 1 and the others from 0. So "y1" means the first image in
    // version 2 and the second image otherwise. A letter without a number is treated as number 1.
    const std::int32_t position = number + (fileVersion == 2 ? 0 : 1);
    const auto image = fileDataForIndex(position);
    if (!image) {
      guardedMsgBox("Error parsing v line...Can't optimize a non-existent image (" + std::string(1, variable) +
                        std::to_string(position) + ").  Ignoring the rest of this line.",
                    vb::OKOnly, "Error");
      // Flags set by earlier entries of the line stay set; the entries after the bad one are not
      // read.
      return;
    }
    cFileData& f = *image;
    switch (variable) {
      case 'a': f.optimize_a = true; break;
      case 'b': f.optimize_b = true; break;
      case 'c': f.optimize_c = true; break;
      case 'd': f.optimize_d = true; break;
      case 'e': f.optimize_e = true; break;
      case 'g': f.optimize_g = true; break;
      case 't': f.optimize_t = true; break;
      case 'y': f.optimizeYaw = true; break;
      case 'p': f.optimizePitch = true; break;
      case 'r': f.optimizeRoll = true; break;
      case 'v': f.optimize_FOV = true; break;
      case 'A': f.optimize_camera_A = true; break;
      case 'B': f.optimize_camera_B = true; break;
      case 'C': f.optimize_camera_C = true; break;
      case 'D': f.optimize_camera_D = true; break;
      case 'E': f.optimize_camera_E = true; break;
      case 'F': f.optimize_camera_F = true; break;
      case 'G': f.optimize_camera_G = true; break;
      case 'H': f.optimize_camera_H = true; break;
      case 'X': f.optimize_photometric_exposure = true; break;
      case 'Y': case 'Z': f.optimize_photometric_whitebalance = true; break;
      case 'P': case 'Q': f.optimize_photometric_vignette_ctr = true; break;
      case 'T': case 'U': case 'V': f.optimize_photometric_vignette_params = true; break;
      case 'I': case 'J': case 'K': case 'L': case 'M': f.optimize_photometric_response_curve = true; break;
      default:
        guardedMsgBox("Unknown param (" + std::string(1, variable) + ") in vline...ignoring", vb::OKOnly,
                      "Parse error");
        break;
    }
  }
}

void cPTObject::parse_p_line(const std::string& line) {
  try {
    // Runs one assignment and swallows a type mismatch, so a field that is missing or is no number
    // leaves the project's current value in place and the next field is still read. Other errors
    // go on to the outer catch, which shows a message and skips the rest of the line.
    const auto field = [](auto&& body) {
      try {
        body();
      } catch (const VbError& e) {
        if (e.number() != vberr::TypeMismatch) throw;
      }
    };
    const std::string list = unquoteString(getOptionValue(line, " p"));
    if (line.find(" n\"") != std::string::npos) {
      std::string token = unquoteString(getOptionValue(line, " n"));
      // The format name ends at the first blank; anything after it in the quoted text is options
      // and would keep the name from being recognised.
      if (const auto blank = token.find(' '); blank != std::string::npos) token = token.substr(0, blank);
      output_file_format = cPanoConstantConverter(usesOwnStitcher()).indexForPanoFormat(token);
    }
    field([&] { full_width = strictInt32(getOptionValue(line, " w")); });
    field([&] { full_height = strictInt32(getOptionValue(line, " h")); });
    field([&] { projection = strictInt32(getOptionValue(line, " f")); });
    field([&] { full_FOV = mcSng(getOptionValue(line, " v")); });
    field([&] { full_feather_Width = strictInt16(getOptionValue(line, " u")); });
    // Comes after the projection field, because the projection decides what the numbers in the
    // list mean.
    parse_p_line_extra_params(projection, list);
    // The first match wins: k before b before d. A line with none of them switches colour
    // correction off, whatever was set before.
    if (lineContainsText(line, " k")) color_correct_mode = kCorrectColorsAndBrightness;
    else if (lineContainsText(line, " b")) color_correct_mode = kCorrectBrightnessOnly;
    else if (lineContainsText(line, " d")) color_correct_mode = kCorrectColorsOnly;
    else color_correct_mode = kCorrectNothing;
  } catch (const std::exception& ex) {
    guardedMsgBox("Error parsing p line: " + std::string(CRLF) + line + CRLF + asVbError(ex).description(),
                  vb::OKOnly, "Parse error");
  }
}

// The values go into the application's settings and not into the project. Errors are reported here
// and do not reach parse_p_line, so the colour-correction options after the call are still read.
void cPTObject::parse_p_line_extra_params(std::int32_t projectionCode, const std::string& list) {
  try {
    parsePLineExtraParams(projectionCode, list, settings());
  } catch (const std::exception& ex) {
    const VbError e = asVbError(ex);
    guardedMsgBox("Error parsing projection parameters in p line: " + e.description(), vb::Critical,
                  "Error " + std::to_string(e.number()));
  }
}

// Catches nothing itself, unlike parse_p_line: an exception from a bad number reaches
// readProjectFileLines, and the project is not opened.
void cPTObject::parse_m_line(const std::string& line) {
  interpolatorSetting = strictInt16(getOptionValue(line, " i"));
  gamma = mcSng(getOptionValue(line, " g"));
}

// ---- Reader --------------------------------------------------------------------------------

void cPTObject::setDefaultsBeforeLoading() {
  setDefaults();
  // All off before reading, because the optimizer settings line can only switch flags on. A flag
  // left on here would survive a file that does not list it.
  optimize_a = optimize_b = optimize_c = optimize_d = optimize_e = optimize_g = optimize_t = optimize_FOV = false;
}

void cPTObject::parse_project_global_lens_param_line(const std::string& text) {
  const std::pair<const char*, float*> values[] = {{"a", &lens_a}, {"b", &lens_b}, {"c", &lens_c}, {"d", &lens_d},
                                                   {"e", &lens_e}, {"g", &lens_g}, {"t", &lens_t}, {"v", &lens_FOV}};
  // A letter that is missing from the line keeps its value, so a file without one of the
  // parameters leaves the default in place.
  for (const auto& [letter, target] : values) {
    const std::string value = getOptionValue(text, letter);
    if (!value.empty()) *target = mcSng(value);
  }
}

void cPTObject::parse_project_global_lens_param_opt_settings(const std::string& text) {
  const std::pair<const char*, bool*> flags[] = {{" a", &optimize_a}, {" b", &optimize_b}, {" c", &optimize_c},
                                                 {" d", &optimize_d}, {" e", &optimize_e}, {" g", &optimize_g},
                                                 {" t", &optimize_t}, {" v", &optimize_FOV}};
  for (const auto& [letter, flag] : flags)
    if (text.find(letter) != std::string::npos) *flag = true;
}

// Sets every flag both ways: a listed letter means not linked, a missing one means linked. For "b
// v " link_b and link_FOV become false and the other six true.
void cPTObject::parse_unlinked_params(const std::string& text) {
  const std::pair<char, bool*> flags[] = {{'a', &link_a}, {'b', &link_b}, {'c', &link_c}, {'d', &link_d},
                                          {'e', &link_e}, {'g', &link_g}, {'t', &link_t}, {'v', &link_FOV}};
  for (const auto& [letter, flag] : flags) *flag = text.find(letter) == std::string::npos;
}

// Handles one "#-" line and ignores keywords it does not know. Values land in the project, its
// metadata or the application's settings; populateFromProjectFile keeps a copy of the settings for
// a reading that fails. A value that cannot be read costs its own line only: the message is shown
// and the file is read on.
void cPTObject::parseProjectFileGlobals(const std::string& line) {
  cSettings& s = settings();
  auto& md = *projectMetadata();
  try {
    // The keys are recognised at the start of the line only, so a value that
    // happens to hold another key's text (a comment, a command line) keeps its meaning.
    const auto rest = [&line](const std::string& k) { return line.substr(k.size()); };
    const auto is = [&line](const std::string& k) { return beginsWith(line, k); };
    // Each test stores its keyword in k and then compares, so inside the branch rest(k) cuts off
    // exactly the keyword that matched. Keywords that end in a blank give their value without it,
    // which matters for texts; those without one leave the blank to the number conversion.
    std::string k;
    if (is(k = "#-jpegquality")) s.JPEG_Quality = static_cast<std::int16_t>(wholeNumber(rest(k)));
    else if (is(k = "#-ColorCorrectSelectMode")) color_correct_ref_image_select_mode = vbCInt(vbVal(rest(k)));
    else if (is(k = "#-ColorCorrectRefImage")) color_correct_ref_image_num = vbCInt(vbVal(rest(k)));
    else if (is(k = "#-previewwidth")) preview_width = wholeNumber(rest(k));
    else if (is(k = "#-previewheight")) preview_height = wholeNumber(rest(k));
    else if (is(k = "#-ProjectStatusCode")) projectStatus = vbCInt(vbVal(rest(k).substr(rest(k).find_first_of("-0123456789") == std::string::npos ? 0 : rest(k).find_first_of("-0123456789"))));
    else if (is(k = "#-OutputFormat")) {
      const std::string token = unquoteString(trimSpacesAndTabs(rest(k)));
      output_file_format = cPanoConstantConverter(usesOwnStitcher()).indexForPanoFormat(token);
      if (output_file_format < 0)
        guardedMsgBox("Don't recognize " + rest(k) + " as a legitimate output file format", vb::OKOnly, "Error");
    } else if (is(k = "#-OutputBitDepth")) output_bit_depth = vbCInt(vbVal(rest(k)));
    else if (is(k = "#-FocalLengthMultiplier")) focal_length_multiplier = mcSng(rest(k));
    else if (is(k = "#-GlobalLensParams")) {
      try {
        parse_project_global_lens_param_line(rest(k));
      } catch (const std::exception&) {
        guardedMsgBox("Error parsing Global lens parameters", vb::OKOnly, "Error");
      }
    } else if (is(k = "#-GlobalLensOptimizerSettings")) {
      try {
        parse_project_global_lens_param_opt_settings(rest(k));
      } catch (const std::exception&) {
        guardedMsgBox("Error parsing global lens param settings", vb::OKOnly, "Non-Fatal Error");
      }
    } else if (is(k = "#-UnlinkedParams")) {
      std::string r = rest(k);
      if (!r.empty() && r[0] == ' ') r.erase(0, 1);
      parse_unlinked_params(r);
    } else if (is(k = "#-RunEnblendOnOutput") || is(k = "#-RunBlenderProgramOnOutput")) {
      // A value of 0 changes nothing. Any other value, such as the -1 that the writer uses for
      // true, also selects the blended TIFF format in place of the one read earlier.
      if (vbVal(rest(k)) != 0) {
        output_file_format = kOutputBlendedTiff;
        runBlenderOnOutput = true;
      }
    } else if (is(k = "#-StackerProgramMode")) stackerProgramMode = vbCInt(vbVal(rest(k)));
    else if (is(k = "#-EnablePostProcess")) bPostProcess = wholeNumber(rest(k)) != 0;
    else if (is(k = "#-PostProcessCmdLine ")) {
      // The command is kept exactly as written after the single blank, and the flag records that
      // it came from a file and not from the user's own input.
      postProcessCmdLine = rest(k);
      postProcessCmdLineFromFile = true;
    } else if (is(k = "#-EnablePreProcess")) bPreProcess = wholeNumber(rest(k)) != 0;
    else if (is(k = "#-ReferenceImage")) referenceImage = vbCInt(vbVal(rest(k)));
    else if (is(k = "#-EXIF Source Image ")) {
      md.exif_source_image = rest(k);
      // Tells createProjectFile that a summary exists, so that the next save writes these values
      // and does not read them from the first image again.
      md.exif_populated = true;
    } else if (is(k = "#-EXIF Aperture ")) md.aperture = rest(k);
    else if (is(k = "#-EXIF Shutter ")) md.shutter = rest(k);
    else if (is(k = "#-EXIF Focal Length ")) md.focal_length = rest(k);
    else if (is(k = "#-EXIF Camera Model ")) md.camera_model = rest(k);
    else if (is(k = "#-ImageDateTime ")) {
      md.dateTime = rest(k);
      // Written after the EXIF summary: a date without one was typed.
      md.dateTimeTyped = !md.exif_populated && !md.dateTime.empty();
    }
    else if (is(k = "#-ImageName ")) md.name = rest(k);
    else if (is(k = "#-ImageLocation ")) md.location = rest(k);
    // "#-ImageComment" lines are joined by the reader.
    else if (is(k = "#-ImageGPSLongitude ")) md.gpsData.longitude = mCDblKeepingNonFinite(rest(k));
    else if (is(k = "#-ImageGPSLatitude ")) md.gpsData.latitude = mCDblKeepingNonFinite(rest(k));
    else if (is(k = "#-ImageGPSAltitude ")) md.gpsData.altitude = mcSng(rest(k));
    else if (is(k = "#-UserDefinedProjection_XPOS ")) s.projectionUserDefinedXPos = trimSpacesAndTabs(rest(k));
    else if (is(k = "#-UserDefinedProjection_YPOS ")) s.projectionUserDefinedYPos = trimSpacesAndTabs(rest(k));
    else if (is(k = "#-UserDefinedProjection_YAW ")) s.projectionUserDefinedYaw = trimSpacesAndTabs(rest(k));
    else if (is(k = "#-UserDefinedProjection_PITCH ")) s.projectionUserDefinedPitch = trimSpacesAndTabs(rest(k));
    else if (is(k = "#-CylindricalEqualAreaStandardLatitude ")) s.projectionCylindricalEqualAreaStandardLatitude = mCDbl(rest(k));
    else if (is(k = "#-CylindricalEquidistantStandardLatitude ")) s.projectionCylindricalEquidistantStandardLatitude = mCDbl(rest(k));
    else if (is(k = "#-CylindricalExFactor ")) s.projectionCylindricalExFactor = mCDbl(rest(k));
    else if (is(k = "#-HybridQuadrant1 ")) s.projectionHybridQuadrant1 = wholeNumber(rest(k));
    else if (is(k = "#-HybridQuadrant2 ")) s.projectionHybridQuadrant2 = wholeNumber(rest(k));
    else if (is(k = "#-HybridQuadrant3 ")) s.projectionHybridQuadrant3 = wholeNumber(rest(k));
    else if (is(k = "#-HybridQuadrant4 ")) s.projectionHybridQuadrant4 = wholeNumber(rest(k));
    else if (is(k = "#-RectiCylindricalTransitionStart ")) s.projectionRectiCylindricalTransitionStart = mCDbl(rest(k));
    else if (is(k = "#-RectiCylindricalTransitionEnd ")) s.projectionRectiCylindricalTransitionEnd = mCDbl(rest(k));
    else if (is(k = "#-SqueezedRectilinearHorizStart ")) s.projectionSqueezedRectilinearHorizStart = wholeNumber(rest(k));
    else if (is(k = "#-SqueezedRectilinearVertStart ")) s.projectionSqueezedRectilinearVertStart = wholeNumber(rest(k));
    else if (is(k = "#-SqueezedRectilinearHorizAmount ")) s.projectionSqueezedRectilinearHorizAmount = mCDbl(rest(k));
    else if (is(k = "#-SqueezedRectilinearVertAmount ")) s.projectionSqueezedRectilinearVertAmount = mCDbl(rest(k));
  } catch (const std::exception&) {
    guardedMsgBox("Error parsing Project Global Parameter: " + std::string(CRLF) + CRLF + line + CRLF + CRLF +
                      "Continuing to parse file",
                  vb::OKOnly, "Non-Fatal Error");
  }
}

// Links, control points and photometric points that name an image the file
// does not hold would make every later optimizer script fail: they are dropped,
// and the user is told once. Runs while the links still hold image numbers.
void cPTObject::dropWhatNamesNoImage() {
  const std::int64_t imageCount = static_cast<std::int64_t>(colImageFiles.count());
  std::size_t links = 0;
  for (const auto& f : colImageFiles)
    for (std::string* link : {&f->link_a, &f->link_b, &f->link_c, &f->link_d, &f->link_e, &f->link_g, &f->link_t,
                              &f->link_v, &f->link_yaw, &f->link_pitch, &f->link_roll}) {
      if (link->empty()) continue;
      // The links are still 0-based numbers at this point: in a project of three images "0" to "2"
      // stay, while "3" and "-2" are cleared.
      const double position = vbVal(*link);
      if (position >= 0 && position < imageCount) continue;
      link->clear();
      ++links;
    }
  const auto held = [this](const std::string& name) { return colImageFiles.hasKey(name); };
  std::size_t points = 0;
  if (std::any_of(colControlPoints.begin(), colControlPoints.end(),
                  [&](const auto& cp) { return !held(cp->Image1) || !held(cp->image2); })) {
    // The collection is rebuilt and swapped only when at least one point has to go; otherwise the
    // original is left untouched. The difference of the two counts is what the message reports.
    CPCollection kept;
    for (const auto& cp : colControlPoints)
      if (held(cp->Image1) && held(cp->image2)) kept.add(cp);
    points = colControlPoints.count() - kept.count();
    colControlPoints = std::move(kept);
  }
  std::size_t photometricPoints = 0;
  if (std::any_of(colPhotometricPoints.begin(), colPhotometricPoints.end(),
                  [&](const auto& p) { return !held(p->Image1) || !held(p->image2); })) {
    PhotometricPointCollection kept;
    for (std::size_t k = 1; k <= colPhotometricPoints.count(); ++k) {
      const auto& p = colPhotometricPoints.item(k);
      // The key is carried over with the point, so look-ups by key still work in the rebuilt
      // collection.
      if (held(p->Image1) && held(p->image2)) kept.add(p, colPhotometricPoints.keyAt(k));
    }
    photometricPoints = colPhotometricPoints.count() - kept.count();
    colPhotometricPoints = std::move(kept);
  }
  if (links + points + photometricPoints == 0) return;
  std::vector<std::string> parts;
  if (points > 0) parts.push_back(countOf(points, "control point"));
  if (photometricPoints > 0) parts.push_back(countOf(photometricPoints, "photometric point"));
  if (links > 0) parts.push_back(countOf(links, "link"));
  std::string what = parts[0];
  // The last part is joined with "and", earlier ones with a comma: "2 control points, 1
  // photometric point and 3 links". parts[0] exists because the method has returned already when
  // all three counts are 0.
  for (std::size_t k = 1; k < parts.size(); ++k) what += (k + 1 == parts.size() ? " and " : ", ") + parts[k];
  guardedMsgBox("The project file " + currentProjectName + " names images it does not hold: " + what +
                    (links + points + photometricPoints == 1 ? " was" : " were") + " dropped.",
                vb::OKOnly + vb::Exclamation, "Project file");
}

// Has to wait until every image is read, since a link may name an image that comes later in the
// file, and until dropWhatNamesNoImage has cleared the numbers without an image.
void cPTObject::updateImageLinkNumbersToNames() {
  try {
    for (const auto& f : colImageFiles) {
      for (std::string* link : {&f->link_a, &f->link_b, &f->link_c, &f->link_d, &f->link_e, &f->link_g, &f->link_t,
                                &f->link_v, &f->link_yaw, &f->link_pitch, &f->link_roll}) {
        // Only a text that begins with a digit is converted; empty links stay empty.
        if (link->empty() || (*link)[0] < '0' || (*link)[0] > '9') continue;
        *link = filenameForIndex(imageIndexFromNumber(strictInt32(*link)));
      }
    }
  } catch (const std::exception& ex) {
    const VbError e = asVbError(ex);
    guardedMsgBox("Error " + std::to_string(e.number()) + " converting link numbers to names: " + e.description(),
                  vb::OKOnly, "");
  }
}

bool cPTObject::populateFromProjectFile(const std::string& path, bool skipWarnings, bool wholeProjectOnly) {
  debugOutput("Parsing Project File: " + path);
  cHourGlass hourglass;
  m_morph_to_fit_errors_encountered = 0;
  raiseStatusUpdate("Reading project file");
  const std::optional<LineList> lines = readFileLines(path);
  if (!lines) return false;
  // A file cut short would read as a smaller project, and saving that would
  // lose the rest for good.
  if (wholeProjectOnly && !isWholeProjectFile(*lines)) {
    guardedMsgBox((isNotAProjectFile(*lines)
                       ? "The file " + path + " is not a project file."
                       : "The project file " + path + " is incomplete: it ends before its \"# End of script\" line.") +
                      CRLF + CRLF + "It was not opened.",
                  vb::OKOnly + vb::Critical, "Error");
    return false;
  }

  // The file is read into a fresh project; this one takes it over only when
  // the whole file was read, and the settings the file carries come back
  // as they were otherwise.
  auto fresh = std::make_shared<cPTObject>();
  // What belongs to the running program and not to the file is handed to the new project first, so
  // progress messages, the list of files to clean up and the photometric options carry on during
  // the reading.
  fresh->statusUpdate = statusUpdate;
  fresh->colFilenamesToCleanUp = colFilenamesToCleanUp;
  fresh->setPhotometricOptions(photometricOptions());
  fresh->currentProjectName = path;
  // A full copy, because the lines of the file write straight into the settings while they are
  // read.
  const cSettings savedSettings = settings();
  const auto previousProject = app().project;
  // While the lines are read, app().project is the project being filled, so code that asks the
  // application for its project sees the new one. This is done only when this object is the
  // application's project, and it is undone before the result is looked at; a project read on the
  // side leaves app().project alone.
  if (previousProject.get() == this) app().project = fresh;
  const bool ok = fresh->readProjectFileLines(*lines, skipWarnings);
  if (previousProject.get() == this) app().project = previousProject;
  if (!ok) {
    settings() = savedSettings;
    return false;
  }
  // The move below replaces every member of this object. These three belong to the object and not
  // to the file, so they are set aside and put back afterwards.
  const auto hook = statusUpdate;
  const auto handlers = eventHandlerCount;
  const auto counter = projectionFileCounter_;
  *this = std::move(*fresh);
  statusUpdate = hook;
  eventHandlerCount = handlers;
  projectionFileCounter_ = counter;
  return true;
}

// The reading of a project file's lines into a project, line after line:
// the images added so far, and what is held until every line is read (the
// per-image lists, the morph-to-fit lines, the t and v lines, the global lens
// line).
class cPTObject::ProjectFileReader {
 public:
  ProjectFileReader(cPTObject& project, const std::vector<std::string>& lines, const std::string& path)
      : project_(project), lines_(lines), path_(path) {}

  // The number of the line read next.
  void nextLine() { ++number_; }
  std::int32_t lineNumber() const { return number_; }
  // False when the file is not opened (the message was shown).
  bool readLine(const std::string& line);
  // What was held until the end, into the project.
  void applyHeldLines(bool skipWarnings);

 private:
  bool readImageLine(const std::string& line);
  void readPolygonLine(const std::string& line);
  bool readKeywordLine(const std::string& line);
  void holdImageListLine(const std::string& line);
  bool addImageOfLine(const std::shared_ptr<cFileData>& image, const std::string& fullPath);
  void applyImageFlags(const std::optional<std::string>& text, bool cFileData::*field);
  void applyStackNumbers(const std::optional<std::string>& text, std::int32_t cFileData::*field);
  void applyBlendBeforeStacking();

  // Returns false in every case, so that a caller can show the message and give up the file in one
  // statement.
  static bool refuse(const std::string& text) {
    guardedMsgBox(text, vb::OKOnly + vb::Critical, "Parse error");
    return false;
  }
  // Image numbers are positions in the list of images: an image line that is
  // left out would give every later image, with its control points, links,
  // flags and stacks, the number of another. Such a file is not opened.
  std::string notOpened(const std::string& what) const {
    return "Line " + std::to_string(number_) + " of the project file " + path_ + " " + what +
           ". The project was not opened: every image after it would take another image's number.";
  }

  cPTObject& project_;
  // Held by reference, so the lines must outlive the reader. The whole list is needed because an
  // "#-imgfile" line looks ahead for its o line.
  const std::vector<std::string>& lines_;
  const std::string path_;
  std::int32_t number_ = 0;
  // Stays 1 unless a "#-fileversion" line says otherwise. Version 2 changes how image numbers on
  // the v line are counted.
  std::int32_t fileVersion_ = 1;
  std::shared_ptr<cFileData> pending_;  // the image of a "#-imgfile" line, completed by its i or o line
  std::optional<std::string> globalLensParams_;
  std::int32_t morphSetting_ = -1;
  // An empty optional means that the file had no such line, in which case the images keep the
  // values they already have.
  std::optional<std::string> useWhenStitching_, usePhotometric_, stackGroups_, stackLayers_, blendBefore_;
  MorphLineCollection morphLines_;
  std::vector<std::string> tLines_;
  std::string vText_;
  bool sawVLine_ = false;
  // The point of the latest c line, to which the note lines after it apply.
  std::shared_ptr<cControlPoint> lastPoint_;
  // Counts comment lines because an empty comment text cannot tell "no line yet" from "first line
  // was empty".
  std::size_t commentLines_ = 0;
  // Kept in step with the project's image list: element k describes image k + 1.
  std::vector<PhotographIdentity> identities_;  // of the images added so far, in order
};

// The first character decides how a line is read, so the line must not be empty;
// readProjectFileLines skips those. Letters without a case are ignored. False comes from image
// lines alone, either directly or through readKeywordLine, and means that the project must not be
// opened.
bool cPTObject::ProjectFileReader::readLine(const std::string& line) {
  switch (line[0]) {
    case 'c': {
      auto cp = project_.parse_c_line(line, fileVersion_);
      cp->color = colorValue(nextMarkerColor());
      project_.colControlPoints.add(cp);
      lastPoint_ = cp;
      break;
    }
    case 'C':
      // Held back, because the morph lines are matched with the control points only after the last
      // line has been read.
      if (auto m = project_.parse_morph_C_line(line)) morphLines_.add(m);
      break;
    case 'z': {
      auto point = project_.parse_z_line(line);
      project_.addPhotometricDataPoint(point);
      break;
    }
    case 'i':
    case 'o': return readImageLine(line);
    case 'm': project_.parse_m_line(line); break;
    case 'p': project_.parse_p_line(line); break;
    case 'r': readPolygonLine(line); break;
    case 't': tLines_.push_back(line); break;
    case 'v':
      // Several v lines are joined into one text. sawVLine_ is needed because a lone "v" adds no
      // text, yet it means that nothing is optimized, whereas a file without a v line leaves the
      // flags alone.
      vText_ += line.substr(1);
      sawVLine_ = true;
      break;
    case '#': return readKeywordLine(line);
    default: break;
  }
  return true;
}

// An i or o line: the image its "#-imgfile" line began, or one of its own.
bool cPTObject::ProjectFileReader::readImageLine(const std::string& line) {
  if (fileVersion_ == 2)
    guardedMsgBox("Sorry...you are using an outdated project file format.This project cannot be loaded correctly.",
                  vb::OKCancel, "Error");
  // With a "#-imgfile" line before it, this line only adds values to the image already in the
  // list. Without one, as in the older layout, the line itself provides the image, which is added
  // first and then filled in by the same parse_o_line call.
  std::shared_ptr<cFileData> image = pending_;
  if (!image) {
    image = project_.getFiledataFrom_o_line(line);
    if (!image)
      return refuse("Error parsing file data from o line: " + shownLine(line) + CRLF + CRLF +
                    notOpened("describes an image that cannot be read"));
    if (!addImageOfLine(image, {})) return false;
  }
  project_.parse_o_line(line, image.get());
  // Cleared so that the next i or o line without an "#-imgfile" line starts a new image and does
  // not overwrite this one.
  pending_ = nullptr;
  return true;
}

void cPTObject::ProjectFileReader::readPolygonLine(const std::string& line) {
  std::int32_t imageNumber = -1;
  auto polygon = parse_polygon_line(line, imageNumber);
  // The image must have been read already, which holds for saved files because the writer puts
  // polygons after all images. A polygon for any other number is noted in the debug log and left
  // out.
  if (polygon && imageNumber >= 1 && imageNumber <= static_cast<std::int32_t>(project_.colImageFiles.count()))
    project_.colImageFiles.item(static_cast<std::size_t>(imageNumber))->addPolygon(polygon);
  else
    debugOutput("Cannot add polygon for image index " + std::to_string(imageNumber));
}

// A line beginning with "#": a note on the control point before it, an
// image's "#-imgfile" line, or a keyword of the project.
bool cPTObject::ProjectFileReader::readKeywordLine(const std::string& line) {
  const auto afterColon = [&line] {
    const auto colon = line.find(':');
    return colon == std::string::npos ? std::string() : line.substr(colon + 1);
  };
  if (beginsWith(line, "# Control Point No")) {
    // A note before any control point has nothing to apply to and is skipped. For "# Control Point
    // No 3: 1.25" the text after the colon is used; the number 3 is not looked at.
    if (lastPoint_) lastPoint_->optimizerDistance = mcSng(afterColon());
  } else if (beginsWith(line, "#-imgfile")) {
    auto image = project_.parse_imgfile_line(line);
    if (!image)
      return refuse("Error parsing i line: " + std::string(CRLF) + CRLF + shownLine(line) + CRLF + CRLF +
                    notOpened("describes an image that cannot be read"));
    // number_ counts lines from 1, so used as a 0-based index it already points at the line after
    // this one, where the search for the o line begins.
    if (!addImageOfLine(image, completingLinePath(lines_, static_cast<std::size_t>(number_)))) return false;
    pending_ = image;
  } else if (beginsWith(line, "#-fileversion")) {
    // Only the last character of the line is read, so the version is a single digit.
    fileVersion_ = static_cast<std::int32_t>(vbVal(line.substr(line.size() - 1)));
  } else if (beginsWith(line, "# Morph-To-Fit Control Point")) {
    if (lastPoint_ && wholeNumber(afterColon()) != 0) lastPoint_->useMorphToFit = true;
  } else if (beginsWith(line, "# Do Not Optimize Control Point")) {
    if (lastPoint_ && wholeNumber(afterColon()) != 0) lastPoint_->useWhenOptimizing = false;
  } else if (beginsWith(line, "#-GlobalLensParams")) {
    // Held so that applyHeldLines can tell whether the file had this line; without it, the
    // project's lens values come from the first image.
    globalLensParams_ = line;
  } else if (beginsWith(line, "#-MorphToFitSetting")) {
    // 19 is the length of "#-MorphToFitSetting", so the value starts right after the keyword.
    morphSetting_ = wholeNumber(line.substr(19));
  } else {
    holdImageListLine(line);
  }
  return true;
}

// The per-image lists (held until every image is read), the image comment,
// and the project's other keywords.
void cPTObject::ProjectFileReader::holdImageListLine(const std::string& line) {
  const auto held = [&line]() {
    const auto blank = line.find(' ');
    return blank == std::string::npos ? std::string() : line.substr(blank + 1);
  };
  if (beginsWith(line, "#-UseWhenStitching")) useWhenStitching_ = held();
  else if (beginsWith(line, "#-UseWhenPhotometricOptimize")) usePhotometric_ = held();
  else if (beginsWith(line, "#-StackGroups")) stackGroups_ = held();
  else if (beginsWith(line, "#-StackLayers")) stackLayers_ = held();
  else if (beginsWith(line, "#-BlendBeforeStacking")) blendBefore_ = held();
  else if (beginsWith(line, "#-ImageComment ") || line == "#-ImageComment") {
    // One line of the comment each, empty ones too (also the first).
    std::string& comment = project_.projectMetadata()->comment;
    if (commentLines_++ > 0) comment += CRLF;
    // 15 is the length of "#-ImageComment" and its blank. A shorter line is an empty line of the
    // comment: it adds its line break and no text.
    if (line.size() > 15) comment += line.substr(15);
  } else if (beginsWith(line, "#-")) project_.parseProjectFileGlobals(line);
}

// The image of an image line, its name made absolute, added to the project.
bool cPTObject::ProjectFileReader::addImageOfLine(const std::shared_ptr<cFileData>& image,
                                                  const std::string& fullPath) {
  if (image->name.empty()) return refuse(notOpened("describes an image without a file name"));
  // The length is tested before any path work, so an impossible name never reaches the file
  // system, and again below, because joining the project's folder can make the name longer.
  if (isPossibleFileName(image->name))
    image->name = imagePathOfLine(image->name, fullPath, project_.currentProjectDirectory());
  if (!isPossibleFileName(image->name))
    return refuse(notOpened("names an image by a text longer than any file system allows (" +
                            std::to_string(image->name.size()) + " characters, beginning " +
                            image->name.substr(0, 60) + "...)"));
  // One photograph under two names (another spelling of its path, a link
  // to it) would be stitched twice.
  PhotographIdentity identity = photographIdentity(image->name);
  // Compares the new photograph with every earlier one. Position k in identities_ belongs to image
  // k + 1 in the project, which gives the message its earlier name.
  for (std::size_t k = 0; k < identities_.size(); ++k) {
    if (!samePhotograph(identities_[k], identity)) continue;
    const std::string& earlier = project_.colImageFiles.item(k + 1)->name;
    return refuse(notOpened("names the image " + earlier + " a second time" +
                            (earlier == image->name ? std::string() : " (as " + image->name + ")")));
  }
  // The absolute name is also the key, so the image must not be renamed afterwards without being
  // added again. The identity is appended together with it to keep both lists the same length.
  project_.colImageFiles.add(image, image->name);
  identities_.push_back(std::move(identity));
  return true;
}

// A list of one digit per image: taken only when it has one for every image.
void cPTObject::ProjectFileReader::applyImageFlags(const std::optional<std::string>& text, bool cFileData::*field) {
  // With a different length it is unclear which digit belongs to which image, so the whole list is
  // ignored. For three images "101" switches the second one off and the others on.
  if (!text || text->size() != project_.colImageFiles.count()) return;
  std::size_t k = 0;
  for (const auto& f : project_.colImageFiles) (*f).*field = (*text)[k++] != '0';
}

// A list of numbers separated by commas, one per image; images past its end get 0.
void cPTObject::ProjectFileReader::applyStackNumbers(const std::optional<std::string>& text,
                                                     std::int32_t cFileData::*field) {
  if (!text || text->empty()) return;
  // For four images "01,01,02" gives 1, 1, 2 and 0. Empty or missing text leaves all images as
  // they are.
  const std::vector<std::string> parts = splitToCollection(*text, ",", true);
  std::size_t k = 0;
  for (const auto& f : project_.colImageFiles) {
    // Stack IDs and layers are 16-bit numbers (the stack commands hand out
    // 1 to 31999); a larger one is refused like any other number out of range.
    (*f).*field = k < parts.size() ? vbCInt(vbVal(parts[k])) : 0;
    ++k;
  }
}

void cPTObject::ProjectFileReader::applyBlendBeforeStacking() {
  if (!blendBefore_ || blendBefore_->empty()) return;
  const std::vector<std::string> parts = splitToCollection(*blendBefore_, ",", true);
  std::size_t k = 0;
  for (const auto& f : project_.colImageFiles) {
    f->blendBeforeStacking = k < parts.size() && trimSpacesAndTabs(parts[k]) == "1";
    ++k;
  }
  // Runs after the loop, since the check needs the flags of all images and not those of a list
  // that is half filled.
  project_.enforceBlendBeforeStackingConsistency();
}

// The order matters. Stack numbers and flags come first, now that all images exist. The t lines
// refer to control points by their position in the file, so they are resolved before
// dropWhatNamesNoImage can remove points and shift the rest. That method in turn needs links that
// are still numbers, so it runs before they become names. The lens values come near the end, when
// the first image is complete and can stand in for a missing global line.
void cPTObject::ProjectFileReader::applyHeldLines(bool skipWarnings) {
  cPTObject& p = project_;
  if (morphSetting_ > 0) p.morphToFit = morphSetting_;
  applyImageFlags(useWhenStitching_, &cFileData::useWhenStitching);
  applyImageFlags(usePhotometric_, &cFileData::usewhenPhotometricOptimize);
  applyStackNumbers(stackGroups_, &cFileData::stackID);
  applyStackNumbers(stackLayers_, &cFileData::stackLayer);
  applyBlendBeforeStacking();
  p.assignStackLayerIDs(p.colImageFiles);
  // One faulty morph line is enough to leave all of them unapplied. skipWarnings silences this
  // warning only; other messages of the reading are still requested.
  if (p.m_morph_to_fit_errors_encountered != 0) {
    if (!skipWarnings) p.warnInvalidMorphToFitLines();
  } else if (morphLines_.count() > 0) {
    p.applyMorphToFitDataToControlPoints(p.colControlPoints, morphLines_);
  }
  if (!tLines_.empty()) p.createTrianglesFromTLines(tLines_, p.colControlPoints);
  if (!vText_.empty() || sawVLine_) {
    p.raiseStatusUpdate("Parsing v line");
    p.parse_v_line(vText_, fileVersion_, true);
  }
  p.dropWhatNamesNoImage();
  if (p.projectMetadata()) p.projectMetadata()->dropPositionOffTheEarth(p.currentProjectName);
  p.updateImageLinkNumbersToNames();
  if (globalLensParams_) {
    p.raiseStatusUpdate("Populating project global information");
    p.parseProjectFileGlobals(*globalLensParams_);
  } else if (p.colImageFiles.count() > 0) {
    p.takeLensParamsFromImage(1);
  }
  p.calculateAvgCPDistFromCollection(nullptr);
}

bool cPTObject::readProjectFileLines(const std::vector<std::string>& lines, bool skipWarnings) {
  const std::uint32_t started = app().clock().tickCount();
  // The name is saved across the two resets and put back, because relative image names are
  // resolved against the project's folder while the lines are read.
  const std::string path = currentProjectName;
  resetAll();
  setDefaultsBeforeLoading();
  currentProjectName = path;

  ProjectFileReader reader(*this, lines, path);
  for (const std::string& line : lines) {
    // Counts empty lines too, so the number in a message matches the line in the file and the
    // look-ahead for o lines starts at the right place.
    reader.nextLine();
    if (reader.lineNumber() % 50 == 0) raiseStatusUpdate("Parsing line " + std::to_string(reader.lineNumber()));
    if (line.empty()) continue;
    try {
      // A refused line has already shown its message; an exception is reported below. Either way
      // reading stops at once, and populateFromProjectFile throws the partly filled project away.
      if (!reader.readLine(line)) return false;
    } catch (const std::exception& ex) {
      guardedMsgBox("Unhandled exception parsing line " + std::to_string(reader.lineNumber()) +
                        " in project file:" + CRLF + line + CRLF + CRLF + asVbError(ex).description(),
                    vb::OKOnly, "Error");
      return false;
    }
  }
  try {
    reader.applyHeldLines(skipWarnings);
  } catch (const std::exception& ex) {
    guardedMsgBox("Unhandled exception parsing line " + std::to_string(reader.lineNumber()) + " in project file:" +
                      CRLF + CRLF + asVbError(ex).description(),
                  vb::OKOnly, "Error");
    return false;
  }
  debugOutput("Project parse time: " + std::to_string(app().clock().tickCount() - started));
  return true;
}

// ---- Comparison, import and apply -----------------------------------------------------------

bool cPTObject::hasChangedSinceLastSave() {
  cHourGlass hourglass;
  if (colImageFiles.count() == 0) return false;
  std::vector<std::string> current;
  {
    // The project is compared in its saved form, so whatever the writer stores counts as a change,
    // including the settings it includes. If the text cannot be created it is empty, the list
    // stays empty, and the result is "changed".
    const std::string text = createProjectFile();
    std::size_t pos = 0;
    while (pos <= text.size()) {
      const std::size_t end = text.find(CRLF, pos);
      std::string part = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      if (!part.empty()) current.push_back(std::move(part));
      if (end == std::string::npos) break;
      pos = end + 2;
    }
  }
  cFileReader reader;
  reader.setShowError(false);
  const std::optional<LineList> saved = reader.ReadFileEx(currentProjectName, true);
  // A file that is missing or cannot be read counts as changed, and no message is shown for it.
  if (!saved) return true;
  if (current.size() != saved->size() || current.size() <= 4) return true;
  // Starts at the fifth line because the first four hold the stitcher, the creation time, the
  // version and the status, which can differ although the project is the same. The test above
  // guarantees that both lists have equal length and more than four lines.
  for (std::size_t i = 5; i <= current.size(); ++i) {
    const std::string& a = current[i - 1];
    const std::string& b = (*saved)[i - 1];
    debugOutput(std::to_string(i) + ":" + a.substr(0, 50) + ":" + b.substr(0, 50));
    if (i % 50 == 0)
      raiseStatusUpdate(std::to_string(vbCLng(static_cast<double>(i) * 100.0 / static_cast<double>(current.size()))) +
                        "% complete");
    if (a != b) {
      debugOutput("Diffs found at line " + std::to_string(i) + ": " + a + CRLF + "\t" + b);
      return true;
    }
  }
  return false;
}

std::int32_t cPTObject::importControlPointsFromProject(const std::string& path, bool rejectDuplicates,
                                                       const KeyedCollection<std::string>* nameSwapList) {
  std::int32_t added = 0;
  try {
    const KeyedCollection<std::string> none;
    const KeyedCollection<std::string>& swaps = nameSwapList ? *nameSwapList : none;
    // An untitled project without images has an empty directory, which the added separator turns
    // into "/".
    if (addBackslash(currentProjectDirectory()) == "/") {
      guardedMsgBox("Error: control points cannot be imported until the current project " + std::string(CRLF) +
                        "has been saved.  Save the current project and try again!",
                    vb::OKOnly, "");
      return 0;
    }
    raiseStatusUpdate("Reading project file: " + std::string(CRLF) + path);
    auto other = std::make_shared<cPTObject>();
    if (!other->populateFromProjectFile(path, true)) {
      debugOutput("Couldn't read: " + path);
      guardedMsgBox("Error: Could not read project file: " + path, vb::OKOnly, "");
      return 0;
    }
    KeyedCollection<CPCollection> groups;
    // Built once, from the points held before the import. Grouping them by position metric means
    // that a new point is compared only with those that share its metric, and a point whose metric
    // has no group counts as unique.
    if (rejectDuplicates) groups = hashCPsByPositionMetric(colControlPoints);
    debugOutput("Found " + std::to_string(other->colControlPoints.count()) + " control points");
    std::int32_t i = 0;
    for (const auto& cp : other->colControlPoints) {
      ++i;
      if (i % 20 == 0) raiseStatusUpdate("Adding control point " + std::to_string(added));
      // Names are swapped first, so the duplicate test below sees the names the point will keep in
      // this project.
      if (const std::string* n = swaps.find(cp->Image1)) cp->Image1 = *n;
      if (const std::string* n = swaps.find(cp->image2)) cp->image2 = *n;
      cp->optimizerDistance = 0;
      bool add = true;
      if (rejectDuplicates) {
        if (const CPCollection* group = groups.find(std::to_string(cp->getPositionMetric())))
          add = isControlPointUnique(*cp, *group);
      }
      if (add) {
        colControlPoints.add(cp);
        ++added;
      }
    }
    return added;
  } catch (const std::exception& ex) {
    const VbError e = asVbError(ex);
    guardedMsgBox("Error:importControlPointsFromProject: " + std::to_string(e.number()) + CRLF + e.description(),
                  vb::OKOnly, "");
    // Points added before the error stay in the project, so their number is returned and not 0.
    return added;
  }
}

// Returns a new project with the other file's parameters on this project's photographs, or null
// when the file cannot be read. Images are paired by position, first with first. This project's
// own image list stays as it is; the caller decides whether the result replaces it.
std::shared_ptr<cPTObject> cPTObject::applyParamsFromProject(const std::string& path, bool importControlPoints) {
  auto other = std::make_shared<cPTObject>();
  // The result replaces the project: a file cut short is refused as opening refuses it.
  if (!other->populateFromProjectFile(path, true, true)) {
    guardedMsgBox("Could not read project file: " + path, vb::OKOnly, "");
    return nullptr;
  }
  if (importControlPoints) {
    // Goes from the last point to the first, so that removing one does not move those still to be
    // visited.
    for (std::size_t k = other->colControlPoints.count(); k >= 1; --k) {
      const auto cp = other->colControlPoints.item(k);
      // Finds the image's position in the other project and takes the name at the same position
      // here. It has to happen before the images are renamed below, as the look-up goes by the old
      // names. If the other file has a point on image 5 and this project holds three images, no
      // name is found and the point is removed.
      const std::string a = filenameForIndex(other->indexForFilename(cp->Image1, false));
      const std::string b = filenameForIndex(other->indexForFilename(cp->image2, false));
      if (!a.empty() && !b.empty()) {
        cp->Image1 = a;
        cp->image2 = b;
        if (cp->morphLine1) cp->morphLine1->imageName = a;
        if (cp->morphLine2) cp->morphLine2->imageName = b;
      } else {
        other->colControlPoints.remove(k);
      }
    }
  } else {
    other->colControlPoints = colControlPoints;
  }
  const std::size_t common = std::min(other->colImageFiles.count(), colImageFiles.count());
  // A new collection is needed because the images are keyed by name. The result has as many images
  // as this project: if the other file has five and this one three, the last two are dropped; if
  // it has three and this one five, images 4 and 5 are this project's own records.
  FileDataCollection renamed;
  std::size_t k = 0;
  for (const auto& f : other->colImageFiles) {
    ++k;
    if (k <= common) f->name = colImageFiles.item(k)->name;
    if (k <= colImageFiles.count()) renamed.add(f, f->name);
  }
  for (std::size_t j = renamed.count() + 1; j <= colImageFiles.count(); ++j)
    renamed.add(colImageFiles.item(j), colImageFiles.item(j)->name);
  other->colImageFiles = std::move(renamed);
  other->currentProjectName = currentProjectName;
  return other;
}

bool cPTObject::applyFiledataParamsFromProject(const cPTObject& source) {
  for (const auto& f : source.colImageFiles) {
    const std::int16_t position = indexForFilename(f->name, false);
    if (position <= 0) continue;
    colImageFiles.remove(static_cast<std::size_t>(position));
    // Removing the record has moved the later ones up, so inserting before the same position puts
    // the new one in the old place. If it was the last of four, position 4 is beyond the remaining
    // three and the record is appended.
    if (static_cast<std::size_t>(position) > colImageFiles.count()) colImageFiles.add(f, f->name);
    else colImageFiles.addBefore(f, static_cast<std::size_t>(position), f->name);
  }
  return false;
}

// Returns true when a file of the new name already exists, so true means "taken" and not "done".
// For images /p/a1.jpg to /p/a9.jpg the name is /p/a1-a9.cvn, with the suffix before the
// extension. An empty project returns false and keeps its old name.
bool cPTObject::generateProjectName(const std::string& suffix) {
  if (colImageFiles.count() == 0) return false;
  cFileChecker files;
  currentProjectName = files.removeExtension(colImageFiles.item(1)->name) + "-" +
                       files.removeExtension(files.ShortName(colImageFiles.item(colImageFiles.count())->name)) +
                       suffix + ".cvn";
  return files.FileExists(currentProjectName);
}

// Tries the plain name first, then "_0001" to "_0999". When all are taken, the last name tried
// stays in place and the result is false.
bool cPTObject::generateUniqueProjectName() {
  for (int n = 0; n <= 999; ++n) {
    char suffix[16] = "";
    if (n > 0) std::snprintf(suffix, sizeof suffix, "_%04d", n);
    if (!generateProjectName(suffix)) {
      // generateProjectName also returns false for a project without images, so that case is told
      // apart from a free name here.
      if (colImageFiles.count() == 0) return false;
      return true;
    }
  }
  debugOutput("Warning: Could not generate unique project name...using " + currentProjectName);
  return false;
}

void cPTObject::generateNewNameIfUntitled() {
  if (isUntitled()) generateProjectName("");
}

bool cPTObject::generateUnusedNameIfUntitled() {
  // A project that has a name, or has no images to make one from, is left unchanged and reported
  // as fine.
  if (!isUntitled() || colImageFiles.count() == 0) return true;
  for (int n = 0; n <= 999; ++n) {
    char suffix[16] = "";
    if (n > 0) std::snprintf(suffix, sizeof suffix, "_%04d", n);
    generateProjectName(suffix);
    // Anything under the name takes it: a file, a folder, a link leading nowhere.
    struct stat st {};
    // Only "does not exist" makes a name free. Any other failure, such as a folder that may not be
    // searched, counts as taken.
    if (::lstat(currentProjectName.c_str(), &st) != 0 && errno == ENOENT) return true;
  }
  debugOutput("Every numbered project name up to " + currentProjectName + " is taken");
  // Unlike generateUniqueProjectName, this gives up the last name tried, so the project is
  // untitled again and cannot be saved over an existing file by that name.
  currentProjectName = kUntitled;
  return false;
}

bool cPTObject::isUntitled() const { return currentProjectName == kUntitled; }

void cPTObject::fillGpsFromTracks(cProjectMetadata& md) const {
  // All three values at 0 mean that no position is set. One value other than 0 is enough to keep
  // the position as it is, so the look-up does not replace existing data.
  if (md.gpsData.altitude != 0 || md.gpsData.latitude != 0 || md.gpsData.longitude != 0) return;
  if (!settings().gps_populate_when_saving || !isDateTimeText(md.dateTime)) return;
  // The look-up's messages go to the debug log: saving never stops for them.
  cMsgBoxSuppressor quiet;
  cGPSTrackpointDatabase tracks;
  // Tracks are looked for relative to the folder of the first image and the project's folder; an
  // empty project provides no image folder.
  if (colImageFiles.count() > 0) tracks.folders.imageFolder = cFileChecker().pathName(colImageFiles.item(1)->name);
  tracks.folders.projectFolder = currentProjectDirectory();
  tracks.status = [](const std::string& text) {
    if (text.empty()) app().statusWindow().hideMessage();
    else app().statusWindow().showMessage(text);
  };
  const std::optional<cGPSPoint> point = tracks.getGPSPointForDate(parseDateTime(md.dateTime), md.camera_model);
  if (!point) return;
  md.gpsData.latitude = point->latitude;
  md.gpsData.longitude = point->longitude;
  md.gpsData.altitude = point->altitude;
}

// An untitled project takes the folder of its first image, and without images the result is empty,
// which importControlPointsFromProject uses to refuse an import.
std::string cPTObject::currentProjectDirectory() const {
  cFileChecker files;
  if (!isUntitled()) return files.pathName(currentProjectName);
  if (colImageFiles.count() == 0) return {};
  return files.pathName(colImageFiles.item(1)->name);
}

bool cPTObject::promptIfIndividualLensParametersWillBeLost() const {
  std::int32_t differences = 0;
  for (const auto& f : colImageFiles) {
    // Each comparison adds 0 or 1, and the values must match exactly to count as equal. Only a
    // total of 0 avoids the question; nothing is changed here, the answer is just passed on to the
    // caller.
    differences += (f->lens_a != lens_a) + (f->lens_b != lens_b) + (f->lens_c != lens_c) + (f->lens_d != lens_d) +
                   (f->lens_e != lens_e) + (f->lens_g != lens_g) + (f->lens_t != lens_t) + (f->lens_FOV != lens_FOV);
  }
  if (differences == 0) return true;
  const int answer = app().dialogs().messageBox(
      std::string("WARNING:  Currently, there are some lens parameters that differ between images. ") +
          "By requiring that all images have the same lens parameters, some information will " +
          "have to be discarded. " + CRLF + CRLF + "Press OK to continue, or Cancel to abort",
      vb::Question + vb::OKCancel, "OK to continue?");
  return answer != vb::Cancel;
}

bool cPTObject::continueEvenIfTooFewMorphPoints(bool showDialogs) {
  if (!showDialogs) return true;
  std::string lines;
  const std::int32_t n = static_cast<std::int32_t>(colImageFiles.count());
  for (std::int32_t i = 1; i <= n; ++i) {
    // j stays below i, so each pair is looked at once: four images give six pairs.
    for (std::int32_t j = 1; j < i; ++j) {
      std::int32_t count = 0;
      for (const auto& cp : controlPointsForImages(filenameForIndex(i), filenameForIndex(j)))
        if (cp->useMorphToFit) ++count;
      // A pair without any morph-to-fit points is not reported, since the feature is not in use
      // there, and three or more are enough.
      if (count == 1 || count == 2)
        lines += "Images " + std::to_string(i) + " and " + std::to_string(j) + " only have " + std::to_string(count) +
                 " control point(s) that use morph-to-fit" + CRLF;
    }
  }
  if (lines.empty()) return true;
  const int answer = app().dialogs().messageBox(
      std::string("Morph-to-fit for selected control points works best when you are morphing at least ") + "3" +
          " control points " + "per image pair.  The following image pairs have fewer than " + "3" +
          " control points " + "for which morph-to-fit is selected: " + CRLF + CRLF + lines + CRLF +
          "Click 'Yes' to ignore this warning and continue, or 'No' to stop.",
      vb::YesNo, "");
  return answer != vb::No;
}

}  // namespace corv::desk
