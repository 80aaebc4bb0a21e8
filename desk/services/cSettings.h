// The preferences of corvdesk: one object for the whole run, reached through
// settings(). Every field is public; all but a few have a key of the same name
// in the settings file "corvdesk.ini" (readFromDisk, saveToDisk). The fields,
// their defaults and their keys come from one table, settingsfields.inc.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "desk/services/cBatchProjectInfo.h"
#include "desk/services/keyedcollection.h"
#include "desk/services/lastused.h"

namespace corv::desk {

namespace settingtype {
using Text = std::string;
using Int16 = std::int16_t;
using Int32 = std::int32_t;
using Flag = std::int16_t;  // a check box state, 0 or 1
using Bool = bool;
using Single = float;
using Double = double;
}  // namespace settingtype

// Program kinds of progNameForIndex and isInstalled.
namespace progtype {
inline constexpr int PreProcessing = 1;
inline constexpr int ControlPointFinder = 2;
inline constexpr int Blender = 3;
inline constexpr int Stacker = 4;
inline constexpr int Stitcher = 5;
}  // namespace progtype

// The program of a processing stage, by the number its setting stores
// (preProcessingSoftware, stackingSoftware, blendingSoftware).
enum class PreProcessingProgram : std::int16_t { NeatImage = 0, GREYCstoration = 1 };
enum class StackingProgram : std::int16_t { Enfuse = 0, CombineZM = 1, Meldara = 2 };
enum class BlendingProgram : std::int16_t { Enblend = 0, Smartblend = 1, Multiblend = 2 };

class cSettings {
 public:
  // ---- The table's vocabulary ------------------------------------------------
  enum class Section { General, Advanced, Plugins, LastUsed, Misc, AutoCreate, GPS, projection, optimizer, None };
  enum class Kind { Text, Int16, Int32, Flag, Bool, Single, Double };
  enum class Group {
    Basic, Untouched, GREYC, Photometric, AutoCreate, Optimizer,
    ProjectionSqueezedRectilinear, ProjectionCompressedRectilinear, ProjectionRectilindrical,
    ProjectionRectiPerspective, ProjectionRectiCylindrical, ProjectionCylindrical, ProjectionHybrid,
    ProjectionUserDefined,
  };
  enum class Rule {
    Normal,
    PresenceTest,         // taken whenever the key text occurs in its section, even empty
    WriteIfNotEmpty,      // written only when not empty
    Read16,               // a 32-bit field read with the 16-bit conversion
    ClampThreadPriority,  // anything but 32 or 64 becomes 64
    ClampPreviewPercent,  // below 5 becomes 20
    ClampSearchRadius,    // kept within 1 to 25, the choices of the preferences
    GpsOffset,            // the two GPS time offsets (and the older key)
    ProjectCommandLine,   // written from the project, read into the project too
    OwnFolderName,        // a file name the program joins to a folder of its own (fileInOwnFolder)
    NotStored,
  };
  enum class Mark { Version, Lists, ProjectValues };

  using FieldRef = std::variant<std::string cSettings::*, std::int16_t cSettings::*, std::int32_t cSettings::*,
                                bool cSettings::*, float cSettings::*, double cSettings::*>;
  struct FieldInfo {
    Section section;
    Kind kind;
    const char* key;   // the ini key ("" when not stored)
    const char* name;  // the field's name
    Group group;
    Rule rule;
    FieldRef field;
  };
  // One step of the settings file: a field, or a mark.
  struct LayoutItem {
    Section section;
    const FieldInfo* field = nullptr;  // nullptr: a mark
    Mark mark = Mark::Version;
  };

  // Every field, in the file's order (the never-stored ones last).
  static std::span<const FieldInfo> fields();
  // The file's layout, fields and marks, in writing order.
  static std::span<const LayoutItem> layout();
  static const char* sectionName(Section section);

  // ---- The fields ------------------------------------------------------------
#define CORV_SETTING(section, kind, name, key, def, group, rule) settingtype::kind name{};
#include "desk/services/settingsfields.inc"

  // Recently used project files, oldest first ("RecentlyUsed_n").
  std::vector<std::string> colRecentlyUsedProjects;
  // The batch queue, keyed by script name ("BatchProject_n_...").
  KeyedCollection<std::shared_ptr<cBatchProjectInfo>> colBatchProjects;
  // What the runs of entries removed from the queue made, by project file and
  // output name ("BatchMade_n_..."): an entry added again under both takes
  // its record back.
  std::vector<cBatchProjectInfo> batchMadeRecords;

  // The stage programs the settings choose (a stored number that names no
  // program stays as it is, and matches none of them).
  PreProcessingProgram preProcessingProgram() const {
    return static_cast<PreProcessingProgram>(preProcessingSoftware);
  }
  StackingProgram stackingProgram() const { return static_cast<StackingProgram>(stackingSoftware); }
  BlendingProgram blendingProgram() const { return static_cast<BlendingProgram>(blendingSoftware); }

