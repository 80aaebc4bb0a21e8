// The main window's menu bar as data: every fixed entry with its name, caption
// and shortcut, and the two menus filled at run time from "links.txt" and
// "usertools.txt". The window builds its menus from this table; later pieces
// of work find an entry by its name (the window's action(name)).
#pragma once

#include <string>
#include <vector>

namespace corv::desk {

struct MenuEntry {
  std::string menu;      // "File", "View", "Tools", "Help", or a submenu's name
  std::string name;      // "mnuFile_1", "mnuViewS_0", "mnuAbout", ...
  std::string caption;   // "&New Project"; "-" for a separator
  std::string shortcut;  // "Ctrl+N", "F2", "Shift+F1"; empty for none
  bool submenu = false;  // a submenu: its entries carry its name as their menu
};

struct MenuBarMenu {
  std::string name;     // "File"
  std::string caption;  // "&File"
};

// The four menus of the bar, in order.
const std::vector<MenuBarMenu>& mainMenus();
// Every fixed entry of the bar's menus and the QRVInterpolate submenu, in
// menu order; separators have the name "" and the caption "-". Entries of the
// submenu have the menu "mnuQRVInterpolate".
const std::vector<MenuEntry>& mainMenuEntries();
// The pop-up menus of the Source Images list ("Source Images", with the Stack
// submenu "mnuStackControls") and of the optimizer's check lists
// ("CheckUncheck").
const std::vector<MenuEntry>& popupMenuEntries();

// One entry of a menu file.
struct MenuLink {
  std::string caption;
  std::string tag;  // the target: everything after the first comma, untrimmed
};

// The entries of a menu file ("links.txt", "usertools.txt"): lines trimmed of
// blanks; a line starting with "#" is a comment; a line without a comma adds
// nothing. A missing file gives none; a read error logs
// "Problem in populateMenuWithLinks: " + path.
class cDynamicMenuHelper {
 public:
  std::vector<MenuLink> populateMenuWithLinks(const std::string& filePath) const;
};

// Where a menu file is read from: the program folder, else the suite's share
// folder beside it (../share/corvanta). Empty when neither holds it.
std::string findMenuFile(const std::string& fileName);

// The values of the user-tool placeholders.
struct UserToolContext {
  std::string currentProject;           // __CURRENT_PROJECT__
  std::string currentProjectDirectory;  // __CURRENT_PROJECT_DIRECTORY__
  std::string previewViewer;            // __PREVIEW_VIEWER__
  std::string lastPreviewImage;         // __LAST_PREVIEW_IMAGE__
  std::string lastFinalImage;           // __LAST_FINAL_IMAGE__
  std::string applicationDirectory;     // __APPLICATION_DIRECTORY__ (with a trailing separator)
};

// A user tool's tag split at every "|" (empty parts dropped) with the
// placeholders replaced (every occurrence, letter case ignored): the program
// (or document) first, then one element per parameter. Never joined by blanks:
// a project path with blanks stays one argument.
std::vector<std::string> userToolArguments(const std::string& tag, const UserToolContext& context);

// Replaces the placeholders in one part.
std::string replaceUserToolPlaceholders(const std::string& text, const UserToolContext& context);

// Starts a user tool: a program (a file that can run, or a program name found
// on PATH) gets its parameters as separate arguments; anything else is opened
// with its default handler. 0 on success, else the errno of the failure.
int startUserTool(const std::vector<std::string>& arguments);

}  // namespace corv::desk
