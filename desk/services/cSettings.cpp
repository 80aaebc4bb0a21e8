/*
 * Builds the preferences object from one table, settingsfields.inc, which is included here under
 * three CORV_SETTING macros: for the field descriptions in kFields, for the file layout and for
 * the defaults. Defaults are applied by group, so one group can be reset without touching the
 * others, and setDefaults goes through the groups in turn. The other methods work from the current
 * field values: which program a stage uses, whether its file is there, where a file name leads.
 * settings() hands out the object held by app(), and the free functions at the end read it afresh
 * at each call.
 */
#include "desk/services/cSettings.h"

#include <cstdlib>

#include "desk/services/cFileChecker.h"
#include "desk/services/deskapp.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"
#include "platform/sysinfo.h"

namespace corv::desk {
namespace {

// A trailing "\" counts as a separator too, so a folder stored in Windows form gets no second one.
// An empty folder gives "/", which puts a name joined to it in the root folder.
std::string withSeparator(const std::string& folder) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder;
  return folder + "/";
}

// Defaults that depend on the machine.
std::string programFolderFile(const char* name) { return withSeparator(programFolder()) + name; }
std::string systemTemporaryFolder() { return platform::tempFolder(); }
std::string defaultIniFile() { return withSeparator(getAppDataSubFolder(false)) + "corvdesk.ini"; }
// The full path of a program installed on the PATH (an executable file), or
// "" when none is: the outside programs Debian packages provide.
std::string installedProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string list = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t colon = list.find(':', start);
    const std::string folder = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // Past the last entry start becomes size + 1, which ends the loop. For "/a:/b" (size 5) start
    // goes 0, 3, 6.
    start = colon == std::string::npos ? list.size() + 1 : colon + 1;
    if (folder.empty() || folder[0] != '/') continue;  // only absolute folders: no guess from the current folder
    const std::string candidate = withSeparator(folder) + name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return {};
}
// HOME counts only when it is absolute; unset, empty or relative, it gives "/gpsdata".
std::string defaultGpsFolder() {
  const char* home = std::getenv("HOME");
  return std::string(home && *home == '/' ? home : "") + "/gpsdata";
}

// The entries stand in the table's order, and buildLayout finds them by counting, so both must
// include the same table.
const cSettings::FieldInfo kFields[] = {
#define CORV_SETTING(section, kind, name, key, def, group, rule)                                        \
  {cSettings::Section::section, cSettings::Kind::kind, key, #name, cSettings::Group::group, cSettings::Rule::rule, \
   cSettings::FieldRef(&cSettings::name)},
#include "desk/services/settingsfields.inc"
};

std::vector<cSettings::LayoutItem> buildLayout() {
  std::vector<cSettings::LayoutItem> out;
  std::size_t next = 0;
// next moves on for each field, even one of Section::None that gets no layout item; otherwise each
// later item would point at the wrong entry of kFields. Mark::Version is only a filler in a
// field's item: a reader must test field for nullptr before it looks at mark.
#define CORV_SETTING(section, kind, name, key, def, group, rule) \
  if (cSettings::Section::section != cSettings::Section::None)  \
    out.push_back({cSettings::Section::section, &kFields[next], cSettings::Mark::Version});  \
  ++next;
#define CORV_SETTING_MARK(section, mark) out.push_back({cSettings::Section::section, nullptr, cSettings::Mark::mark});
#include "desk/services/settingsfields.inc"
  return out;
}

}  // namespace

std::span<const cSettings::FieldInfo> cSettings::fields() { return kFields; }

// Built on the first call and kept for the whole run, so the returned span stays valid.
std::span<const cSettings::LayoutItem> cSettings::layout() {
  static const std::vector<LayoutItem> items = buildLayout();
  return items;
}

