/*
 * Supplies the fixed menu entries as tables, reads extra entries from text files and starts the
 * user tools those entries name. findMenuFile locates a file and populateMenuWithLinks turns its
 * lines into caption and tag pairs. For a user tool the tag then goes through userToolArguments,
 * which splits it and fills in the placeholders, and the resulting list goes to startUserTool.
 * That function either runs the first element as a program or hands it to the desktop's default
 * handler. Failures come back as empty lists, empty strings or errno values.
 */
#include "desk/mainwindow/menumodel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "desk/services/cFileChecker.h"
#include "desk/services/cFileReader.h"
#include "desk/services/deskapp.h"
#include "desk/services/processlaunch.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"

namespace corv::desk {

// Built on the first call and kept until the program ends, so references into it stay valid. The
// names here are what the menu field of the main entries refers to.
const std::vector<MenuBarMenu>& mainMenus() {
  static const std::vector<MenuBarMenu> menus = {
      {"File", "&File"}, {"View", "&View"}, {"Tools", "T&ools"}, {"Help", "&Help"}};
  return menus;
}

// Table order is menu order. The separators mnuRecentFiles_0, mnuUserTools_0 and mnuHelpLinks_0
// have names, unlike the plain ones, so code can find these places by name. An entry with the last
// field true opens a submenu, and the rows whose menu field holds its name belong inside it.
const std::vector<MenuEntry>& mainMenuEntries() {
  static const std::vector<MenuEntry> entries = {
      {"File", "mnuFile_1", "&New Project", "Ctrl+N"},
      {"File", "mnuFile_2", "&Open Project...", "Ctrl+O"},
      {"File", "mnuFile_3", "&Save Project", "Ctrl+S"},
      {"File", "mnuFile_4", "S&ave Project As...", "Ctrl+A"},
      {"File", "", "-", ""},
      {"File", "mnuFile_8", "Write Project Execution Script...", ""},
      {"File", "", "-", ""},
      {"File", "mnuFile_12", "Add &Image(s)...", "Ctrl+I"},
      {"File", "", "-", ""},
      {"File", "mnuFile_16", "P&roperties", "Ctrl+R"},
      {"File", "mnuFile_20", "&Preferences", "Ctrl+P"},
      {"File", "mnuFile_25", "Configure Optimi&zer", ""},
      {"File", "mnuRecentFiles_0", "-", ""},
      {"File", "", "-", ""},
      {"File", "mnuFile_40", "E&xit", "Ctrl+X"},

      {"View", "mnuViewS_0", "Step 1 - Source Images Screen", "F2"},
      {"View", "mnuViewS_1", "Step 2 - Lens/Settings Screen", "F3"},
      {"View", "mnuViewS_2", "Step 3 - Control Points Screen", "F4"},
      {"View", "mnuViewS_3", "Step 4 - Optimizer Screen", "F5"},
      {"View", "mnuViewS_4", "Step 5 - Create Screen", "F6"},
      {"View", "", "-", ""},
      {"View", "mnuShowPhotometric", "Show exposure/whitebalance/vignette adjustments", "F12"},
      {"View", "mnuShowAllControlPoints", "Show all control points", "F9"},

      {"Tools", "mnuHelpers_5", "Set Reference Point", "F7"},
      {"Tools", "mnuShowLensPresets", "Show Lens Presets...", "F8"},
      {"Tools", "mnuShowLensCalculator", "Show Lens Calculator", ""},
      {"Tools", "mnuMicropositionAll", "Micro-position all Control Points", ""},
      {"Tools", "mnuApplyParamsFromProject", "Apply Parameters From Another Project...", ""},
      {"Tools", "", "-", ""},
      {"Tools", "mnuTools_1", "Batch Process", "Ctrl+B"},
      {"Tools", "mnuNumericalTransform", "Numerical Transform...", ""},
      {"Tools", "mnuCreateLayoutImage", "Create Layout Image", "Ctrl+L"},
      {"Tools", "mnuQRVInterpolate", "QRVInterpolate", "", true},
      {"mnuQRVInterpolate", "mnuAddCornerControlPoints", "Add Corner Control Points", ""},
      {"mnuQRVInterpolate", "mnuTriangulateLeft", "Triangulate All Control Points (Left)", ""},
      {"mnuQRVInterpolate", "mnuTriangulateRight", "Triangulate All Control Points (Right)", ""},
      {"mnuQRVInterpolate", "mnuSwapAllTriangles", "Swap All Triangles", ""},
      {"mnuQRVInterpolate", "mnuDeleteTrianglesLeft", "Delete Triangles (Left)", ""},
      {"mnuQRVInterpolate", "mnuDeleteTrianglesRight", "Delete Triangles (Right)", ""},
      {"mnuQRVInterpolate", "", "-", ""},
      {"mnuQRVInterpolate", "mnuRunQRVInterpolate", "Run QRVInterpolate", ""},
      {"Tools", "mnuUserTools_0", "-", ""},

      {"Help", "mnuHelpS_1", "Help", "F1"},
      {"Help", "mnuHelpS_2", "Show Wizard Now", "Shift+F1"},
      {"Help", "", "-", ""},
      {"Help", "mnuCheckPanoToolsInstallation", "Check Installation", ""},
      {"Help", "mnuShowIniFile", "Show corvdesk.ini File", ""},
      {"Help", "", "-", ""},
      {"Help", "mnuAbout", "About", ""},
      {"Help", "mnuViewReadme", "View Readme.txt", ""},
      {"Help", "mnuHelpLinks_0", "-", ""},
  };
  return entries;
}

// Rows of a submenu stand in the middle of their parent's rows: after the mnuStackControls rows
// the "Source Images" menu goes on with mnuMask. A builder therefore has to place each row by its
// menu field and not by the row before it.
const std::vector<MenuEntry>& popupMenuEntries() {
  static const std::vector<MenuEntry> entries = {
      {"Source Images", "mnuSourceAddImage", "Add Image...", ""},
      {"Source Images", "mnuSourceRemoveImages", "Remove Image(s)", ""},
      {"Source Images", "", "-", ""},
      {"Source Images", "mnuSourceMoveUp", "Move Image Up", ""},
      {"Source Images", "mnuSourceMoveDown", "Move Image Down", ""},
      {"Source Images", "", "-", ""},
      {"Source Images", "mnuStackControls", "Stack", "", true},
      {"mnuStackControls", "mnuStackControls_1", "Auto-Detect Stacking Groups", ""},
      {"mnuStackControls", "", "-", ""},
      {"mnuStackControls", "mnuStackControls_20", "Create Stacking Group Using Selected Images", ""},
      {"mnuStackControls", "mnuStackControls_21", "Remove Selected Images From Stacking Group", ""},
      {"mnuStackControls", "", "-", ""},
      {"mnuStackControls", "mnuStackControls_30", "Assign/Change Layer ID To Selected Images", ""},
      {"mnuStackControls", "", "-", ""},
      {"mnuStackControls", "mnuStackControls_40", "Perform Layer Blending Prior to Stacking", ""},
      {"mnuStackControls", "mnuStackControls_41", "Perform Blending After Stacking (default)", ""},
      {"Source Images", "mnuMask", "Mask", "", true},
      {"mnuMask", "mnuDeleteMasks", "Delete Mask(s)", ""},
      {"Source Images", "", "-", ""},
      {"Source Images", "mnuSourceLaunchPreview", "Launch Selected Image in Preview Viewer", ""},
      {"Source Images", "mnuSourceLaunchControlPoint", "Launch Selected Image(s) in Control Point Viewer", ""},
      {"Source Images", "mnuSourceLensCalculator", "Show Lens Calculator", ""},
      {"Source Images", "", "-", ""},
      {"Source Images", "mnuSourceResetParameters", "Reset Parameters for Selected Image", ""},
      {"Source Images", "mnuSourceInterpolate", "Interpolate Yaw, Pitch and Roll Between Images", ""},
      {"Source Images", "mnuSourceApplyParams", "Apply Parameters From Another Image...", ""},
      {"Source Images", "mnuSourceLinkParams", "Link Parameters To Another Image...", ""},

      {"CheckUncheck", "mnuCheckUseControlPoint_0", "Check", ""},
      {"CheckUncheck", "mnuCheckUseControlPoint_1", "Uncheck", ""},
      {"CheckUncheck", "", "-", ""},
      {"CheckUncheck", "mnuCheckUseControlPoint_2", "Modify Values...", ""},
      {"CheckUncheck", "mnuCheckUseControlPoint_11", "Link/Unlink...", ""},
  };
  return entries;
}

// ---- Menu files ------------------------------------------------------------

std::vector<MenuLink> cDynamicMenuHelper::populateMenuWithLinks(const std::string& filePath) const {
  std::vector<MenuLink> out;
  try {
    // An empty path is what findMenuFile returns when it finds nothing, so its result can be
    // passed in directly. A file that is not there is normal and is not logged.
    if (filePath.empty() || !cFileChecker().FileExists(filePath)) return out;
    cFileReader reader;
    reader.setShowError(false);
    const auto lines = reader.ReadFile(filePath);
    if (!lines) {
      debugOutput("Problem in populateMenuWithLinks: " + filePath);
      return out;
    }
    for (const std::string& raw : *lines) {
      const std::string line = vbTrim(raw);
      // Tested after trimming, so a "#" behind leading blanks also makes the line a comment.
      if (line.empty() || line[0] == '#') continue;
      const std::size_t comma = line.find(',');
      if (comma == std::string::npos) continue;
      // Split at the first comma only, so further commas stay in the tag: "Notes, a,b" gives the
      // caption "Notes" and the tag " a,b".
      out.push_back(MenuLink{line.substr(0, comma), line.substr(comma + 1)});
    }
  } catch (const std::exception&) {
    // Entries collected before the exception are still returned, so a problem part way through a
    // file shortens the menu but does not empty it.
    debugOutput("Problem in populateMenuWithLinks: " + filePath);
  }
  return out;
}

std::string findMenuFile(const std::string& fileName) {
  const std::string program = programFolder();
  // The order is the priority: a file in the program folder hides one of the same name in the
  // share folder.
  const std::string candidates[] = {program + "/" + fileName, program + "/../share/corvanta/" + fileName};
  for (const std::string& path : candidates) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts, while a folder with the
    // right name is passed over.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return {};
}

// ---- User tools ---------------------------------------------------------------

namespace {

std::string lower(const std::string& text) { return toLowerAscii(text); }

// Every occurrence of `what` (any letter case) replaced by `with`.
std::string replaceNoCase(const std::string& text, const std::string& what, const std::string& with) {
  // The search runs on the lower-case copy, but the pieces are cut from the original text, so its
  // letter case survives. This relies on both having the same length, which holds because only
  // ASCII letters are changed.
  const std::string low = lower(text);
  const std::string key = lower(what);
  std::string out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = low.find(key, from);
    if (at == std::string::npos) break;
    out += text.substr(from, at - from);
    out += with;
    // Continues behind the match, and the inserted text goes only into `out`, so a value that
    // contains the key is not replaced again in this call. `what` must not be empty, since `from`
    // would then never advance; the callers here pass fixed names.
    from = at + key.size();
  }
  out += text.substr(from);
  return out;
}

// Takes both kinds of slash, so "a/b\c.txt" gives "c.txt". A text without a slash is returned
// whole, and one ending in a slash gives an empty name.
std::string fileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Empty elements of PATH are dropped by the split, so the current folder is not searched for them
// as a shell would do.
bool onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  for (const std::string& folder : splitToCollection(path, ":", false))
    if (isExecutableFile(folder + "/" + name)) return true;
  return false;
}

}  // namespace

