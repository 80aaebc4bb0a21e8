#include "desk/mainwindow/autocreate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/project/lensoperations.h"
#include "desk/project/placementprecision.h"
#include "desk/project/resultcheck.h"
#include "desk/project/scripttext.h"
#include "desk/project/startpositions.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cFileReader.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/failedruns.h"
#include "desk/services/programinfo.h"
#include "desk/workflow/autooptimizer.h"
#include "desk/workflow/cBatchScripter.h"
#include "desk/workflow/createtab.h"
#include "desk/workflow/enginechecks.h"
#include "desk/workflow/finalstitch.h"
#include "desk/workflow/finders.h"
#include "desk/workflow/installchecks.h"
#include "desk/workflow/outputclaim.h"
#include "desk/workflow/previewstitch.h"
#include "desk/workflow/runpanotools.h"
#include "desk/workflow/workflowcommon.h"
#include "desk/workflow/workflowhost.h"
#include "platform/atomicfile.h"
#include "tools/corvdrive/drive.h"

namespace corv::desk {

namespace {

bool fileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// Anything at all under the name, a link that leads nowhere too.
bool somethingAt(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

std::string title() { return kProgramTitle; }

// What "/overwrite" may replace: a project file (a link to one is replaced
// itself, never the file behind it), or nothing at all. Every other kind of
// file at the name is the user's and stays.
bool replaceableByOverwrite(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  std::string head;
  if (drive::readRegularFile(path, head, drive::kJudgedBytes) != drive::FileRead::Ok) return false;
  return drive::judgeFile(head).kind == drive::FileKind::Project;
}

// A symbolic link at the name is replaced by a copy of the project it leads to,
// written beside it and renamed over the link: the name holds a whole project
// at every moment, and the save that follows replaces the copy, not the file
// behind the link. 0 or the errno of the failure.
int replaceLinkWithCopy(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
  std::string text;
  if (drive::readRegularFile(path, text) != drive::FileRead::Ok) return errno ? errno : EIO;
  const platform::ExclusiveFile temp =
      platform::createExclusiveFile(platform::folderOf(path), "." + platform::fileNameOf(path) + ".", ".tmp");
  if (temp.fd < 0) return errno ? errno : EIO;
  platform::trackUnfinished(temp.path);
  int error = 0;
  if (!platform::writeAllToFd(temp.fd, text) || ::fsync(temp.fd) != 0) error = errno ? errno : EIO;
  if (::close(temp.fd) != 0 && !error) error = errno;
  if (!error && ::rename(temp.path.c_str(), path.c_str()) != 0) error = errno;
  if (error) ::unlink(temp.path.c_str());
  platform::untrackUnfinished(temp.path);
  return error;
}

using ImagePair = std::pair<std::string, std::string>;

ImagePair pairOf(const cControlPoint& cp) {
  return cp.Image1 < cp.image2 ? ImagePair(cp.Image1, cp.image2) : ImagePair(cp.image2, cp.Image1);
}

// The image pairs that held ordinary points before a judgement and hold none
// after it: the judgement found them false matches.
std::set<ImagePair> pairsGone(const CPCollection& before, const CPCollection& after) {
  std::set<ImagePair> gone, left;
  for (const auto& cp : after)
    if (cp->alignmentCode == 0) left.insert(pairOf(*cp));
  for (const auto& cp : before)
    if (cp->alignmentCode == 0 && !left.count(pairOf(*cp))) gone.insert(pairOf(*cp));
  return gone;
}

CPCollection withoutPairs(const CPCollection& points, const std::set<ImagePair>& pairs) {
  CPCollection kept;
  for (const auto& cp : points)
    if (cp->alignmentCode != 0 || !pairs.count(pairOf(*cp))) kept.add(cp);
  return kept;
}

// What the layout does to the finder's matches of pairs that contradict it.
std::string contradictionText(const std::vector<PairWeighed>& pairs) {
  std::string text;
  for (const PairWeighed& w : pairs)
    text += (text.empty() ? "the finder's matches between images " : "; between images ") + std::to_string(w.first) +
            " and " + std::to_string(w.second) + " (" + std::to_string(w.inliers) + " of " +
            std::to_string(w.found) + " agree on one turn of the camera) lie " + formatFixed(w.apart, 2, 2) +
            " degrees from where the layout puts them";
  return text;
}

// How many of the finder's matches the pairs hold that agree among themselves.
int matchesOf(const std::vector<PairWeighed>& pairs) {
  int n = 0;
  for (const PairWeighed& w : pairs) n += w.inliers;
  return n;
}

// Whether the pairs hold the pair of photographs w weighs.
bool amongPairs(const std::vector<PairWeighed>& pairs, const PairWeighed& w) {
  return std::any_of(pairs.begin(), pairs.end(),
                     [&](const PairWeighed& o) { return o.first == w.first && o.second == w.second; });
}

// The most matches one of the pairs holds that agree among themselves.
int strongestOf(const std::vector<PairWeighed>& pairs) {
  int n = 0;
  for (const PairWeighed& w : pairs) n = std::max(n, w.inliers);
  return n;
}

// The points of an image pair the thinnings keep at least while the passes
// refine the lens's field of view: with the 8 or 14 kept for placing alone,
// the estimate wanders by most of a degree between runs of the finder.
constexpr std::int32_t kLensPointsPerPair = 25;

// The share of the field of view by which the lens the control points
// measure may differ from the EXIF data's before theirs is taken: rounded
// focal lengths and approximate multipliers stay well within it; a crop
// factor taken wrongly or a teleconverter is far beyond.
constexpr double kExifLensTolerance = 0.05;
// ... and how much better the points must fit pure turns of the camera under
// the lens they measure than under the EXIF data's (the ratio of the root
// mean square distances: at a lens 15 % off, a row through a long lens fits
// about one and a half times as badly; a right lens fits within a few
// hundredths as well as the best) ...
constexpr double kExifMisfitGain = 1.15;
// ... and how closely they must fit under it: as a finder's points fit a
// right lens (pixels, or this share of the photograph's width).
constexpr double kCloseFitFloor = 1.0, kCloseFitShare = 0.001;
// A layout refined with the pairs another one contradicted is taken only when
// it holds the finder's other matches no less closely than this many times,
// and these pixels more, than the other.
constexpr double kCloserGain = 1.5, kCloserSlack = 0.5;
// A lens kept from the EXIF data is taken for a wrong one when, with the
// distortion term held, the points measure a focal length more than this
// share and this many of that measure's errors away from it: a distortion
// term bought the difference (rounded focal lengths stay within the share).
constexpr double kLensShiftFloor = 0.01, kLensShiftErrors = 4.0;
// Stray matches taken out one at a time, each followed by the last pass.
constexpr int kStrayRounds = 3;

// Whether an auto-optimizer instruction string refines the field of view.
bool refinesLens(const std::string& instructions) { return instructions.find("opv") != std::string::npos; }
// ... and the distortion term b.
bool refinesDistortion(const std::string& instructions) { return instructions.find("opb") != std::string::npos; }

// Whether the configured finder compares every pair of the photographs it is
// given: CPFind told to match only photographs taken one after the other
// (--linearmatch) or row by row (--multirow) does not.
bool finderComparesEveryPair() {
  const cSettings& s = settings();
  const FinderInfo* finder = finderForSetting(s.autopanoSoftware);
  if (!finder || finder->code != findercode::CPFind) return true;
  return s.CPFindArguments.find("--linearmatch") == std::string::npos &&
         s.CPFindArguments.find("--multirow") == std::string::npos;
}

// The reference image shown on the optimizer tab as the window shows a choice
// there: the optimizer keeps its position (and its own d and e shifts) fixed,
// every other image's it may change. The project file's optimizer line then
// holds the image its reference line names.
void holdReferenceImage(cPTObject& project) {
  std::int32_t position = 0;
  for (const auto& image : project.colImageFiles) {
    const bool free = ++position != project.referenceImage;
    image->optimizeYaw = image->optimizePitch = image->optimizeRoll = free;
    if (!project.link_d) image->optimize_d = free;
    if (!project.link_e) image->optimize_e = free;
  }
}

// The run as it goes: the step reached, what the window shows, and how the
// run tells the user why it stops.
class AutoCreateRun {
 public:
  AutoCreateRun(bool showDialogs, bool align, const AutoCreateOptions& options)
      : showDialogs_(showDialogs),
        align_(align),
        options_(options),
        commandLine_(app().environment().runningFromCommandLine()),
        window_(workflowWindow()),
        s_(settings()) {
    tellWhereIfStopped();
  }

  AutoCreateResult run();
  // The project name is held no longer: saved, the project has it.
  ~AutoCreateRun() { releaseProjectName(); }

 private:
  bool reserveUniqueProjectName(cPTObject& p);
  void releaseProjectName();

  cPTObject& project() { return currentProject(); }

  // The step reached; a step with a tab shows that tab (after the tab on
  // screen was filled from the project, so leaving it takes nothing stale).
  void step(int number, int tab = maintab::None) {
    result_.step = number;
    tellWhereIfStopped();
    if (tab == maintab::None) return;
    window_.showActiveTab(maintab::None, true);
    window_.selectMainTab(tab);
  }
  // The window shows the project again (after the project was changed directly).
  void refresh() { window_.showActiveTab(maintab::None, true); }

  // Why the run stops: shown with showDialogs, written to standard output
  // (through the console's dialogs) from the command line.
  void tell(const std::string& text, int icon = vb::Information) {
    if (showDialogs_ || commandLine_) app().dialogs().messageBox(text, icon, "");
    else debugOutput(text);
  }

  AutoCreateResult& stop(AutoCreateEnd end, const std::string& reason) {
    result_.end = end;
    result_.reason = reason;
    debugOutput("Autocreate ended at step " + std::to_string(result_.step) + ": " + reason);
    return result_;
  }
  // A result that cannot be trusted: saved when the settings say so, and
  // refused with a warning that says why. Where the control points overruled
  // the lens the EXIF data give, the warning names both lenses.
  AutoCreateResult& refuse(const std::string& problem, const CPCollection& found) {
    std::string reason = "Autocreate stopped: " + problem + ".";
    // A refusal for another reason names the lens too when the finder's
    // points say the lens does not fit.
    if (problem.find("lens taken does not fit") == std::string::npos && lensNote_.empty())
      if (const std::string lens = lensMisfitNote(project(), found); !lens.empty()) reason += " N" + lens.substr(1) + ".";
    reason += lensNote_;
    if (s_.autoCreateAutoSave != 0) save();
    app().dialogs().messageBox(reason, vb::Exclamation, "Warning");
    return stop(AutoCreateEnd::Stopped, reason);
  }
  // Cancel at a question: the project saved when the settings say so, then the end.
  AutoCreateResult& endEarly(const std::string& reason) {
    if (s_.autoCreateAutoSave != 0) save();
    tell(reason);
    return stop(AutoCreateEnd::Stopped, reason);
  }
  bool save() {
    // "/overwrite" replaces a link at the project's name itself.
    if (replaceLinkAtName_) {
      if (const int error = replaceLinkWithCopy(project().currentProjectName); error != 0) {
        debugOutput("Autocreate: the link " + project().currentProjectName + " could not be replaced: " +
                    std::strerror(error));
        tellWhereIfStopped();
        return false;
      }
    }
    const bool saved = options_.saveProject ? options_.saveProject() : window_.saveProjectWithoutQuestions();
    saved_ = saved_ || saved;
    tellWhereIfStopped();
    return saved;
  }
  // What the line of a run stopped now says after the signal.
  void tellWhereIfStopped() {
    going_.setState("at step " + std::to_string(result_.step) +
                    (saved_ ? "; the project is saved as " + project().currentProjectName
                            : std::string("; the project was not saved")));
  }

  bool estimateFieldOfView(std::string& p1, std::string& p2, bool& cancelled);
  // A lens kept from the EXIF data against the lens the points measure with
  // the distortion term held: where they disagree, the photographs are
  // arranged again from the points' lens. False when the run ends early.
  bool checkKeptLens(const std::vector<cFileData>& asAdded);
  // The lens an arrangement starts from: the first one's (EXIF's, or
  // estimated), or the one the finder's points measure.
  enum class Lens { First, FromPoints };
  struct LensStart {
    float fov = 0, multiplier = 1;
    std::string p1, p2;  // the first two passes for that lens
  };
  bool arrange(Lens lens);
  void takePointsLens(std::string& p1, std::string& p2);
  void takeLens(const LensStart& start, std::string& p1, std::string& p2) {
    project().lens_FOV = start.fov;
    project().focal_length_multiplier = start.multiplier;
    p1 = start.p1;
    p2 = start.p2;
  }
  // The photographs as added and the finder's points as found, for another arrangement.
  void restore(const std::vector<cFileData>& asAdded);
  // The matches of the pairs a first layout contradicted, put back after a
  // thinning or a clean-up took them (perPair of each pair, spread over it).
  void keepHeld(std::int32_t perPair);
  std::set<ImagePair> heldPairs() const;
  // The layout against the finder's matches: the pairs it contradicts, and
  // how closely it holds the others.
  struct LayoutWeighing {
    std::vector<PairWeighed> contradicted;
    std::vector<PairWeighed> broken;  // pairs too weak to tell a turn that the layout puts far apart
    std::vector<PairWeighed> told;    // pairs that tell a turn, which the layout holds
    double precision = 0;
  };
  LayoutWeighing weighLayout();
  // Removes the project's points of those pairs; how many.
  std::size_t dropPairs(const std::vector<PairWeighed>& pairs);
  void sizePanorama() {
    if (align_) setPanoramaParametersForAligning(project());
    else autoSizePanoramaIntoProject(project(), showDialogs_);
    refresh();
  }
  // An auto-optimizer pass; false when it ended before its last item.
  bool optimize(const std::string& instructions, int number) {
    step(number, maintab::Optimizer);
    const bool done = autoOptimize(instructions, showDialogs_);
    refresh();
    // A pass that measures the lens: how precisely its points measure it. A
    // later pass of fewer points (or fewer pairs) starts from the lens an
    // earlier one measured and moves it no farther than its points tell: the
    // most precise measurement of the arrangement stands.
    if (done && !align_ && refinesLens(instructions)) {
      const double share = placementPrecision(project(), {true, refinesDistortion(instructions)}).focalShare;
      if (share > 0 && (lensMeasured_ == 0 || share < lensMeasured_)) lensMeasured_ = share;
    }
    return done;
  }
  // What the last pass fitted besides the orientations: the lens where it
  // refines it, or as the pass that measured it left it.
  FitVariables finalFit() const {
    const std::string& last = s_.autoCreateOptimizeString3;
    if (refinesLens(last)) return {true, refinesDistortion(last), 0};
    return {false, refinesDistortion(last), lensMeasured_, lensGiven_};
  }
  std::string averageDistanceText() const {
    return formatFixed(currentProject().avgControlPointDist_LastOptimized, 2, 2);
  }
  AutoCreateResult& finish();
  AutoCreateResult& makePreview();
  AutoCreateResult& makeFinal();

  const bool showDialogs_;
  const bool align_;
  const AutoCreateOptions& options_;
  const bool commandLine_;
  IWorkflowWindow& window_;
  cSettings& s_;
  AutoCreateResult result_;
  std::unique_ptr<OutputClaim> projectClaim_;  // the project name this run holds
  bool saved_ = false;                          // the project was saved during the run
  bool replaceLinkAtName_ = false;              // "/overwrite" found a link to a project at the name
  std::string lensNote_;  // the EXIF data's lens that the points overruled, for the refusals
  CPCollection asFound_;                 // the finder's points as it gave them
  std::set<ImagePair> falsePairs_;       // pairs judged false matches (all their points removed) on the way
  std::string early_;                    // why an arrangement ended the run early
  std::optional<LensStart> firstLens_;   // the lens the first arrangement started from
  bool exifKept_ = false;                // ... the EXIF data's, though the points were compared with it
  std::optional<double> pointsLens_;     // the field of view the finder's points measure
  bool pointsLensMeasured_ = false;
  std::vector<CPCollection> held_;       // per pair: the matches kept through a second arrangement
  bool lensGiven_ = false;               // this arrangement started from the EXIF data's lens, kept
  double lensMeasured_ = 0;  // the focal length's error (a share) as this arrangement's passes measured it best
  ActionGoingOn going_{"Autocreate"};
};

// The first numbered project name that no file has and no other run holds,
// claimed for this run as output names are: two runs in one folder at once
// never share a project, nor the panorama named after it, and nothing stands
// under the name until the project is saved whole. The claim goes with the
// run; one that a killed run left is taken over by the next.
bool AutoCreateRun::reserveUniqueProjectName(cPTObject& p) {
  for (int n = 0; n <= 999; ++n) {
    char suffix[16] = "";
    if (n > 0) std::snprintf(suffix, sizeof suffix, "_%04d", n);
    // A file has the name, or a link that leads nowhere (a save would write where it leads).
    if (p.generateProjectName(suffix) || somethingAt(p.currentProjectName)) continue;
    OutputClaim::Outcome outcome{};
    int error = 0;
    std::unique_ptr<OutputClaim> claim = OutputClaim::take(p.currentProjectName, outcome, error);
    // A folder that takes no file is the save's to report.
    if (outcome == OutputClaim::Outcome::NotPossible) return true;
    if (!claim) continue;  // another run holds the name, or something else stands under its claim
    // Saved by another run in the moment before the claim: the next one.
    if (somethingAt(p.currentProjectName)) continue;
    // The claim names nothing of the run's: whoever takes it over moves nothing.
    claim->recordRun({}, "", {});
    projectClaim_ = std::move(claim);
    return true;
  }
  return false;
}

void AutoCreateRun::releaseProjectName() { projectClaim_.reset(); }

AutoCreateResult AutoCreateRun::run() {
  IDialogs& dialogs = app().dialogs();
  try {
    // 1. The pass strings.
    if (align_) debugOutput("Autocreate: Using AutoAlign logic...");
    std::string p1 = s_.autoCreateOptimizeString1, p2 = s_.autoCreateOptimizeString2,
                p3 = s_.autoCreateOptimizeString3;

    // 2. Images: the visible tab first, so images the user just added count.
    window_.updateFromCurrentScreen();
    if (project().colImageFiles.count() < 2) {
      const std::string reason = "Add two or more images before running this command";
      tell(reason);
      return stop(AutoCreateEnd::Refused, reason);
    }
    // A name that no script or project file can hold ends the run before
    // anything runs on the images.
    for (const auto& image : project().colImageFiles)
      if (!isSafeScriptFileName(image->name)) {
        const std::string reason = unsafeFileNameMessage(image->name);
        tell(reason, vb::Exclamation);
        return stop(AutoCreateEnd::Refused, reason);
      }

    // 3, 4. The programs it needs.
    if (!checkEnginesInstalled()) showInstallationProblems();
    if (!isControlPointFinderInstalled(true)) {
      const std::string text = controlPointFinderNotInstalledText();
      return stop(AutoCreateEnd::Refused, text.empty() ? "No control point finder is configured" : text);
    }
    // Auto-Align makes unblended layers: it needs no blender.
    if (!align_ && !isBlenderInstalled(true)) return stop(AutoCreateEnd::Refused, blenderNotInstalledText());
    if (confirmFocalLengthMultiplierHelp())
      return stop(AutoCreateEnd::Refused, "Cancelled at the focal length multiplier help");

    // 5. The project reset for the run.
    step(0, maintab::SourceImages);
    cPTObject& p = project();
    p.morphToFit = 0;
    p.LENS_TYPE = 0;
    p.resetLensParameters();
    if (align_) {
      p.projection = 0;
      p.link_FOV = false;
      p.lens_b = 0;
      p.runBlenderOnOutput = false;
      p.output_file_format = 11;
    } else {
      p.projection = 2;
      p.runBlenderOnOutput = true;
      p.output_file_format = 14;
    }
    p.resetYawPitchRoll();
    p.color_correct_mode = 3;
    // "/overwrite" replaces the project under the photographs' name, and
    // nothing else: another kind of file there stays and the name is numbered.
    bool overwrite = app().environment().overwriteExistingProjectDuringAutocreate();
    if (overwrite) {
      if (p.isUntitled()) p.generateProjectName("");
      overwrite = replaceableByOverwrite(p.currentProjectName);
      if (!overwrite)
        tell(p.currentProjectName + " is not a project file: /overwrite replaces only a project, so it stays and "
                                    "the project gets a numbered name",
             vb::Exclamation);
      struct stat st {};
      replaceLinkAtName_ = overwrite && ::lstat(p.currentProjectName.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    if (!overwrite && !reserveUniqueProjectName(p)) {
      // Every numbered name is taken: saving would replace one of them.
      const std::string reason = "Autocreate stopped: the project " + p.currentProjectName +
                                 " and all its numbered variants exist already; nothing was overwritten";
      tell(reason, vb::Exclamation);
      return stop(AutoCreateEnd::Stopped, reason);
    }
    p.colControlPoints = CPCollection();
    refresh();

    // 6. Every image.
    step(8);
    step(10);
    std::vector<std::string> images;
    for (const auto& image : p.colImageFiles) images.push_back(image->name);

    // 7. Control points.
    step(14);
    const int keys = std::max(0, s_.autoCreateAutopanoKeyCount);
    const std::int32_t found = generateControlPoints(images, showDialogs_, keys, nullptr,
                                                     app().keyState().modifiers().ctrl);
    refresh();
    if (found <= 0) {
      std::string reason = "Couldn't find any control points...cannot Autocreate these images";
      if (!lastFinderFailure().empty()) reason += kCRLF + lastFinderFailure();
      tell(reason);
      return stop(AutoCreateEnd::Stopped, reason);
    }

    // The points as found: the start positions judge the pairs by all of
    // them, and the layout made is weighed against them.
    asFound_ = p.colControlPoints;
    // The photographs as added, for another arrangement to start from.
    std::vector<cFileData> asAdded;
    for (const auto& image : p.colImageFiles) asAdded.push_back(*image);

    // 8 - 17. The lens, the start positions and the three passes.
    if (!arrange(Lens::First)) return endEarly(early_);
    // Arranged again from the lens the points measure, the run that ends early
    // says the EXIF data's lens did not fit either.
    if (!align_ && !checkKeptLens(asAdded)) return endEarly(lensNote_.empty() ? early_ : early_ + "." + lensNote_);

    // Before a panorama is made, every pair of the finder's matches is weighed
    // against the layout, as the finder gave them (the thinnings, the start
    // positions and the clean-ups remove points on the way, whole pairs too):
    // a pair whose matches agree on one turn of the camera, enough of them to
    // tell one, and that the layout puts apart, contradicts it. Then the lens
    // and the layout are refined with that pair: arranged again from the lens
    // the points measure, the pair's matches kept through the thinnings and
    // clean-ups, the passes refining the field of view. The layout that
    // contradicts fewer of the finder's matches is made. A pair it still
    // contradicts that the other one held leaves the photographs' places in
    // doubt: the run refuses, naming it. A pair both contradict is one no
    // lens and layout reconcile with the other photographs' matches: alike
    // details of different places that agree among themselves (a poster put
    // up twice, a repeated pattern), whose points go.
    if (!align_) {
      const LayoutWeighing first = weighLayout();
      if (!first.contradicted.empty()) {
        tell("Autocreate: " + contradictionText(first.contradicted) +
             ": the lens and the layout are refined with the finder's matches of those photographs");
        for (const PairWeighed& w : first.contradicted) held_.push_back(w.inlierPoints);
        const std::string firstLensNote = lensNote_;
        restore(asAdded);
        const bool arranged = arrange(Lens::FromPoints);
        held_.clear();
        if (!arranged)
          return refuse(contradictionText(first.contradicted) + ", and refined with them the optimizer gave no layout (" +
                            early_.substr(early_.find(": ") + 2) + ")",
                        asFound_);
        const LayoutWeighing second = weighLayout();
        // The refined layout is taken when it contradicts fewer of the
        // finder's matches and holds the others about as closely: a lens
        // bent to hold alike details of different places holds every pair
        // less closely. Nor is it taken when it puts apart a pair the first
        // layout held whose matches agree more than those of any pair it
        // was refined with: a layout folded onto alike details (a repeated
        // pattern) breaks the photographs' true neighbours.
        std::vector<PairWeighed> broken;
        for (const PairWeighed& w : second.contradicted)
          if (!amongPairs(first.contradicted, w)) broken.push_back(w);
        const bool refined =
            matchesOf(second.contradicted) < matchesOf(first.contradicted) &&
            second.precision <= std::max(kCloserGain * first.precision, first.precision + kCloserSlack) &&
            strongestOf(broken) <= strongestOf(first.contradicted);
        LayoutWeighing made = second;
        if (!refined) {
          tell("Autocreate: the refined layout " +
               (second.contradicted.empty() ? std::string("holds the finder's matches less closely (")
                                            : "contradicts " + contradictionText(second.contradicted) + " (") +
               formatFixed(second.precision, 2, 2) + " pixels against " + formatFixed(first.precision, 2, 2) +
               "): the first layout is made again");
          restore(asAdded);
          lensNote_ = firstLensNote;
          if (!arrange(Lens::First)) return endEarly(early_);
          made = weighLayout();
        }
        // A pair the refined layout contradicts that the first one held
        // leaves the photographs' places in doubt.
        if (refined && !broken.empty())
          return refuse(contradictionText({broken.front()}) + ", which the first layout held: no lens and layout the "
                        "optimizer finds hold every pair of the finder's matches; the photographs are not placed right",
                        asFound_);
        if (!made.contradicted.empty()) {
          debugOutput("Autocreate: " + contradictionText(made.contradicted) +
                      "; no lens and layout reconcile them with the other photographs' matches as closely: alike "
                      "details of different places, whose points go");
          if (dropPairs(made.contradicted) > 0) {
            if (!optimize(s_.autoCreateOptimizeString3, 70))
              return endEarly("Autocreate stopped: the third optimizer pass gave no results");
            step(72, maintab::PreviewAndCreate);
            sizePanorama();
          }
        }
      } else if (!first.broken.empty()) {
        // A pair too weak to tell a turn of its own (a few matches, or
        // matches bunched on a small part of the overlap, as the finder gives
        // for an overlap with little detail) that the layout puts degrees
        // apart: a true pair the layout breaks (the start positions took its
        // matches for false ones, outnumbered by alike details elsewhere), or
        // alike details of different places. The photographs are arranged
        // again with its matches kept, and those of every pair that tells a
        // turn the first layout holds (else the kept few may outweigh a true
        // pair rather than the alike details the first layout held). A layout
        // that then contradicts a pair that tells a turn, breaks them still,
        // or holds them only by putting photographs on one spot that show
        // different things there (folded onto alike details) shows them
        // false, and the first layout is made again; one that holds them and
        // every pair that tells a turn is made when it breaks no other pair;
        // else the photographs' places are in doubt and the run refuses,
        // naming the pairs.
        tell("Autocreate: " + contradictionText(first.broken) +
             ": the photographs are arranged again with the finder's matches of those photographs");
        std::vector<PairWeighed> holding = first.broken;
        holding.insert(holding.end(), first.told.begin(), first.told.end());
        for (const PairWeighed& w : holding) held_.push_back(w.inlierPoints);
        restore(asAdded);
        const bool arranged = arrange(Lens::First);
        held_.clear();
        const LayoutWeighing second = arranged ? weighLayout() : LayoutWeighing{};
        const bool holdsBroken = arranged && std::none_of(holding.begin(), holding.end(), [&](const PairWeighed& w) {
          return amongPairs(second.broken, w) || amongPairs(second.contradicted, w);
        });
        const std::string folded = arranged && second.contradicted.empty() && holdsBroken
                                       ? photographsOnOneSpotDisagree(project())
                                       : std::string();
        if (!arranged || !second.contradicted.empty() || !holdsBroken || !folded.empty()) {
          debugOutput("Autocreate: the layout arranged with them " +
                      (!arranged                       ? std::string("failed")
                       : !second.contradicted.empty() ? "contradicts " + contradictionText(second.contradicted)
                       : !holdsBroken                 ? std::string("breaks them still")
                                                      : "folds photographs onto one spot (" + folded + ")") +
                      ": they are taken for alike details of different places; the first layout is made again");
          restore(asAdded);
          if (!arrange(Lens::First)) return endEarly(early_);
        } else if (!second.broken.empty() ||
                   second.precision > std::max(kCloserGain * first.precision, first.precision + kCloserSlack)) {
          return refuse(contradictionText(first.broken) + "; a layout that holds them " +
                            (second.broken.empty() ? std::string("holds the other pairs less closely")
                                                   : "breaks others instead (" + contradictionText(second.broken) +
                                                         ")") +
                            ": the finder's matches do not tell where the photographs are; the photographs are not "
                            "placed right",
                        asFound_);
        }
      }
    }

    // 18. The average distance against the threshold.
    step(74);
    if (s_.autoCreateFailThresholdSetting != 0 &&
        p.avgControlPointDist_LastOptimized > s_.autoCreateFailThresholdAmount) {
      const int answer = dialogs.timedQuestion(
          "Average Control Point Distance (" + averageDistanceText() + " pixels) " + "is higher than " + kCRLF +
              "threshold (" + formatFixed(s_.autoCreateFailThresholdAmount, 2, 2) +
              " pixels).  This may not create a good result.  Do you want to continue anyway?",
          timedstyle::YesNo, vb::No, 10);
      if (answer != vb::Yes)
        return endEarly("Autocreate stopped: the average control point distance (" + averageDistanceText() +
                        " pixels) is higher than the threshold");
    }

    // 19. Images without control points: those the finder found none for,
    // and those whose points the run removed as points that do not fit
    // (named as such: the finder did find them).
    step(76);
    std::string unplaced;
    std::vector<std::int32_t> removedFrom;
    {
      std::set<std::string> foundFor;
      for (const auto& cp : asFound_)
        if (cp->Image1 != cp->image2) foundFor.insert({cp->Image1, cp->image2});
      std::int32_t i = 0;
      for (const auto& image : p.colImageFiles) {
        if (p.hasControlPoints(++i, -1)) continue;
        if (foundFor.count(image->name)) removedFrom.push_back(i);
        else unplaced += std::to_string(i) + " ";
      }
    }
    const std::string removed = pointsRemovedFromImages(p, asFound_, removedFrom);
    if (!unplaced.empty() || !removed.empty()) {
      std::string text;
      if (!unplaced.empty())
        text = "No control points could be found for image numbers: " + kCRLF + kCRLF + unplaced + kCRLF + kCRLF;
      if (!removed.empty()) text += "T" + removed.substr(1) + "." + kCRLF + kCRLF;
      const int answer = dialogs.timedQuestion(
          text + "These images will probably not be positioned correctly.  Do you want to continue anyway?",
          timedstyle::YesNo, vb::No, 10);
      if (answer != vb::Yes) {
        std::string reason = "Autocreate stopped: ";
        if (!unplaced.empty()) reason += "no control points could be found for image numbers: " + unplaced;
        if (!removed.empty()) reason += (unplaced.empty() ? "" : "; ") + removed + "." + lensNote_;
        return endEarly(reason);
      }
    }

    // The horizon: the passes' autolevel and autoroll each take out one kind
    // of tilt by a measure that the other disturbs, so with two rows a few
    // degrees stay; the photographs' horizontal axes tell the true up directly.
    if (!align_) {
      const double tilt = levelByHorizontalAxes(p);
      if (tilt != 0) {
        debugOutput("Autocreate: horizon levelled by the photographs' horizontal axes, " + formatFixed(tilt, 2, 2) +
                    " degrees");
        refresh();
      }
    }

    // A panorama of less than a full turn is centred on the arc its
    // photographs cover, with the gap behind: centred on a photograph beside
    // the gap it would leave out those on the gap's other side. Points the
    // finder gave across the gap count against a gap only from pairs not
    // judged false matches (alike details of the photographs on either side).
    if (!align_) {
      const CPCollection trusted = withoutPairs(asFound_, falsePairs_);
      if (const double turn = centreOnCoveredArc(p, &trusted); turn != 0) {
        debugOutput("Autocreate: the panorama centred on the arc the photographs cover, turned by " +
                    formatFixed(turn, 2, 2) + " degrees");
        refresh();
      }
    }

    // A result nobody can trust is not made into a panorama: a run that goes on
    // would report success for a folded or scattered picture.
    if (const std::string problem = incredibleOptimizerResult(p); !problem.empty()) {
      return refuse(problem, asFound_);
    }

    // A layout the finder's points do not hold is the lens's or the
    // optimizer's guess: neighbours it makes overlap, or that close a full
    // turn, share no points although the finder compared them.
    if (!align_ && finderComparesEveryPair()) {
      if (const std::string problem = layoutNotHeldByPoints(p, withoutPairs(asFound_, falsePairs_)); !problem.empty()) {
        return refuse(problem, asFound_);
      }
    }

    // Points that agree with the layout may still hold it loosely (a few, or
    // bunched on a small part of an overlap; a lens measured by few): the
    // layout may then be a degree off where two photographs meet, or the
    // lens a few per cent, though every point lies where it is put.
    if (!align_) {
      const CPCollection trusted = withoutPairs(asFound_, falsePairs_);
      if (const std::string problem = imprecisePlacement(p, finalFit(), &trusted); !problem.empty()) {
        return refuse(problem, asFound_);
      }
    }

    // 20. The reference image at the panorama's centre, the size again.
    step(80);
    if (!align_) {
      p.referenceImage = p.getImageClosestToPanoPosition(0, 0);
      holdReferenceImage(p);
      refresh();
    }
    step(90, maintab::PreviewAndCreate);
    sizePanorama();

    // 21. The output projection.
    if (!align_) {
      step(100);
      chooseAutoCreateOutputProjection(p, s_.autoCreateDefaultOutputProjection, showDialogs_);
      step(105, maintab::PreviewAndCreate);
      sizePanorama();
      // The panorama as it will be made must show every photograph whole.
      if (const std::string problem = incredibleCanvas(p); !problem.empty()) {
        return refuse(problem, asFound_);
      }
    }

    // 22. Saved.
    step(110);
    if (s_.autoCreateAutoSave != 0 && !save()) {
      const std::string reason = "Autocreate stopped: the project could not be saved as " + p.currentProjectName;
      tell(reason);
      return stop(AutoCreateEnd::Stopped, reason);
    }

    return finish();
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    const std::string text =
        "Error during Autocreate: " + e.description() + kCRLF + "Step=" + std::to_string(result_.step);
    dialogs.messageBox(text, vb::OKOnly, "Error " + std::to_string(e.number()));
    debugOutput(text);
    return stop(AutoCreateEnd::Failed, text);
  }
}

// The lens, the start positions and the three passes, from the photographs
// as added and the finder's points as found. False when the run ends early
// (early_ says why).
bool AutoCreateRun::arrange(Lens lens) {
  cPTObject& p = project();
  std::string p1 = s_.autoCreateOptimizeString1, p2 = s_.autoCreateOptimizeString2,
              p3 = s_.autoCreateOptimizeString3;
  falsePairs_.clear();
  lensMeasured_ = 0;
  const auto stopEarly = [&](const std::string& reason) {
    early_ = reason;
    return false;
  };

  // 8. First thinning.
  step(17);
  p.thinByGeography(s_.autoCreateFirstThinCount);
  keepHeld(s_.autoCreateFirstThinCount);

  // 9, 10. The lens's field of view.
  step(20, maintab::Lens);
  if (lens == Lens::First && !firstLens_) {
    bool cancelled = false;
    estimateFieldOfView(p1, p2, cancelled);
    if (cancelled) return stopEarly("Autocreate stopped: the field of view question was cancelled");
    firstLens_ = LensStart{p.lens_FOV, p.focal_length_multiplier, p1, p2};
  } else if (lens == Lens::First) {
    takeLens(*firstLens_, p1, p2);
  } else {
    takePointsLens(p1, p2);
  }
  lensGiven_ = lens == Lens::First && exifKept_;
  p.applyProjectLensFOVtoImageLensFOV();
  refresh();

  // 11. The reference image.
  step(30);
  if (align_) {
    p.referenceImage = 1;
    p1 = p2 = p3 = s_.autoCreateOptimizeStringAlign;
  } else {
    p.assignReferenceImage(false);
  }
  holdReferenceImage(p);
  refresh();

  // A lens refined by the passes is measured by every pair's points: the
  // few the first thinning keeps for placing the photographs measure it
  // loosely, differently from run to run of the finder.
  if (refinesLens(p1) || refinesLens(p2)) {
    p.colControlPoints = asFound_;
    p.thinByGeography(std::max(s_.autoCreateFirstThinCount, kLensPointsPerPair));
    keepHeld(std::max(s_.autoCreateFirstThinCount, kLensPointsPerPair));
  }

  // Start values from the control points: with every image at yaw 0 the
  // first pass folds a full turn (images far from the reference cannot
  // travel half way round through positions where nothing fits).
  if (!align_) {
    // A photograph stored turned against the others sees the lens across
    // its stored height: it gets the field of view across its stored width.
    if (const int turned = fitFieldOfViewToStoredFrames(p); turned > 0)
      debugOutput("Autocreate: " + std::to_string(turned) +
                  " image(s) stored turned against the first have a field of view of their own");
    // The reference photograph stands as it is shown (an upright one
    // stored on its side by its EXIF orientation too), and the others
    // around it.
    if (const auto reference = p.getReferenceImage()) reference->roll = reference->getDefaultRoll();
    const CPCollection beforeStart = p.colControlPoints;
    std::set<ImagePair> heldPairs;
    for (const CPCollection& points : held_)
      if (points.count() > 0) heldPairs.insert(pairOf(*points.item(1)));
    const StartPositions start = placeImagesFromControlPoints(p, p.referenceImage, &asFound_, &heldPairs);
    keepHeld(std::max(s_.autoCreateFirstThinCount, refinesLens(p1) || refinesLens(p2) ? kLensPointsPerPair : 0));
    falsePairs_.merge(pairsGone(beforeStart, p.colControlPoints));
    debugOutput("Autocreate: start positions from the control points of " + std::to_string(start.pairsUsed) +
                " image pairs for " + std::to_string(start.imagesPlaced) + " of " +
                std::to_string(p.colImageFiles.count()) + " images; " + std::to_string(start.falsePairs) +
                " false pairs, " + std::to_string(start.pointsRemoved) + " control points removed");
    // The optimizer holds the reference where it is: a reference taken
    // above or below the horizon (a sphere's upper row) would keep the whole
    // set turned through every pass, with photographs of one row at the
    // optimizer's poles. Levelled now, the passes work on an upright set.
    if (const double tilt = levelByHorizontalAxes(p); tilt != 0) {
      // ... still facing the reference photograph's way.
      if (const auto reference = p.getReferenceImage()) {
        const float heading = reference->yaw;
        for (const auto& image : p.colImageFiles)
          image->yaw = static_cast<float>(std::remainder(double(image->yaw) - heading, 360.0));
      }
      debugOutput("Autocreate: start positions levelled by the photographs' horizontal axes, " +
                  formatFixed(tilt, 2, 2) + " degrees");
    }
    refresh();
    // Around a closed full turn the lens read from EXIF (rounded focal
    // lengths, an approximate multiplier) leaves the turn open by degrees and
    // one seam takes all of it, so that the thinning after the first pass
    // removes that seam's points: the passes refine the field of view as
    // they do when the lens was estimated.
    if (p1 == s_.autoCreateOptimizeString1 && (start.closesTurn || imagesCloseAFullTurn(p))) {
      p1 = s_.autoCreateOptimizeString1b;
      p2 = s_.autoCreateOptimizeString2b;
      debugOutput("Autocreate: the images close a full turn; the passes refine the field of view");
    }
  }

  // 12. First pass.
  if (!optimize(p1, 40)) return stopEarly("Autocreate stopped: the first optimizer pass gave no results");
  if (align_) {
    p.referenceImage = p.getImageIndexForImageWithSmallestFOV();
    debugOutput("Image with smallest FOV: Image #" + std::to_string(p.referenceImage));
    p.resetYawPitchRoll();
    holdReferenceImage(p);
    refresh();
  }

  // 13. Second thinning.
  step(50);
  const std::int32_t secondThin =
      refinesLens(p2) ? std::max(s_.autoCreateSecondThinCount, kLensPointsPerPair) : s_.autoCreateSecondThinCount;
  {
    cEventHandler relay;
    p.thinByGeographyAndACPD(secondThin, s_.autoCreateSecondThinMedianRatio * p.medControlPointDist_LastOptimized);
  }
  keepHeld(secondThin);
  refresh();

  // 14. The panorama's size.
  step(55, maintab::PreviewAndCreate);
  sizePanorama();

  // 15. Second pass.
  if (!optimize(p2, 60)) return stopEarly("Autocreate stopped: the second optimizer pass gave no results");
  step(64, maintab::PreviewAndCreate);
  if (!align_) sizePanorama();

  // 16. Third thinning and stacks.
  step(67);
  {
    cEventHandler relay;
    p.thinControlPoints(static_cast<std::int16_t>(std::clamp(s_.autoCreateThirdThinCount, 0, 32767)), false);
  }
  keepHeld(s_.autoCreateThirdThinCount);
  step(68);
  if (s_.autoCreatePerformStacking != 0 || align_) {
    std::optional<NameCollection> withPoints = p.getImagesWithControlPoints();
    p.assignStackGroupsByPosition(withPoints);
    p.thinByStackingGroup(false);
  }
  p.stackerProgramMode = 0;
  if (s_.autoCreatePerformStacking != 0 && p.hasStackingGroups() && s_.isInstalled(progtype::Stacker))
    p.stackerProgramMode = 2;
  refresh();

  // 17. Third pass.
  if (!optimize(p3, 70)) return stopEarly("Autocreate stopped: the third optimizer pass gave no results");
  step(72, maintab::PreviewAndCreate);
  if (!align_) sizePanorama();

  // A few false matches can outlast the thinnings (alike details of
  // photographs that cannot overlap, a stray point of a sound pair), and far
  // off they swamp the distances by which the result is judged. Where the
  // photographs now stand such points cannot be right: they go, and the
  // third pass places the photographs again without them.
  const CPCollection beforePruning = p.colControlPoints;
  if (const std::int32_t removed = p.removeImpossibleControlPoints(); removed > 0) {
    keepHeld(s_.autoCreateThirdThinCount);
    falsePairs_.merge(pairsGone(beforePruning, p.colControlPoints));
    debugOutput("Autocreate: " + std::to_string(removed) +
                " control point(s) that cannot be right where the images stand removed; the third pass again");
    refresh();
    if (!optimize(p3, 70)) return stopEarly("Autocreate stopped: the third optimizer pass gave no results");
    step(72, maintab::PreviewAndCreate);
    if (!align_) sizePanorama();
  }

  // The layout weighed against the finder's matches, pair by pair: a pair
  // whose points went on the way (judged false matches before the lens and
  // the positions were refined) and whose matches the layout now holds gets
  // them back; the project's points of pairs too few to tell a turn of their
  // own that lie far from their partners where the photographs now stand are
  // false matches the thinnings kept (a pair of a few points judges itself no
  // better than the layout its other pairs give), and go, and so do those of
  // pairs whose matches lie many times farther from their own turn than the
  // others' (plain or blurred detail, which pulls the layout off). Then the
  // passes place the photographs again (the second one where it refines the
  // lens).
  if (!align_) {
    const std::vector<PairWeighed> weighed = weighFinderPairs(p, asFound_);
    const double precision = layoutPrecision(weighed);
    // The matches of the pairs a first layout contradicted stay: the
    // arrangement is made to weigh the layout they give.
    const std::set<ImagePair> held = heldPairs();
    std::set<const cControlPoint*> doomed;
    for (const auto& cp : matchesToLeaveOut(p, weighed))
      if (!held.count(pairOf(*cp))) doomed.insert(cp.get());
    std::set<ImagePair> inProject;
    for (const auto& cp : p.colControlPoints)
      if (cp->alignmentCode == 0 && !doomed.count(cp.get())) inProject.insert(pairOf(*cp));
    CPCollection back;
    for (const PairWeighed& w : weighed) {
      if (!layoutHolds(w) || matchesImprecise(w, precision) || inProject.count(pairOf(*w.inlierPoints.item(1))))
        continue;
      CPCollection thinned = w.inlierPoints;
      p.thinImagePairCollectionByGeography(thinned, std::max<std::int32_t>(s_.autoCreateThirdThinCount, 2), -1);
      for (const auto& cp : thinned) back.add(cp);
      falsePairs_.erase(pairOf(*w.inlierPoints.item(1)));
      debugOutput("Autocreate: the layout holds the " + std::to_string(w.inliers) + " agreeing control points of " +
                  std::to_string(w.found) + " between images " + std::to_string(w.first) + " and " +
                  std::to_string(w.second) + " that went on the way: they are put back");
    }
    if (!doomed.empty() || back.count() > 0) {
      const CPCollection before = p.colControlPoints;
      CPCollection kept;
      for (const auto& cp : p.colControlPoints)
        if (!doomed.count(cp.get())) kept.add(cp);
      for (const auto& cp : back) kept.add(cp);
      p.colControlPoints = std::move(kept);
      // (Imprecise matches are no false ones: such a pair still ties its photographs.)
      std::set<ImagePair> gone = pairsGone(before, p.colControlPoints);
      for (const PairWeighed& w : weighed)
        if (matchesImprecise(w, precision)) gone.erase(pairOf(*w.inlierPoints.item(1)));
      falsePairs_.merge(gone);
      if (!doomed.empty())
        debugOutput("Autocreate: " + std::to_string(doomed.size()) +
                    " control point(s) the layout is better without (false matches of pairs too weak to judge "
                    "themselves, or matches far less precise than the others): removed");
      refresh();
      // A lens the passes refine is refined again without them.
      if (refinesLens(p2) && !optimize(p2, 60))
        return stopEarly("Autocreate stopped: the second optimizer pass gave no results");
      if (!optimize(p3, 70)) return stopEarly("Autocreate stopped: the third optimizer pass gave no results");
      step(72, maintab::PreviewAndCreate);
      sizePanorama();
    }
  }

  // A stray match the last pass bent a step to serve (the other points put it
  // far from where it lies, and without it the step moves past what a right
  // panorama allows) goes, and the last pass places the photographs again.
  if (!align_) {
    for (int round = 0; round < kStrayRounds; ++round) {
      const cControlPoint* stray = strayControlPoint(p, finalFit());
      if (!stray) break;
      CPCollection kept;
      for (const auto& cp : p.colControlPoints)
        if (cp.get() != stray) kept.add(cp);
      debugOutput("Autocreate: a control point between " + stray->Image1 + " and " + stray->image2 + " (" +
                  formatFixed(stray->x1, 1, 1) + ", " + formatFixed(stray->y1, 1, 1) +
                  ") lies far from where the others put it and alone bends the step between them: removed; the "
                  "third pass again");
      p.colControlPoints = std::move(kept);
      refresh();
      if (!optimize(p3, 70)) return stopEarly("Autocreate stopped: the third optimizer pass gave no results");
      step(72, maintab::PreviewAndCreate);
      sizePanorama();
    }
  }
  return true;
}

bool AutoCreateRun::checkKeptLens(const std::vector<cFileData>& asAdded) {
  cPTObject& p = project();
  // Measured by every match of the finder the layout holds: the points the
  // thinnings kept are those that fit the lens taken best.
  CPCollection held;
  for (const PairWeighed& w : weighFinderPairs(p, withoutPairs(asFound_, falsePairs_)))
    if (layoutHolds(w))
      for (const auto& cp : w.inlierPoints) held.add(cp);
  const std::optional<LensWithoutDistortion> lens = lensWithoutDistortion(p, &held);
  if (!lens) return true;
  const double kept = p.lens_FOV;
  const double measured =
      2 * std::atan(std::tan(kept * M_PI / 360) / (1 + lens->focalShift)) * 180 / M_PI;
  const bool contradicted = std::fabs(lens->focalShift) > kLensShiftFloor &&
                            std::fabs(lens->focalShift) > kLensShiftErrors * lens->focalError;
  debugOutput("Autocreate: with the distortion term held the control points measure a field of view of " +
              formatFixed(measured, 2, 2) + " degrees for the " + formatFixed(kept, 2, 2) +
              " degrees taken: the focal length " + formatFixed(100 * lens->focalShift, 2, 2) + " % off, error " +
              formatFixed(100 * lens->focalError, 2, 2) + " %" + (exifKept_ ? " (the EXIF data's lens)" : ""));
  // A lens narrower than any camera's is no lens: the points do not look like
  // turns of one camera, which the checks of the layout tell.
  if (!exifKept_ || !contradicted || !(measured >= kNarrowestLens)) return true;
  tell("Autocreate: the control points do not fit the lens the EXIF data give (a field of view of " +
       formatFixed(kept, 2, 2) + " degrees) without a distortion term to make up for it: held without one, they "
       "measure " + formatFixed(measured, 2, 2) + " degrees (the focal length " +
       formatFixed(100 * lens->focalShift, 1, 1) + " % off, " +
       formatFixed(std::fabs(lens->focalShift) / lens->focalError, 1, 1) +
       " times the error of that measure); the points' lens is taken, and the optimizer refines it");
  lensNote_ = " The control points do not fit the lens the EXIF data give (a field of view of " +
              formatFixed(kept, 1, 1) + " degrees), and the lens they measure (a field of view of " +
              formatFixed(measured, 1, 1) + " degrees), refined by the optimizer, gives no panorama that " +
              "can be trusted either: the lens may not be a rectilinear one (a fisheye); else enter its " +
              "focal length and multiplier yourself.";
  exifKept_ = false;
  firstLens_ = LensStart{static_cast<float>(measured), firstLens_->multiplier, s_.autoCreateOptimizeString1b,
                         s_.autoCreateOptimizeString2b};
  restore(asAdded);
  return arrange(Lens::First);
}

// The lens a second arrangement starts from: the field of view the finder's
// points measure (the first arrangement's when they measure none), refined by
// the passes.
void AutoCreateRun::takePointsLens(std::string& p1, std::string& p2) {
  cPTObject& p = project();
  if (!pointsLensMeasured_) {
    pointsLens_ = estimateRectilinearFieldOfView(p, &asFound_);
    pointsLensMeasured_ = true;
  }
  p.lens_FOV = pointsLens_ ? static_cast<float>(*pointsLens_) : firstLens_->fov;
  p.focal_length_multiplier = firstLens_->multiplier;
  p1 = s_.autoCreateOptimizeString1b;
  p2 = s_.autoCreateOptimizeString2b;
  debugOutput("Autocreate: arranged again from a field of view of " + formatFixed(p.lens_FOV, 2, 2) + " degrees" +
              (pointsLens_ ? " (measured from the control points)" : "") + "; the passes refine it");
  if (exifKept_ && pointsLens_ && lensNote_.empty() &&
      std::fabs(*pointsLens_ - firstLens_->fov) > kExifLensTolerance * firstLens_->fov)
    lensNote_ = " The lens the EXIF data give (" + formatFixed(firstLens_->fov, 1, 1) +
                " degrees) was kept first; the lens the control points measure (" + formatFixed(*pointsLens_, 1, 1) +
                " degrees), refined by the optimizer, gives no panorama that can be trusted either: the lens may not "
                "be a rectilinear one (a fisheye); else enter its focal length and multiplier yourself.";
}

void AutoCreateRun::restore(const std::vector<cFileData>& asAdded) {
  cPTObject& p = project();
  std::size_t k = 0;
  for (const auto& image : p.colImageFiles)
    if (k < asAdded.size()) *image = asAdded[k++];
  p.resetLensParameters();
  p.colControlPoints = asFound_;
  refresh();
}

std::set<ImagePair> AutoCreateRun::heldPairs() const {
  std::set<ImagePair> pairs;
  for (const CPCollection& points : held_)
    if (points.count() > 0) pairs.insert(pairOf(*points.item(1)));
  return pairs;
}

void AutoCreateRun::keepHeld(std::int32_t perPair) {
  if (held_.empty()) return;
  cPTObject& p = project();
  CPCollection kept = withoutPairs(p.colControlPoints, heldPairs());
  for (const CPCollection& points : held_) {
    CPCollection thinned = points;
    p.thinImagePairCollectionByGeography(thinned, std::max(perPair, 2), -1);
    for (const auto& cp : thinned) kept.add(cp);
  }
  p.colControlPoints = std::move(kept);
}

std::size_t AutoCreateRun::dropPairs(const std::vector<PairWeighed>& pairs) {
  cPTObject& p = project();
  std::set<ImagePair> named;
  for (const PairWeighed& w : pairs)
    if (w.inlierPoints.count() > 0) named.insert(pairOf(*w.inlierPoints.item(1)));
  const CPCollection before = p.colControlPoints;
  p.colControlPoints = withoutPairs(before, named);
  falsePairs_.merge(pairsGone(before, p.colControlPoints));
  refresh();
  return before.count() - p.colControlPoints.count();
}

AutoCreateRun::LayoutWeighing AutoCreateRun::weighLayout() {
  LayoutWeighing out;
  std::vector<PairWeighed> weighed = weighFinderPairs(project(), asFound_);
  out.precision = layoutPrecision(weighed);
  for (const PairWeighed& w : weighed)
    if (w.inliers >= 2)
      debugOutput("Autocreate: images " + std::to_string(w.first) + " and " + std::to_string(w.second) + ": " +
                  std::to_string(w.inliers) + " of " + std::to_string(w.found) +
                  " matches agree on one turn, over " + formatFixed(100 * w.spread, 0, 0) +
                  "% of the overlap it gives, " + formatFixed(w.own, 2, 2) + " pixels off it and " +
                  formatFixed(w.pixels, 2, 2) + " off the layout");
  for (PairWeighed& w : weighed)
    if (layoutContradicts(w)) out.contradicted.push_back(std::move(w));
    else if (layoutContradictsWeakPair(w)) out.broken.push_back(std::move(w));
    else if (pairHasConsensus(w)) out.told.push_back(std::move(w));
  debugOutput("Autocreate: the layout contradicts " + std::to_string(out.contradicted.size()) +
              " pair(s) of the finder's matches, and holds the others " + formatFixed(out.precision, 2, 2) +
              " pixels off");
  return out;
}

bool AutoCreateRun::estimateFieldOfView(std::string& p1, std::string& p2, bool& cancelled) {
  cPTObject& p = project();
  FocalLengthFields fields;
  fields.fov = vbTextSingle(p.lens_FOV);
  fields.multiplier = vbTextSingle(p.focal_length_multiplier);
  syncFocalLengthAndFOV(fields, 0, p);
  const int exif = applyEXIFFocalLength(fields, showDialogs_, p);
  if (exif == 0 && !align_) {
    // Cameras and adapters write wrong focal lengths (a crop factor taken
    // wrongly, a teleconverter or a manual lens the camera does not know).
    // Kept through the passes, a wrong lens is made up for by the distortion
    // term and by steps between the photographs that are too short or too
    // long: a wrong panorama whose points fit well. The finder's points say
    // what the lens is; where they say another than the EXIF data, theirs is
    // taken and refined by the passes, as for photographs without EXIF data.
    const double exifFov = mcSng(fields.fov);
    // The points' lens is taken only where it is far from the EXIF data's,
    // fits them as closely as a finder's points fit a right lens, and fits
    // them clearly better: points that fit every lens alike (a repeated
    // pattern matched onto itself) or none well (many false matches) say
    // nothing of it.
    // Whichever way the EXIF data give the lens (a focal length and a crop
    // factor, a 35 mm equivalent, a focal-plane resolution), it is compared
    // with the points' lens, and the run says which it takes and why.
    const std::optional<MeasuredLens> measuredLens =
        exifFov > 0 ? measureRectilinearLens(p, exifFov, &asFound_) : std::nullopt;
    std::string line = "Autocreate: field of view from the EXIF data " + formatFixed(exifFov, 2, 2) + " degrees (" +
                       fields.focalLength + " mm, multiplier " + fields.multiplier + ")";
    bool overruled = false;
    if (!measuredLens) {
      line += "; the control points measure no lens: the EXIF data's is taken";
    } else {
      const double measured = measuredLens->fov;
      pointsLens_ = measured;
      pointsLensMeasured_ = true;
      const bool compared = measuredLens->fit.has_value();
      const LensComparison fit = measuredLens->fit.value_or(LensComparison{});
      const auto first = p.fileDataForIndex(1);
      const double closeFit = std::max(kCloseFitFloor, kCloseFitShare * (first ? first->width : 0));
      line += ", measured from the control points " + formatFixed(measured, 2, 2) +
              (compared ? "; the points of " + std::to_string(fit.pairs) + " pairs lie " + formatFixed(fit.given, 2, 2) +
                              " and " + formatFixed(fit.measured, 2, 2) + " pixels off turns of the camera with the two"
                        : std::string("; no pair fits both"));
      const bool far = std::fabs(measured - exifFov) > kExifLensTolerance * exifFov;
      const bool fitsBetter = compared && fit.measured <= closeFit && fit.given > kExifMisfitGain * fit.measured;
      overruled = far && fitsBetter;
      line += overruled ? ": the control points' lens is taken, and the optimizer refines it"
              : !far    ? ": the two agree; the EXIF data's is taken"
                        : ": the points do not tell the lens clearly enough; the EXIF data's is taken";
      if (overruled) {
        const std::string exifLens = "the lens the EXIF data give (" + fields.focalLength +
                                     " mm, a field of view of " + formatFixed(exifFov, 1, 1) + " degrees)";
        lensNote_ = " The control points do not fit " + exifLens + ", and the lens they measure (a field of view of " +
                    formatFixed(measured, 1, 1) + " degrees), refined by the optimizer, gives no panorama that " +
                    "can be trusted either: the lens may not be a rectilinear one (a fisheye); else enter its " +
                    "focal length and multiplier yourself.";
        p1 = s_.autoCreateOptimizeString1b;
        p2 = s_.autoCreateOptimizeString2b;
        fields.fov = vbTextSingle(static_cast<float>(measured));
        syncFocalLengthAndFOV(fields, 0, p);
      }
    }
    tell(line);
    exifKept_ = !overruled;
  }
  if (exif != 0) {
    IDialogs& dialogs = app().dialogs();
    const std::string t = "The images in this project do not contain enough " + std::string("data for ") + title() +
                          " to be able to compute the horizontal " + "lens Field of View (FOV)." + kCRLF;
    if (s_.autoCreateFOVMethod != 0) {
      std::string message;
      if (exif == 1)
        message = t + kCRLF + "Setting focal length to " + vbTextSingle(s_.autoCreateDefaultFocalLength) +
                  " degrees " + "and multiplier to " + vbTextSingle(s_.autoCreateDefaultMultiplier) +
                  " now.  See preferences for more information.";
      else
        message = t + kCRLF + "Setting multiplier to " + vbTextSingle(s_.autoCreateDefaultMultiplier) +
                  " now.  See preferences for more information.";
      if (dialogs.timedQuestion(message, timedstyle::OKCancel, vb::OK, 10) == vb::Cancel) {
        cancelled = true;
        return false;
      }
      if (exif == 1) {
        fields.focalLength = vbTextSingle(s_.autoCreateDefaultFocalLength);
        fields.multiplier = vbTextSingle(s_.autoCreateDefaultMultiplier);
      } else if (exif == 2) {
        fields.multiplier = vbTextSingle(s_.autoCreateDefaultMultiplier);
      } else {
        debugOutput("Error parsing retval in autoCreate");
      }
      syncFocalLengthAndFOV(fields, 11, p);
    } else {
      const std::string message =
          t + kCRLF + title() + " will try and estimate FOV now.  If this does not provide satisfactory " +
          "results use the 'Autocreate' tab of the preferences screen to specify the correct " + "value manually.";
      if (dialogs.timedQuestion(message, timedstyle::OKCancel, vb::OK, 15) == vb::Cancel) {
        cancelled = true;
        return false;
      }
      p1 = s_.autoCreateOptimizeString1b;
      p2 = s_.autoCreateOptimizeString2b;
      // The optimizer refines the field of view from where it starts; started
      // at 178 degrees it runs away to impossible lenses. The control points
      // tell the lens closely enough to start from.
      fields.fov = "178";
      if (const std::optional<double> measured = estimateRectilinearFieldOfView(p)) {
        fields.fov = vbTextSingle(static_cast<float>(*measured));
        debugOutput("Autocreate: field of view measured from the control points: " + fields.fov);
      }
      syncFocalLengthAndFOV(fields, 0, p);
    }
  }
  // The lens tab's boxes into the project, as leaving the tab would take them.
  p.lens_FOV = mcSng(fields.fov);
  p.focal_length_multiplier = mcSng(fields.multiplier);
  return true;
}

AutoCreateResult& AutoCreateRun::finish() {
  step(120);
  int choice = vb::Yes;  // Final
  if (!align_) {
    const int defaultChoice = s_.autoCreateDefaultOutputFormat == 1 ? vb::Yes : vb::No;
    choice = app().dialogs().timedQuestion(
        "Do you want to create a final or preview image?" + kCRLF + kCRLF +
            "Click Final to create a final, full-size image or Preview to create a smaller, preview image." + kCRLF +
            kCRLF + "(Average Control Point Distance = " + averageDistanceText() + " pixels)",
        timedstyle::FinalPreviewCancel, defaultChoice, 10);
  }
  if (choice == vb::Yes) return makeFinal();
  if (choice == vb::No) return makePreview();
  if (s_.autoCreateAutoSave != 0) save();
  return stop(AutoCreateEnd::Stopped, "Autocreate stopped: neither a final nor a preview image was asked for");
}

AutoCreateResult& AutoCreateRun::makePreview() {
  result_.end = AutoCreateEnd::Preview;
  if (!commandLine_) {
    runPanoTools(panotools::Preview);
    result_.succeeded = true;
    return result_;
  }
  if (!app().environment().displayAfterProcessingFromCommandLine()) {
    // A preview from the command line is made only for a run that may show
    // it: with /nodisplay nothing is made, and the run does not end as a success.
    const std::string reason =
        "Autocreate made no image: the answer was Preview (autoCreateDefaultOutputFormat), and a preview is made "
        "from the command line only when it may be displayed (without /nodisplay)";
    tell(reason, vb::Exclamation);
    return stop(AutoCreateEnd::Stopped, reason);
  }
  const std::string script = getStitcherScript(true, false);
  if (script.empty()) return stop(AutoCreateEnd::Stopped, "Autocreate stopped: no preview script could be made");
  // The preview goes beside the project: the program's own temporary folder
  // goes when the program ends, right after this.
  std::string name = cFileChecker().removeExtension(project().currentProjectName) + "_preview.jpg";
  if (createPreview(project(), script, name, false) != 0 || !fileExists(name))
    return stop(AutoCreateEnd::Stopped, "Autocreate stopped: the preview image was not made");
  result_.succeeded = true;
  return result_;
}

AutoCreateResult& AutoCreateRun::makeFinal() {
  cPTObject& p = project();
  app().dialogs().timedQuestion("Creating final image...Image will be saved in " + kCRLF + p.currentProjectDirectory(),
                                timedstyle::OK, vb::OK, 8);
  std::string script;
  if (align_) {
    const auto cropped = s_.croppedTiffOutput;
    s_.croppedTiffOutput = 0;
    try {
      script = getStitcherScript(false, !commandLine_);
    } catch (...) {
      s_.croppedTiffOutput = cropped;
      throw;
    }
    s_.croppedTiffOutput = cropped;
  } else {
    script = getStitcherScript(false, !commandLine_);
  }
  if (script.empty()) {
    const std::string reason = "Autocreate stopped: no stitcher script could be made";
    tell(reason);
    return stop(AutoCreateEnd::Stopped, reason);
  }
  cBatchScripter scripter;
  configureBatchScripter(scripter);
  std::string batchPath, logPath;
  // No dialog for the output name: the run goes on by itself (the name is the
  // project's with the next free counter).
  const auto lines = scripter.getStitcherBatchScript(p, script, showDialogs_, batchPath, logPath, "");
  if (!lines) {
    const std::string reason = "Autocreate stopped: the processing batch file could not be made";
    tell(reason);
    return stop(AutoCreateEnd::Stopped, reason);
  }
  const std::string finalImage = lastFinalImage();
  result_.end = AutoCreateEnd::Final;
  result_.batchPath = batchPath;
  result_.logPath = logPath;
  result_.waited = options_.waitForBatchFile;
  result_.batchResult = launchFinalStitch(*lines, batchPath, !commandLine_, options_.waitForBatchFile);
  if (!options_.waitForBatchFile) {
    result_.succeeded = result_.batchResult == 0;
    return result_;
  }
  result_.reason = finalBatchFailure(result_.batchResult, batchPath, logPath, finalImage);
  result_.succeeded = result_.reason.empty();
  if (!result_.succeeded) tell(result_.reason, vb::Exclamation);
  return result_;
}

}  // namespace

AutoCreateResult autoCreate(bool showDialogs, bool align, const AutoCreateOptions& options) {
  AutoCreateRun run(showDialogs, align, options);
  return run.run();
}

std::string finalBatchFailure(int launchResult, const std::string& batchPath, const std::string& logPath,
                              const std::string& finalImage) {
  const bool stopped = launchResult == kBatchFileStopped;
  if (launchResult != 0 && !stopped) return "The processing batch file could not be run: " + batchPath;
  if (const std::string log = keepFailedRun(logPath); !log.empty()) {
    // Named where the run's files were kept, and what it says is part of the message.
    std::string reason = (stopped ? "The processing batch file was stopped before it finished; see "
                                  : "A stage of the processing batch file failed; see ") + log;
    cFileReader reader;
    reader.setShowError(false);
    for (const std::string& line : reader.ReadFileEx(log, true).value_or(LineList{})) reason += kCRLF + line;
    return reason;
  }
  if (stopped) return "The processing batch file was stopped before it finished: " + batchPath;
  if (!finalImage.empty() && !fileExists(finalImage))
    return "The processing batch file ended without making " + finalImage;
  return {};
}

bool confirmFocalLengthMultiplierHelp() {
  cPTObject& p = currentProject();
  const auto first = p.fileDataForIndex(1);
  if ((first && !first->getExifMultiplier().empty()) || settings().autoCreateFOVMethod == 1) return false;
  const std::string t = title();
  const std::string text =
      "The images in this project do not contain enough information for " + t + " " +
      "to calculate the horizontal field of view (HFOV) for your images.  Specifically, " +
      "the images do not contain any data about the 'focal length multiplier'." + kCRLF + kCRLF +
      "This information is needed to accurately determine how to stitch your images together." + t +
      " may be able to estimate this value, but the estimate will not be as good as " +
      "if you calculate the value yourself, and the final stitched image may contain errors. " + kCRLF + kCRLF +
      "Please see " + t + "'s documentation for instructions on how to calculate this " +
      "information.  Once you have calculated it, you should enter it on the 'autocreate' " +
      "tab of the preferences screen.";
  TimedQuestionLook look;
  look.caption = "Friendly help message.  Read now, save time later!";
  look.width = 8600 / 15;
  look.height = 4000 / 15;
  return app().dialogs().timedQuestion(text, timedstyle::OKCancel, vb::OK, 60, look) == vb::Cancel;
}

void setPanoramaParametersForAligning(cPTObject& project) {
  if (!project.isReferenceImageValid()) return;
  const auto reference = project.getReferenceImage();
  if (!reference) return;
  const double percent = settings().previewPercent / 100.0;
  project.preview_width = vbCLng(vbRound(reference->width * percent));
  project.preview_height = vbCLng(vbRound(reference->height * percent));
  project.full_width = reference->width;
  project.full_height = reference->height;
  project.full_FOV = reference->lens_FOV;
}

void autoSizePanoramaIntoProject(cPTObject& project, bool showDialogs) {
  PanoramaSizeTexts boxes;
  if (!autoSizePanoramaParameters(project, showDialogs, -1, boxes)) return;
  project.preview_width = vbCLng(mCDbl(boxes.previewWidth));
  project.preview_height = vbCLng(mCDbl(boxes.previewHeight));
  project.full_width = vbCLng(mCDbl(boxes.fullWidth));
  project.full_height = vbCLng(mCDbl(boxes.fullHeight));
  project.full_FOV = mcSng(boxes.fieldOfView);
}

int autoCreateOutputProjection(float fieldOfView, int width, int height, int defaultProjection) {
  if (fieldOfView > 75) return height > width / 2.0 ? 2 : 1;
  return defaultProjection;
}

// A cylinder stretches without bound towards straight up and down: photographs
// reaching far up or down (rows of a sphere without its poles) come out as a
// cylindrical panorama several times taller than an equirectangular one of the
// same photographs. The rule that picks equirectangular for a tall panorama is
// applied again to the panorama as the cylinder would make it.
int chooseAutoCreateOutputProjection(cPTObject& project, int defaultProjection, bool showDialogs) {
  project.projection =
      autoCreateOutputProjection(project.full_FOV, project.full_width, project.full_height, defaultProjection);
  if (project.projection == 1) {
    autoSizePanoramaIntoProject(project, showDialogs);
    if (project.full_height > project.full_width / 2.0) project.projection = 2;
  }
  return project.projection;
}

}  // namespace corv::desk