const char* cSettings::sectionName(Section section) {
  switch (section) {
    case Section::General: return "General";
    case Section::Advanced: return "Advanced";
    case Section::Plugins: return "Plugins";
    case Section::LastUsed: return "LastUsed";
    case Section::Misc: return "Misc";
    case Section::AutoCreate: return "AutoCreate";
    case Section::GPS: return "GPS";
    case Section::projection: return "projection";
    case Section::optimizer: return "optimizer";
    case Section::None: break;
  }
  return "";
}

std::string cSettings::versionText() {
  const ProgramVersion v = programVersion();
  return std::to_string(v.major) + "." + std::to_string(v.minor) + std::to_string(v.revision);
}

// ---- Defaults -------------------------------------------------------------------

void cSettings::applyGroupDefaults(Group g) {
// Expands to one test per field of the table. A default is worked out only when its group is asked
// for, and anew at each call, so one that depends on the machine follows its present state.
#define CORV_SETTING(section, kind, name, key, def, group, rule) \
  if (g == Group::group) name = def;
#include "desk/services/settingsfields.inc"
}

// Covers each group except Untouched, whose fields therefore keep the values they have. A new
// group needs its own call here, or its fields are left out as well.
void cSettings::setDefaults() {
  applyGroupDefaults(Group::Basic);
  setAutoCreateDefaults();
  getGREYCDefaults(greyc_alpha, greyc_sigma, greyc_p, greyc_a, greyc_iter, greyc_dt);
  setProjectionSqueezedRectilinearDefaults();
  setProjectionCompressedRectilinearDefaults();
  setProjectionRectilindricalDefaults();
  setProjectionRectiPerspectiveDefaults();
  setProjectionRectiCylindricalDefaults();
  setProjectionCylindricalDefaults();
  setProjectionHybridDefaults();
  setProjectionUserDefinedDefaults();
  setOptimizerDefaults();
  setPhotometricOptimizerDefaults();
}

void cSettings::getOptimizerDefaults(std::int32_t& strategy, std::int32_t& metric, double& ftol1, double& ftol2,
                                     std::int32_t& maxfev, std::int32_t& pause, double& scaleCameraYP,
                                     double& scaleCameraXYZ, double& scaleLensabc, double& scaleLensFOV) const {
  // The defaults are applied to a scratch object, so this one keeps its values and the method can
  // be const. A field added to the Optimizer group must be copied out here too, since setDefaults
  // reaches the group only through this list.
  cSettings d;
  d.applyGroupDefaults(Group::Optimizer);
  strategy = d.optimizerStrategy;
  metric = d.optimizerMetric;
  ftol1 = d.optimizerFTol1;
  ftol2 = d.optimizerFTol2;
  maxfev = d.optimizerMaxFev;
  pause = d.optimizerPause;
  scaleCameraYP = d.optimizerCameraYawPitchScaleFactor;
  scaleCameraXYZ = d.optimizerCameraXYZScaleFactor;
  scaleLensabc = d.optimizerLensabcScaleFactor;
  scaleLensFOV = d.optimizerLensFOVScaleFactor;
}

void cSettings::setOptimizerDefaults() {
  // The object's own fields are the output arguments; that works because the values come from the
  // scratch object and not from the fields being written.
  getOptimizerDefaults(optimizerStrategy, optimizerMetric, optimizerFTol1, optimizerFTol2, optimizerMaxFev,
                       optimizerPause, optimizerCameraYawPitchScaleFactor, optimizerCameraXYZScaleFactor,
                       optimizerLensabcScaleFactor, optimizerLensFOVScaleFactor);
}

void cSettings::setPhotometricOptimizerDefaults() { applyGroupDefaults(Group::Photometric); }

// Works like getOptimizerDefaults, and setDefaults passes the object's own greyc_ fields to it, so
// a field added to this group also has to be handed out here.
void cSettings::getGREYCDefaults(float& alpha, float& sigma, float& p, float& a, std::int32_t& iter,
                                 float& dt) const {
  cSettings d;
  d.applyGroupDefaults(Group::GREYC);
  alpha = d.greyc_alpha;
  sigma = d.greyc_sigma;
  p = d.greyc_p;
  a = d.greyc_a;
  iter = d.greyc_iter;
  dt = d.greyc_dt;
}