std::string replaceUserToolPlaceholders(const std::string& text, const UserToolContext& c) {
  std::string out = text;
  // The longer names first would be safer, but the order is the table's:
  // "__CURRENT_PROJECT__" never matches inside "__CURRENT_PROJECT_NAME__".
  out = replaceNoCase(out, "__CURRENT_PROJECT__", c.currentProject);
  // There is no separate context value for the name: it is cut from the project path, so
  // "/home/x/a b.pts" gives "a b.pts".
  out = replaceNoCase(out, "__CURRENT_PROJECT_NAME__", fileNameOf(c.currentProject));
  out = replaceNoCase(out, "__CURRENT_PROJECT_DIRECTORY__", c.currentProjectDirectory);
  out = replaceNoCase(out, "__PREVIEW_VIEWER__", c.previewViewer);
  out = replaceNoCase(out, "__LAST_PREVIEW_IMAGE__", c.lastPreviewImage);
  out = replaceNoCase(out, "__LAST_FINAL_IMAGE__", c.lastFinalImage);
  out = replaceNoCase(out, "__APPLICATION_DIRECTORY__", c.applicationDirectory);
  return out;
}

std::vector<std::string> userToolArguments(const std::string& tag, const UserToolContext& context) {
  std::vector<std::string> out;
  // The tag is split before the placeholders are filled in, so a "|" or a blank inside a path
  // cannot create another argument. With "viewer|__LAST_FINAL_IMAGE__" and a last image "/tmp/a
  // b.tif" the result is exactly two elements, "viewer" and "/tmp/a b.tif". A placeholder whose
  // value is empty still leaves an empty element.
  for (const std::string& part : splitToCollection(vbTrim(tag), "|", false))
    out.push_back(replaceUserToolPlaceholders(part, context));
  return out;
}

int startUserTool(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments.front().empty()) return ENOENT;
  const std::string& program = arguments.front();
  debugOutput("Starting user tool: " + joinQuotedCollection(arguments, " "));
  // A slash decides how the first element is looked up: as a path it is checked directly, as a
  // bare name it is searched for on PATH. An address also contains a slash, so "://" exempts it
  // from the existence test, which it would fail.
  const bool isPath = program.find('/') != std::string::npos;
  // A path to nothing is reported, whether or not a default handler is installed.
  if (isPath && ::access(program.c_str(), F_OK) != 0 && program.find("://") == std::string::npos) return ENOENT;
  const bool runnable = isPath ? isExecutableFile(program) : onPath(program);
  // A bare name not found on PATH, a file that cannot be run and an address all go on to xdg-open.
  // Only the first element is passed there, the parameters are dropped. A name such as
  // "-notes.txt" becomes "./-notes.txt", otherwise xdg-open would take it for an option.
  if (runnable) return startDetached(arguments);
  // A document or address: its default handler opens it.
  return startDetached({"xdg-open", program[0] == '-' ? "./" + program : program});
}

}  // namespace corv::desk