  // ---- Defaults ----------------------------------------------------------------
  // Every field its default, the groups through their own methods. Leaves
  // panomaticArguments, CPFindArguments and the two lists alone.
  void setDefaults();
  void getOptimizerDefaults(std::int32_t& strategy, std::int32_t& metric, double& ftol1, double& ftol2,
                            std::int32_t& maxfev, std::int32_t& pause, double& scaleCameraYP,
                            double& scaleCameraXYZ, double& scaleLensabc, double& scaleLensFOV) const;
  void setOptimizerDefaults();
  void setPhotometricOptimizerDefaults();
  void getGREYCDefaults(float& alpha, float& sigma, float& p, float& a, std::int32_t& iter, float& dt) const;
  void setAutoCreateDefaults();
  void setProjectionSqueezedRectilinearDefaults();
  void setProjectionCompressedRectilinearDefaults();
  void setProjectionRectilindricalDefaults();
  void setProjectionRectiPerspectiveDefaults();
  void setProjectionRectiCylindricalDefaults();
  void setProjectionCylindricalDefaults();
  void setProjectionHybridDefaults();
  void setProjectionUserDefinedDefaults();

  // Default arguments of the outside programs.
  static std::string getAutopanoDefaultArgs() { return "/size:1024"; }
  static std::string getPanomaticDefaultArgs() { return "-n 2"; }
  static std::string getCPFindDefaultArgs() { return ""; }
  static std::string getQRVPickerDefaultArgs() { return ""; }
  // enblend 4 seams images by graph cut unless told otherwise, and with "-a"
  // on rows of images above each other it leaves regions black (and exits 0);
  // its nearest-feature seams on the fine mask, the seams enblend had before
  // version 4, blend the same layers whole.
  static std::string getEnblendDefaultArgs() {
    return "-a -v --primary-seam-generator=nearest-feature-transform --fine-mask";
  }
  static std::string getSmartblendDefaultArgs() { return ""; }
  static std::string getMultiblendDefaultArgs() { return ""; }
  static std::string getEnfuseDefaultArgs() { return "--compression=DEFLATE"; }
  static std::string getMeldaraDefaultArgs() { return "-p 2"; }
  static std::string getCombineZDefaultArgs() { return ""; }

  // Base name of the control-point file the finders are told to write.
  static std::string getControlPointOutputFilename() { return "qrv_ctrl_pts"; }
  // temporaryDirectory + "/autopano" (one separator whatever the folder ends with).
  std::string getAutopanoWorkingDir() const;
  // "/allinone /project:oto /name:qrv_ctrl_pts /path:" + the quoted working folder.
  std::string getAutopanoMandatoryArgs() const;
  // The file a setting of rule OwnFolderName names in a folder of the
  // program's own (the Temporary Script Name in the private temporary
  // folder): folder, one separator, the name. A name that is no file name
  // alone (ownFolderNameRefusal: a settings file written by hand or by an
  // older version may hold "../notes.txt") raises VbError 75 naming the
  // setting (its caption, its key and the settings file), so that nothing is
  // ever written or deleted outside the folder under it.
  std::string fileInOwnFolder(std::string cSettings::*name, const std::string& caption,
                              const std::string& folder) const;

  // ---- Lists and programs ------------------------------------------------------
  // Moves the name to the newest place of the recently-used list (names shorter
  // than 2 characters are ignored; at most one oldest entry is dropped).
  void addToRecentlyUsedProjects(const std::string& theProjectName);
  // Display name of the program at `index` of kind `progType`.
  std::string progNameForIndex(std::int16_t index, std::int32_t progType) const;
  // True when the selected program of that kind has a location that exists.
  bool isInstalled(std::int32_t progType) const;
  // The fixed location of the suite's fuser.
  static std::string meldaraLocation();

  // ---- The settings file ("corvdesk.ini" in m_inifile) --------------------------
  // Reads the file over the current values (after setDefaults); a missing file
  // (a symbolic link that leads nowhere too) leaves them. Conversion errors
  // ask whether to go on. A file that is there but cannot be read (no text,
  // such as UTF-16; no permission; no regular file: a named pipe, a folder, a
  // device, never waited on) leaves them too, and is never written over in
  // this run: the user is told once, which file and why (fileNotRead).
  void readFromDisk();
  // Writes the program's keys into the file as it stands (a temporary file
  // renamed over the old one): every line the program does not own stays as
  // it is where it is, and so does the line of a key whose value reads the
  // same. A symbolic link stays: the file it leads to is replaced (made, when
  // the link leads nowhere yet). False after a failure, which was reported
  // naming the file (and a link's target), and without writing when the file
  // could not be read; the old file is then untouched.
  bool saveToDisk();
  // Writes the batch queue (colBatchProjects) into the file, the other keys
  // as the file has them, the same way (a temporary file renamed over it), so
  // that the queue outlives a program that is killed. Failures are logged:
  // false then.
  bool saveBatchQueueToDisk() const;
  // Why the settings file could not be read, at start or when it was to be
  // saved; empty while it was read (or missing).
  const std::string& fileNotRead() const { return fileNotRead_; }

  // The project whose lens values the section LastUsed holds. Until one is
  // set, the settings keep those values themselves.
  ILastUsedProject& lastUsedProject();
  void setLastUsedProject(std::shared_ptr<ILastUsedProject> project);

  // "Version": major "." minor revision (5.1 revision 3 gives "5.13").
  static std::string versionText();

 private:
  void applyGroupDefaults(Group group);
  // Notes why the settings file is not read and tells the user, once.
  void refuseFile(const std::string& why, bool notText);

  std::string fileNotRead_;

  std::shared_ptr<ILastUsedProject> lastUsedProject_;
  cLastUsedValues ownLastUsed_;
};

// The program's settings object (created, empty, on first use when the
// program has not installed one in the owner object).
cSettings& settings();

// The engine dialect of the configured stitcher and optimizer.
bool usesOwnStitcher();
bool usesPTStitcher();
bool usesOwnOptimizer();

}  // namespace corv::desk