void cSettings::setAutoCreateDefaults() { applyGroupDefaults(Group::AutoCreate); }
void cSettings::setProjectionSqueezedRectilinearDefaults() { applyGroupDefaults(Group::ProjectionSqueezedRectilinear); }
void cSettings::setProjectionCompressedRectilinearDefaults() {
  applyGroupDefaults(Group::ProjectionCompressedRectilinear);
}
void cSettings::setProjectionRectilindricalDefaults() { applyGroupDefaults(Group::ProjectionRectilindrical); }
void cSettings::setProjectionRectiPerspectiveDefaults() { applyGroupDefaults(Group::ProjectionRectiPerspective); }
void cSettings::setProjectionRectiCylindricalDefaults() { applyGroupDefaults(Group::ProjectionRectiCylindrical); }
void cSettings::setProjectionCylindricalDefaults() { applyGroupDefaults(Group::ProjectionCylindrical); }
void cSettings::setProjectionHybridDefaults() { applyGroupDefaults(Group::ProjectionHybrid); }
void cSettings::setProjectionUserDefinedDefaults() { applyGroupDefaults(Group::ProjectionUserDefined); }

std::string cSettings::getAutopanoWorkingDir() const { return withSeparator(temporaryDirectory) + "autopano"; }

std::string cSettings::fileInOwnFolder(std::string cSettings::*name, const std::string& caption,
                                       const std::string& folder) const {
  const FieldInfo* field = nullptr;
  // The field is found by its member pointer, not by its name, so the caller's choice is tied to
  // its table entry and through it to the rule and the key.
  for (const FieldInfo& f : fields())
    if (f.field == FieldRef(name)) field = &f;
  // A mistake of the calling code, not of the user: a setting may be joined to a folder here only
  // when the table gives it the rule OwnFolderName, whatever its present value.
  if (!field || field->rule != Rule::OwnFolderName)
    throw VbError(vberr::InvalidCall, std::string("fileInOwnFolder: ") + (field ? field->name : "a field") +
                                          " is no name of the program's own folders");
  // The name is checked at each use, so a value changed after the file was read is caught as well.
  // An empty refusal means that the name is accepted.
  const std::string refusal = ownFolderNameRefusal(
      "The " + caption + " (the setting " + field->key + " of " + m_inifile + ")", this->*name);
  if (!refusal.empty())
    throw VbError(vberr::PathFileAccess,
                  refusal + " Nothing was written or deleted; choose a file name alone under Preferences, Files/Dirs.");
  return withSeparator(folder) + this->*name;
}

std::string cSettings::getAutopanoMandatoryArgs() const {
  return std::string("/allinone") + " /project:oto" + " /name:" + getControlPointOutputFilename() + " /path:" +
         quoteString(getAutopanoWorkingDir());
}

// ---- Lists and programs -------------------------------------------------------------

void cSettings::addToRecentlyUsedProjects(const std::string& theProjectName) {
  if (theProjectName.size() < 2) return;
  if (maxRecentlyUsedProjects <= 0) {  // a hand-edited maximum: keep no list
    colRecentlyUsedProjects.clear();
    return;
  }
  // Taking out an earlier entry first keeps a reopened project from pushing out the oldest one.
  // With a maximum of 3, the list a, b, c becomes a, c, b when b is added, and c, b, d when d
  // follows. The loop must stop after erase, which invalidates the iterator.
  for (auto it = colRecentlyUsedProjects.begin(); it != colRecentlyUsedProjects.end(); ++it) {
    if (*it == theProjectName) {
      colRecentlyUsedProjects.erase(it);
      break;
    }
  }
  // The maximum is at least 1 here, so the cast is sound and a list that passes the test has a
  // first entry to erase.
  if (colRecentlyUsedProjects.size() >= static_cast<std::size_t>(maxRecentlyUsedProjects))
    colRecentlyUsedProjects.erase(colRecentlyUsedProjects.begin());
  colRecentlyUsedProjects.push_back(theProjectName);
}

std::string cSettings::progNameForIndex(std::int16_t index, std::int32_t progType) const {
  static const char* const preProcessing[] = {"Neat Image", "GreyCStoration"};
  static const char* const finders[] = {"Autopano", "CPFind", "Panomatic", "QRVPicker"};
  static const char* const blenders[] = {"Enblend", "Smartblend", "Multiblend"};
  static const char* const stackers[] = {"Enfuse", "CombineZ", "Meldara"};
  auto pick = [index](std::span<const char* const> names, const char* other) -> std::string {
    return index >= 0 && static_cast<std::size_t>(index) < names.size() ? names[static_cast<std::size_t>(index)]
                                                                          : other;
  };
  switch (progType) {
    case progtype::PreProcessing: return pick(preProcessing, "???");
    case progtype::ControlPointFinder: return pick(finders, "");
    case progtype::Blender: return pick(blenders, "???");
    case progtype::Stacker: return pick(stackers, "???");
    case progtype::Stitcher: return stitcherBaseName(PTStitcherLocation);
    default: return "";
  }
}

std::string cSettings::meldaraLocation() { return programFolderFile("Meldara"); }

// Looks only at the program now selected for the kind, not at the others of that kind. An unknown
// finder number gives false at once; in the stages chosen by a conditional expression, any number
// not tested for takes the last location, so a blendingSoftware of 2 or more checks
// multiblendLocation.
bool cSettings::isInstalled(std::int32_t progType) const {
  std::string location;
  switch (progType) {
    case progtype::PreProcessing:
      location = preProcessingSoftware == 0 ? neatImageLocation : greyc_location;
      break;
    case progtype::ControlPointFinder:
      switch (autopanoSoftware) {
        case 0: location = autopanoLocation; break;
        case 1: location = CPFindLocation; break;
        case 2: location = panomaticLocation; break;
        case 3: location = QRVPickerLocation; break;
        default: return false;
      }
      break;
    case progtype::Blender:
      location = blendingSoftware == 0 ? enblendLocation : blendingSoftware == 1 ? smartblendLocation
                                                                                  : multiblendLocation;
      break;
    case progtype::Stacker:
      location = stackingSoftware == 0 ? enfuseLocation : stackingSoftware == 1 ? combinezLocation
                                                                                 : meldaraLocation();
      break;
    case progtype::Stitcher: location = PTStitcherLocation; break;
    default: return false;
  }
  // A location that is empty or holds only blanks means none is set, and the disk is not asked.
  if (location.find_first_not_of(' ') == std::string::npos) return false;
  return cFileChecker().FileExists(location);
}

// The reference is good only while the same project stays set, so fetch it again after
// setLastUsedProject.
ILastUsedProject& cSettings::lastUsedProject() {
  if (lastUsedProject_) return *lastUsedProject_;
  return ownLastUsed_;
}

// A null pointer switches back to the settings' own values. Nothing is copied between the two
// holders at a switch.
void cSettings::setLastUsedProject(std::shared_ptr<ILastUsedProject> project) { lastUsedProject_ = std::move(project); }

// ---- The program's object --------------------------------------------------------

cSettings& settings() {
  DeskApp& a = app();
  // An object made here has zero or empty fields; setDefaults is not called for it, so the start
  // of the program has to do that.
  if (!a.settings) a.settings = std::make_shared<cSettings>();
  return *a.settings;
}

// These call the overloads that take a location, so a changed preference counts from the next
// call.
bool usesOwnStitcher() { return usesOwnStitcher(settings().PTStitcherLocation); }
bool usesPTStitcher() { return usesPTStitcher(settings().PTStitcherLocation); }
bool usesOwnOptimizer() { return usesOwnOptimizer(settings().PTOptimizerLocation); }

}  // namespace corv::desk
