#include "desk/workflow/autocreaterun.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "desk/project/autocreatedecisions.h"
#include "desk/project/cPTObject.h"
#include "desk/project/checkverdicts.h"
#include "desk/project/lensfrompoints.h"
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
#include "desk/services/miscellaneous.h"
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
#include "engine/records.h"
#include "platform/atomicfile.h"
#include "tools/corvdrive/drive.h"

namespace corv::desk {

namespace {

std::string title() { return kProgramTitle; }

// What "/overwrite" may replace: a project file (a link to one is replaced
// itself, never the file behind it), or nothing at all. Every other kind of
// file at the name is the user's and stays.
bool replaceableByOverwrite(const std::string& path) {
  if (!platform::somethingAt(path)) return platform::nothingAt(path);
  std::string head;
  if (drive::readRegularFile(path, head, drive::kJudgedBytes) != drive::FileRead::Ok) return false;
  return drive::judgeFile(head).kind == drive::FileKind::Project;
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

// The points of an image pair the thinnings keep at least while the passes
// refine the lens's field of view: more than the few kept for placing alone,
// so that every pair's points measure the lens.
constexpr std::int32_t kLensPointsPerPair = 25;

// Influential outliers taken out one at a time, each followed by the last pass.
constexpr int kOutlierRounds = 3;

// Whether an auto-optimizer instruction string refines the field of view.
bool refinesLens(const std::string& instructions) { return instructions.find("opv") != std::string::npos; }
// ... and the distortion term b.
bool refinesDistortion(const std::string& instructions) { return instructions.find("opb") != std::string::npos; }

// Whether the configured finder compares every pair of the photographs it is given.
bool finderComparesEveryPair() {
  const cSettings& s = settings();
  const FinderInfo* finder = finderForSetting(s.autopanoSoftware);
  return corv::desk::finderComparesEveryPair(finder && finder->code == findercode::CPFind, s.CPFindArguments);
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

// A sentence, from a clause: its first letter a capital.
std::string sentence(std::string clause) {
  if (!clause.empty()) clause[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(clause[0])));
  return clause;
}

// The run's own reason for stopping, from a clause.
std::string stoppedBecause(const std::string& clause) { return "Autocreate stopped: " + clause; }

// The lens the EXIF data give that the run set aside for the one the control
// points measure, which, refined by the optimizer, gave no panorama that can
// be trusted either: the refusals say so.
struct ExifLensSetAside {
  bool keptFirst = false;                  // the EXIF data's lens was kept first, the points' tried after it
  std::optional<std::string> focalLength;  // the EXIF data's focal length (mm), where the run named it
  double exifFov = 0, pointsFov = 0;       // degrees
};

// The note the refusals end with: " The control points do not fit ...".
std::string lensNoteText(const std::optional<ExifLensSetAside>& lens) {
  if (!lens) return {};
  const std::string untrusted =
      "), refined by the optimizer, gives no panorama that can be trusted either: the lens may not be a rectilinear "
      "one (a fisheye); else enter its focal length and multiplier yourself.";
  if (lens->keptFirst)
    return " The lens the EXIF data give (" + formatFixed(lens->exifFov, 1, 1) +
           " degrees) was kept first; the lens the control points measure (" + formatFixed(lens->pointsFov, 1, 1) +
           " degrees" + untrusted;
  return " The control points do not fit the lens the EXIF data give (" +
         (lens->focalLength ? *lens->focalLength + " mm, " : std::string()) + "a field of view of " +
         formatFixed(lens->exifFov, 1, 1) + " degrees), and the lens they measure (a field of view of " +
         formatFixed(lens->pointsFov, 1, 1) + " degrees" + untrusted;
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
  AutoCreateResult& refuse(const ResultVerdict& verdict, const CPCollection& found) {
    return refuse(describe(verdict), verdict.check == ResultCheck::LensMisfitsPoints, found);
  }
  AutoCreateResult& refuse(const PlacementVerdict& verdict, const CPCollection& found) {
    return refuse(describe(verdict), false, found);
  }
  // problem: a clause; namesTheLens: it says the lens taken does not fit.
  AutoCreateResult& refuse(const std::string& problem, bool namesTheLens, const CPCollection& found) {
    std::string reason = stoppedBecause(problem) + ".";
    // A refusal for another reason names the lens too when the finder's
    // points say the lens does not fit.
    if (!namesTheLens && !lensSetAside_)
      if (const ResultVerdict lens = lensMisfit(project(), found); lens.found())
        reason += " " + sentence(describe(lens)) + ".";
    reason += lensNoteText(lensSetAside_);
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
      if (const int error = platform::replaceLinkWithCopy(project().currentProjectName); error != 0) {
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
  void compareExifLensWithPoints(FocalLengthFields& fields, std::string& p1, std::string& p2);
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
  // The steps of an arrangement (false: the run ends early, early_ says why).
  bool takeStartLens(Lens lens, std::string& p1, std::string& p2);
  void chooseReference(std::string& p1, std::string& p2, std::string& p3);
  void placeFromControlPoints(std::string& p1, std::string& p2);
  bool runPasses(const std::string& p1, const std::string& p2, const std::string& p3);
  bool removeOutliersOfOptimizedLayout(const std::string& p3);
  bool leaveOutAndPutBack(const std::string& p2, const std::string& p3);
  bool removeInfluentialOutliers(const std::string& p3);
  // why: a clause ("the first optimizer pass gave no results").
  bool stopEarly(const std::string& why) {
    early_ = why;
    return false;
  }
  // The steps of the run: each returns the result when the run ends there.
  AutoCreateResult* checkImagesAndPrograms();
  AutoCreateResult* resetProject();
  AutoCreateResult* findControlPoints();
  AutoCreateResult* reconcileWithFinderMatches(const std::vector<cFileData>& asAdded);
  AutoCreateResult* reconcileContradictedPairs(const LayoutWeighing& first, const std::vector<cFileData>& asAdded);
  AutoCreateResult* reconcileWeakPairs(const LayoutWeighing& first, const std::vector<cFileData>& asAdded);
  AutoCreateResult* checkAverageDistance();
  AutoCreateResult* checkImagesWithoutPoints();
  void levelAndCentre();
  AutoCreateResult* checkLayoutCredible();
  AutoCreateResult* placeReferenceAndProjection();
  AutoCreateResult* saveResult();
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
  std::optional<ExifLensSetAside> lensSetAside_;  // the EXIF data's lens the points overruled, for the refusals
  CPCollection asFound_;                 // the finder's points as it gave them
  std::set<ImagePair> falsePairs_;       // pairs judged false matches (all their points removed) on the way
  std::string early_;                    // why an arrangement ended the run early (a clause)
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
    if (p.generateProjectName(suffix) || platform::somethingAt(p.currentProjectName)) continue;
    OutputClaim::Outcome outcome{};
    int error = 0;
    std::unique_ptr<OutputClaim> claim = OutputClaim::take(p.currentProjectName, outcome, error);
    // A folder that takes no file is the save's to report.
    if (outcome == OutputClaim::Outcome::NotPossible) return true;
    if (!claim) continue;  // another run holds the name, or something else stands under its claim
    // Saved by another run in the moment before the claim: the next one.
    if (platform::somethingAt(p.currentProjectName)) continue;
    // The claim names nothing of the run's: whoever takes it over moves nothing.
    claim->recordRun({}, "", {});
    projectClaim_ = std::move(claim);
    return true;
  }
  return false;
}

void AutoCreateRun::releaseProjectName() { projectClaim_.reset(); }

AutoCreateResult AutoCreateRun::run() {
  try {
    if (align_) debugOutput("Autocreate: Using AutoAlign logic...");
    if (AutoCreateResult* end = checkImagesAndPrograms()) return *end;
    if (AutoCreateResult* end = resetProject()) return *end;
    if (AutoCreateResult* end = findControlPoints()) return *end;
    // The photographs as added, for another arrangement to start from.
    std::vector<cFileData> asAdded;
    for (const auto& image : project().colImageFiles) asAdded.push_back(*image);

    // The lens, the start positions and the three passes.
    if (!arrange(Lens::First)) return endEarly(stoppedBecause(early_));
    // Arranged again from the lens the points measure, the run that ends early
    // says the EXIF data's lens did not fit either.
    if (!align_ && !checkKeptLens(asAdded))
      return endEarly(stoppedBecause(early_) + (lensSetAside_ ? "." + lensNoteText(lensSetAside_) : std::string()));
    if (!align_)
      if (AutoCreateResult* end = reconcileWithFinderMatches(asAdded)) return *end;

    if (AutoCreateResult* end = checkAverageDistance()) return *end;
    if (AutoCreateResult* end = checkImagesWithoutPoints()) return *end;
    if (!align_) levelAndCentre();
    if (AutoCreateResult* end = checkLayoutCredible()) return *end;
    if (AutoCreateResult* end = placeReferenceAndProjection()) return *end;
    if (AutoCreateResult* end = saveResult()) return *end;
    return finish();
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    const std::string text =
        "Error during Autocreate: " + e.description() + kCRLF + "Step=" + std::to_string(result_.step);
    app().dialogs().messageBox(text, vb::OKOnly, "Error " + std::to_string(e.number()));
    debugOutput(text);
    return stop(AutoCreateEnd::Failed, text);
  }
}

// Two or more images with names a script can hold, and the programs the run
// needs.
AutoCreateResult* AutoCreateRun::checkImagesAndPrograms() {
  // Images: the visible tab first, so images the user just added count.
  window_.updateFromCurrentScreen();
  if (project().colImageFiles.count() < 2) {
    const std::string reason = "Add two or more images before running this command";
    tell(reason);
    return &stop(AutoCreateEnd::Refused, reason);
  }
  // A name that no script or project file can hold ends the run before
  // anything runs on the images.
  for (const auto& image : project().colImageFiles)
    if (!isSafeScriptFileName(image->name)) {
      const std::string reason = unsafeFileNameMessage(image->name);
      tell(reason, vb::Exclamation);
      return &stop(AutoCreateEnd::Refused, reason);
    }

  if (!checkEnginesInstalled()) showInstallationProblems();
  if (!isControlPointFinderInstalled(true)) {
    const std::string text = controlPointFinderNotInstalledText();
    return &stop(AutoCreateEnd::Refused, text.empty() ? "No control point finder is configured" : text);
  }
  // Auto-Align makes unblended layers: it needs no blender.
  if (!align_ && !isBlenderInstalled(true)) return &stop(AutoCreateEnd::Refused, blenderNotInstalledText());
  if (confirmFocalLengthMultiplierHelp())
    return &stop(AutoCreateEnd::Refused, "Cancelled at the focal length multiplier help");
  return nullptr;
}

// The project reset for the run, under a name of its own.
AutoCreateResult* AutoCreateRun::resetProject() {
  step(0, maintab::SourceImages);
  cPTObject& p = project();
  p.morphToFit = 0;
  p.LENS_TYPE = 0;
  p.resetLensParameters();
  if (align_) {
    p.projection = engine::kProjRectilinear;
    p.link_FOV = false;
    p.lens_b = 0;
    p.runBlenderOnOutput = false;
    p.output_file_format = kOutputMultipleTiff;
  } else {
    p.projection = engine::kProjEquirectangular;
    p.runBlenderOnOutput = true;
    p.output_file_format = kOutputBlendedTiff;
  }
  p.resetYawPitchRoll();
  p.color_correct_mode = kCorrectNothing;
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
    replaceLinkAtName_ = overwrite && platform::isSymbolicLink(p.currentProjectName);
  }
  if (!overwrite && !reserveUniqueProjectName(p)) {
    // Every numbered name is taken: saving would replace one of them.
    const std::string reason = "Autocreate stopped: the project " + p.currentProjectName +
                               " and all its numbered variants exist already; nothing was overwritten";
    tell(reason, vb::Exclamation);
    return &stop(AutoCreateEnd::Stopped, reason);
  }
  p.colControlPoints = CPCollection();
  refresh();
  return nullptr;
}

// Every image to the finder.
AutoCreateResult* AutoCreateRun::findControlPoints() {
  cPTObject& p = project();
  step(8);
  step(10);
  std::vector<std::string> images;
  for (const auto& image : p.colImageFiles) images.push_back(image->name);

  step(14);
  const int keys = std::max(0, s_.autoCreateAutopanoKeyCount);
  const std::int32_t found =
      generateControlPoints(images, showDialogs_, keys, nullptr, app().keyState().modifiers().ctrl);
  refresh();
  if (found <= 0) {
    std::string reason = "Couldn't find any control points...cannot Autocreate these images";
    if (!lastFinderFailure().empty()) reason += kCRLF + lastFinderFailure();
    tell(reason);
    return &stop(AutoCreateEnd::Stopped, reason);
  }
  // The points as found: the start positions judge the pairs by all of
  // them, and the layout made is weighed against them.
  asFound_ = p.colControlPoints;
  return nullptr;
}

// Before a panorama is made, every pair of the finder's matches is weighed
// against the layout, as the finder gave them (the thinnings, the start
// positions and the clean-ups remove points on the way, whole pairs too). A
// pair with consensus that the layout contradicts: the lens and the layout
// are refined with that pair's inliers held, from the lens the points
// measure, and the layout that contradicts fewer inliers is made. A weak pair
// the layout contradicts: the photographs are arranged again with its inliers
// held. Either may show that the finder's matches do not tell where the
// photographs are, and the run refuses, naming the pairs.
AutoCreateResult* AutoCreateRun::reconcileWithFinderMatches(const std::vector<cFileData>& asAdded) {
  const LayoutWeighing first = weighLayout();
  if (!first.contradicted.empty()) return reconcileContradictedPairs(first, asAdded);
  if (!first.weak.empty()) return reconcileWeakPairs(first, asAdded);
  return nullptr;
}

// A pair the refined layout still contradicts, as the first did, is one no
// lens and layout reconcile with the other photographs' matches: repeated
// texture whose inliers agree among themselves, and its points go.
AutoCreateResult* AutoCreateRun::reconcileContradictedPairs(const LayoutWeighing& first,
                                                            const std::vector<cFileData>& asAdded) {
  tell("Autocreate: " + contradictionText(first.contradicted) +
       ": the lens and the layout are refined with the finder's matches of those photographs");
  for (const PairWeighed& w : first.contradicted) held_.push_back(w.inlierPoints);
  const std::optional<ExifLensSetAside> firstLensSetAside = lensSetAside_;
  restore(asAdded);
  const bool arranged = arrange(Lens::FromPoints);
  held_.clear();
  if (!arranged)
    return &refuse(contradictionText(first.contradicted) + ", and refined with them the optimizer gave no layout (" +
                       early_ + ")",
                   false, asFound_);
  const LayoutWeighing second = weighLayout();
  const RefinedLayoutDecision decision = chooseRefinedLayout(first, second);
  LayoutWeighing made = second;
  if (decision.verdict == RefinedVerdict::KeepFirst) {
    tell("Autocreate: the refined layout " +
         (second.contradicted.empty() ? std::string("holds the finder's matches less closely (")
                                      : "contradicts " + contradictionText(second.contradicted) + " (") +
         formatFixed(second.precision, 2, 2) + " pixels against " + formatFixed(first.precision, 2, 2) +
         "): the first layout is made again");
    restore(asAdded);
    lensSetAside_ = firstLensSetAside;
    if (!arrange(Lens::First)) return &endEarly(stoppedBecause(early_));
    made = weighLayout();
  }
  if (decision.verdict == RefinedVerdict::Refuse)
    return &refuse(contradictionText({decision.newlyContradicted.front()}) +
                       ", which the first layout held: no lens and layout the "
                       "optimizer finds hold every pair of the finder's matches; the photographs are not placed right",
                   false, asFound_);
  if (made.contradicted.empty()) return nullptr;
  debugOutput("Autocreate: " + contradictionText(made.contradicted) +
              "; no lens and layout reconcile them with the other photographs' matches as closely: alike "
              "details of different places, whose points go");
  if (dropPairs(made.contradicted) > 0) {
    if (!optimize(s_.autoCreateOptimizeString3, 70))
      return &endEarly(stoppedBecause("the third optimizer pass gave no results"));
    step(72, maintab::PreviewAndCreate);
    sizePanorama();
  }
  return nullptr;
}

// Weak pairs the layout contradicts may be true pairs it breaks (the start
// positions took their matches for false ones, outnumbered by repeated
// texture elsewhere) or repeated texture. The photographs are arranged again
// with their inliers held, and those of every pair with consensus the first
// layout holds (else the few held may outweigh a true pair rather than the
// repeated texture the first layout held).
AutoCreateResult* AutoCreateRun::reconcileWeakPairs(const LayoutWeighing& first,
                                                    const std::vector<cFileData>& asAdded) {
  tell("Autocreate: " + contradictionText(first.weak) +
       ": the photographs are arranged again with the finder's matches of those photographs");
  std::vector<PairWeighed> holding = first.weak;
  holding.insert(holding.end(), first.consensus.begin(), first.consensus.end());
  for (const PairWeighed& w : holding) held_.push_back(w.inlierPoints);
  restore(asAdded);
  const bool arranged = arrange(Lens::First);
  held_.clear();
  const std::optional<LayoutWeighing> second = arranged ? std::optional(weighLayout()) : std::nullopt;
  const WeakPairDecision decision =
      judgeWeakPairRearrangement(first, holding, second, [&] { return photographsOnOneSpotDisagree(project()); });
  if (decision.verdict == WeakPairVerdict::KeepFirst) {
    const FirstAgainBecause why = decision.because;
    debugOutput("Autocreate: the layout arranged with them " +
                (why == FirstAgainBecause::Failed        ? std::string("failed")
                 : why == FirstAgainBecause::Contradicts ? "contradicts " + contradictionText(second->contradicted)
                 : why == FirstAgainBecause::StillBroken ? std::string("breaks them still")
                 : "folds photographs onto one spot (" + describe(decision.folded) + ")") +
                ": they are taken for alike details of different places; the first layout is made again");
    restore(asAdded);
    if (!arrange(Lens::First)) return &endEarly(stoppedBecause(early_));
  } else if (decision.verdict == WeakPairVerdict::Refuse) {
    return &refuse(contradictionText(first.weak) + "; a layout that holds them " +
                       (second->weak.empty() ? std::string("holds the other pairs less closely")
                                             : "breaks others instead (" + contradictionText(second->weak) + ")") +
                       ": the finder's matches do not tell where the photographs are; the photographs are not "
                       "placed right",
                   false, asFound_);
  }
  return nullptr;
}

// The average distance against the threshold.
AutoCreateResult* AutoCreateRun::checkAverageDistance() {
  step(74);
  if (!averageDistanceAboveThreshold(s_.autoCreateFailThresholdSetting != 0,
                                     project().avgControlPointDist_LastOptimized, s_.autoCreateFailThresholdAmount))
    return nullptr;
  const int answer = app().dialogs().timedQuestion(
      "Average Control Point Distance (" + averageDistanceText() + " pixels) " + "is higher than " + kCRLF +
          "threshold (" + formatFixed(s_.autoCreateFailThresholdAmount, 2, 2) +
          " pixels).  This may not create a good result.  Do you want to continue anyway?",
      timedstyle::YesNo, vb::No, 10);
  if (answer == vb::Yes) return nullptr;
  return &endEarly(stoppedBecause("the average control point distance (" + averageDistanceText() +
                                  " pixels) is higher than the threshold"));
}

// Images without control points: those the finder found none for, and
// those whose points the run removed as points that do not fit (named as
// such: the finder did find them).
AutoCreateResult* AutoCreateRun::checkImagesWithoutPoints() {
  cPTObject& p = project();
  step(76);
  const ImagesWithoutPoints without = imagesWithoutPoints(p, asFound_);
  if (without.unplaced.empty() && without.removed.empty()) return nullptr;
  std::string unplaced;
  for (const std::int32_t i : without.unplaced) unplaced += std::to_string(i) + " ";
  const std::string removed = describe(pointsRemovedFromImages(p, asFound_, without.removed));
  std::string text;
  if (!without.unplaced.empty())
    text = "No control points could be found for image numbers: " + kCRLF + kCRLF + unplaced + kCRLF + kCRLF;
  if (!without.removed.empty()) text += sentence(removed) + "." + kCRLF + kCRLF;
  const int answer = app().dialogs().timedQuestion(
      text + "These images will probably not be positioned correctly.  Do you want to continue anyway?",
      timedstyle::YesNo, vb::No, 10);
  if (answer == vb::Yes) return nullptr;
  std::string why;
  if (!without.unplaced.empty()) why += "no control points could be found for image numbers: " + unplaced;
  if (!without.removed.empty())
    why += (without.unplaced.empty() ? "" : "; ") + removed + "." + lensNoteText(lensSetAside_);
  return &endEarly(stoppedBecause(why));
}

// The horizon, and the panorama turned onto the arc its photographs cover.
void AutoCreateRun::levelAndCentre() {
  cPTObject& p = project();
  // The passes' autolevel and autoroll each take out one kind of tilt by a
  // measure that the other disturbs, so with two rows a few degrees stay;
  // the photographs' horizontal axes tell the true up directly.
  if (const double tilt = levelByHorizontalAxes(p); tilt != 0) {
    debugOutput("Autocreate: horizon levelled by the photographs' horizontal axes, " + formatFixed(tilt, 2, 2) +
                " degrees");
    refresh();
  }
  // A panorama of less than a full turn is centred on the arc its
  // photographs cover, with the gap behind: centred on a photograph beside
  // the gap it would leave out those on the gap's other side. Points the
  // finder gave across the gap count against a gap only from pairs not
  // judged false matches (repeated texture of the photographs on either side).
  const CPCollection trusted = withoutPairs(asFound_, falsePairs_);
  if (const double turn = centreOnCoveredArc(p, &trusted); turn != 0) {
    debugOutput("Autocreate: the panorama centred on the arc the photographs cover, turned by " +
                formatFixed(turn, 2, 2) + " degrees");
    refresh();
  }
}

// A result nobody can trust is not made into a panorama: a run that goes on
// would report success for a folded or scattered picture.
AutoCreateResult* AutoCreateRun::checkLayoutCredible() {
  cPTObject& p = project();
  if (const ResultVerdict problem = incredibleOptimizerResult(p); problem.found()) return &refuse(problem, asFound_);
  if (align_) return nullptr;
  const CPCollection trusted = withoutPairs(asFound_, falsePairs_);
  // A layout the finder's points do not hold is the lens's or the
  // optimizer's guess: neighbours it makes overlap, or that close a full
  // turn, share no points although the finder compared them.
  if (finderComparesEveryPair())
    if (const ResultVerdict problem = layoutNotHeldByPoints(p, trusted); problem.found())
      return &refuse(problem, asFound_);
  // Points that agree with the layout may still hold it loosely (a few, or
  // bunched on a small part of an overlap; a lens measured by few): the
  // layout may then be a degree off where two photographs meet, or the
  // lens a few per cent, though every point lies where it is put.
  if (const PlacementVerdict problem = imprecisePlacement(p, finalFit(), &trusted); problem.found())
    return &refuse(problem, asFound_);
  return nullptr;
}

// The reference image at the panorama's centre, the size again, and
// the output projection.
AutoCreateResult* AutoCreateRun::placeReferenceAndProjection() {
  cPTObject& p = project();
  step(80);
  if (!align_) {
    p.referenceImage = p.getImageClosestToPanoPosition(0, 0);
    holdReferenceImage(p);
    refresh();
  }
  step(90, maintab::PreviewAndCreate);
  sizePanorama();
  if (align_) return nullptr;
  step(100);
  chooseAutoCreateOutputProjection(p, s_.autoCreateDefaultOutputProjection, showDialogs_);
  step(105, maintab::PreviewAndCreate);
  sizePanorama();
  // The panorama as it will be made must show every photograph whole.
  if (const ResultVerdict problem = incredibleCanvas(p); problem.found()) return &refuse(problem, asFound_);
  return nullptr;
}

// The project saved.
AutoCreateResult* AutoCreateRun::saveResult() {
  step(110);
  if (s_.autoCreateAutoSave == 0 || save()) return nullptr;
  const std::string reason = "Autocreate stopped: the project could not be saved as " + project().currentProjectName;
  tell(reason);
  return &stop(AutoCreateEnd::Stopped, reason);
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

  // The first thinning.
  step(17);
  p.thinByGeography(s_.autoCreateFirstThinCount);
  keepHeld(s_.autoCreateFirstThinCount);

  if (!takeStartLens(lens, p1, p2)) return false;
  chooseReference(p1, p2, p3);

  // A lens refined by the passes is measured by every pair's points: the
  // few the first thinning keeps for placing the photographs measure it
  // loosely, differently from run to run of the finder.
  if (refinesLens(p1) || refinesLens(p2)) {
    p.colControlPoints = asFound_;
    p.thinByGeography(std::max(s_.autoCreateFirstThinCount, kLensPointsPerPair));
    keepHeld(std::max(s_.autoCreateFirstThinCount, kLensPointsPerPair));
  }
  if (!align_) placeFromControlPoints(p1, p2);

  if (!runPasses(p1, p2, p3)) return false;
  if (!removeOutliersOfOptimizedLayout(p3)) return false;
  if (!align_ && !leaveOutAndPutBack(p2, p3)) return false;
  if (!align_ && !removeInfluentialOutliers(p3)) return false;
  return true;
}

// The lens's field of view an arrangement starts from.
bool AutoCreateRun::takeStartLens(Lens lens, std::string& p1, std::string& p2) {
  cPTObject& p = project();
  step(20, maintab::Lens);
  if (lens == Lens::First && !firstLens_) {
    bool cancelled = false;
    estimateFieldOfView(p1, p2, cancelled);
    if (cancelled) return stopEarly("the field of view question was cancelled");
    firstLens_ = LensStart{p.lens_FOV, p.focal_length_multiplier, p1, p2};
  } else if (lens == Lens::First) {
    takeLens(*firstLens_, p1, p2);
  } else {
    takePointsLens(p1, p2);
  }
  lensGiven_ = lens == Lens::First && exifKept_;
  p.applyProjectLensFOVtoImageLensFOV();
  refresh();
  return true;
}

// The reference image (Auto-Align: the first, every pass its own string).
void AutoCreateRun::chooseReference(std::string& p1, std::string& p2, std::string& p3) {
  cPTObject& p = project();
  step(30);
  if (align_) {
    p.referenceImage = 1;
    p1 = p2 = p3 = s_.autoCreateOptimizeStringAlign;
  } else {
    p.assignReferenceImage(false);
  }
  holdReferenceImage(p);
  refresh();
}

// Start values from the control points: with every image at yaw 0 the
// first pass folds a full turn (images far from the reference cannot
// travel half way round through positions where nothing fits).
void AutoCreateRun::placeFromControlPoints(std::string& p1, std::string& p2) {
  cPTObject& p = project();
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
  std::set<ImagePair> held = heldPairs();
  const StartPositions start = placeImagesFromControlPoints(p, p.referenceImage, &asFound_, &held);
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
  // Around a closed loop of a full turn the lens read from EXIF (rounded
  // focal lengths, an approximate multiplier) leaves the loop open by
  // degrees and one seam takes all of it, so that the thinning after the
  // first pass removes that seam's points: the passes refine the field of
  // view as they do when the lens was estimated.
  if (p1 == s_.autoCreateOptimizeString1 && (start.closesTurn || imagesCloseAFullTurn(p))) {
    p1 = s_.autoCreateOptimizeString1b;
    p2 = s_.autoCreateOptimizeString2b;
    debugOutput("Autocreate: the images close a full turn; the passes refine the field of view");
  }
}

// The three passes with the thinnings between them.
bool AutoCreateRun::runPasses(const std::string& p1, const std::string& p2, const std::string& p3) {
  cPTObject& p = project();
  // The first pass.
  if (!optimize(p1, 40)) return stopEarly("the first optimizer pass gave no results");
  if (align_) {
    p.referenceImage = p.getImageIndexForImageWithSmallestFOV();
    debugOutput("Image with smallest FOV: Image #" + std::to_string(p.referenceImage));
    p.resetYawPitchRoll();
    holdReferenceImage(p);
    refresh();
  }

  // The second thinning.
  step(50);
  const std::int32_t secondThin =
      refinesLens(p2) ? std::max(s_.autoCreateSecondThinCount, kLensPointsPerPair) : s_.autoCreateSecondThinCount;
  {
    cEventHandler relay;
    p.thinByGeographyAndACPD(secondThin, s_.autoCreateSecondThinMedianRatio * p.medControlPointDist_LastOptimized);
  }
  keepHeld(secondThin);
  refresh();

  // The panorama's size.
  step(55, maintab::PreviewAndCreate);
  sizePanorama();

  // The second pass.
  if (!optimize(p2, 60)) return stopEarly("the second optimizer pass gave no results");
  step(64, maintab::PreviewAndCreate);
  if (!align_) sizePanorama();

  // The third thinning, and the stacks.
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

  // The third pass.
  if (!optimize(p3, 70)) return stopEarly("the third optimizer pass gave no results");
  step(72, maintab::PreviewAndCreate);
  if (!align_) sizePanorama();
  return true;
}

// A few false matches can outlast the thinnings (repeated texture of
// photographs that cannot overlap, an outlier of a sound pair), and far off
// they swamp the distances by which the result is judged. Where the
// photographs now stand such points cannot be right: they go, and the third
// pass places the photographs again without them.
bool AutoCreateRun::removeOutliersOfOptimizedLayout(const std::string& p3) {
  cPTObject& p = project();
  const CPCollection beforePruning = p.colControlPoints;
  const std::int32_t removed = p.removeOutliersOfOptimizedLayout();
  if (removed <= 0) return true;
  keepHeld(s_.autoCreateThirdThinCount);
  falsePairs_.merge(pairsGone(beforePruning, p.colControlPoints));
  debugOutput("Autocreate: " + std::to_string(removed) +
              " control point(s) that cannot be right where the images stand removed; the third pass again");
  refresh();
  if (!optimize(p3, 70)) return stopEarly("the third optimizer pass gave no results");
  step(72, maintab::PreviewAndCreate);
  if (!align_) sizePanorama();
  return true;
}

// The layout weighed against the finder's matches, pair by pair: a pair
// whose points went on the way (judged false matches before the lens and the
// positions were refined) and whose inliers the layout now holds gets them
// back; the project's points of weak pairs whose inliers lie far from their
// partners where the photographs now stand are false matches the thinnings
// kept (a pair of a few points judges itself no better than the layout its
// other pairs give), and go, and so do those of pairs whose inliers lie many
// times farther from their own relative rotation than the others' (plain or
// blurred detail, which pulls the layout off). Then the passes place the
// photographs again (the second one where it refines the lens).
bool AutoCreateRun::leaveOutAndPutBack(const std::string& p2, const std::string& p3) {
  cPTObject& p = project();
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
  if (doomed.empty() && back.count() == 0) return true;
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
    return stopEarly("the second optimizer pass gave no results");
  if (!optimize(p3, 70)) return stopEarly("the third optimizer pass gave no results");
  step(72, maintab::PreviewAndCreate);
  sizePanorama();
  return true;
}

// An influential outlier the last pass bent a step to serve (its deleted
// residual is large, and without it the step moves past what a right panorama
// allows) goes, and the last pass places the photographs again.
bool AutoCreateRun::removeInfluentialOutliers(const std::string& p3) {
  cPTObject& p = project();
  for (int round = 0; round < kOutlierRounds; ++round) {
    const cControlPoint* outlier = influentialOutlier(p, finalFit());
    if (!outlier) break;
    CPCollection kept;
    for (const auto& cp : p.colControlPoints)
      if (cp.get() != outlier) kept.add(cp);
    debugOutput("Autocreate: a control point between " + outlier->Image1 + " and " + outlier->image2 + " (" +
                formatFixed(outlier->x1, 1, 1) + ", " + formatFixed(outlier->y1, 1, 1) +
                ") lies far from where the others put it and alone bends the step between them: removed; the "
                "third pass again");
    p.colControlPoints = std::move(kept);
    refresh();
    if (!optimize(p3, 70)) return stopEarly("the third optimizer pass gave no results");
    step(72, maintab::PreviewAndCreate);
    sizePanorama();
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
  const KeptLensCheck check = judgeLensWithDistortionHeld(kept, *lens, exifKept_);
  const double measured = check.measuredFov;
  debugOutput("Autocreate: with the distortion term held the control points measure a field of view of " +
              formatFixed(measured, 2, 2) + " degrees for the " + formatFixed(kept, 2, 2) +
              " degrees taken: the focal length " + formatFixed(100 * lens->focalShift, 2, 2) + " % off, error " +
              formatFixed(100 * lens->focalError, 2, 2) + " %" + (exifKept_ ? " (the EXIF data's lens)" : ""));
  if (!check.overrule) return true;
  tell("Autocreate: the control points do not fit the lens the EXIF data give (a field of view of " +
       formatFixed(kept, 2, 2) + " degrees) without a distortion term to make up for it: held without one, they "
       "measure " + formatFixed(measured, 2, 2) + " degrees (the focal length " +
       formatFixed(100 * lens->focalShift, 1, 1) + " % off, " +
       formatFixed(std::fabs(lens->focalShift) / lens->focalError, 1, 1) +
       " times the error of that measure); the points' lens is taken, and the optimizer refines it");
  lensSetAside_ = ExifLensSetAside{false, std::nullopt, kept, measured};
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
  if (exifKept_ && pointsLens_ && !lensSetAside_ && pointsLensFarFromExif(*pointsLens_, firstLens_->fov))
    lensSetAside_ = ExifLensSetAside{true, std::nullopt, firstLens_->fov, *pointsLens_};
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

LayoutWeighing AutoCreateRun::weighLayout() {
  const std::vector<PairWeighed> weighed = weighFinderPairs(project(), asFound_);
  for (const PairWeighed& w : weighed)
    if (w.inliers >= 2)
      debugOutput("Autocreate: images " + std::to_string(w.first) + " and " + std::to_string(w.second) + ": " +
                  std::to_string(w.inliers) + " of " + std::to_string(w.found) +
                  " matches agree on one turn, over " + formatFixed(100 * w.spread, 0, 0) +
                  "% of the overlap it gives, " + formatFixed(w.own, 2, 2) + " pixels off it and " +
                  formatFixed(w.pixels, 2, 2) + " off the layout");
  LayoutWeighing out = classifyPairs(weighed);
  debugOutput("Autocreate: the layout contradicts " + std::to_string(out.contradicted.size()) +
              " pair(s) of the finder's matches, and holds the others " + formatFixed(out.precision, 2, 2) +
              " pixels off");
  return out;
}

// Cameras and adapters write wrong focal lengths (a crop factor taken
// wrongly, a teleconverter or a manual lens the camera does not know). Kept
// through the passes, a wrong lens is made up for by the distortion term and
// by relative rotations that are too short or too long: a wrong panorama
// whose points fit well. The finder's points say what the lens is; where
// they say another than the EXIF data, theirs is taken and refined by the
// passes, as for photographs without EXIF data. Whichever way the EXIF data
// give the lens (a focal length and a crop factor, a 35 mm equivalent, a
// focal-plane resolution), it is compared with the points' lens, and the run
// says which it takes and why.
void AutoCreateRun::compareExifLensWithPoints(FocalLengthFields& fields, std::string& p1, std::string& p2) {
  cPTObject& p = project();
  const double exifFov = mcSng(fields.fov);
  const std::optional<MeasuredLens> measuredLens =
      exifFov > 0 ? measureRectilinearLens(p, exifFov, &asFound_) : std::nullopt;
  const auto first = p.fileDataForIndex(1);
  const ExifLensChoice choice = chooseLensAgainstExif(exifFov, measuredLens, first ? first->width : 0);
  std::string line = "Autocreate: field of view from the EXIF data " + formatFixed(exifFov, 2, 2) + " degrees (" +
                     fields.focalLength + " mm, multiplier " + fields.multiplier + ")";
  if (!measuredLens) {
    line += "; the control points measure no lens: the EXIF data's is taken";
  } else {
    const double measured = measuredLens->fov;
    pointsLens_ = measured;
    pointsLensMeasured_ = true;
    const bool compared = measuredLens->fit.has_value();
    const LensComparison fit = measuredLens->fit.value_or(LensComparison{});
    line += ", measured from the control points " + formatFixed(measured, 2, 2) +
            (compared ? "; the points of " + std::to_string(fit.pairs) + " pairs lie " + formatFixed(fit.given, 2, 2) +
                            " and " + formatFixed(fit.measured, 2, 2) + " pixels off turns of the camera with the two"
                      : std::string("; no pair fits both"));
    if (choice == ExifLensChoice::PointsLens) line += ": the control points' lens is taken, and the optimizer refines it";
    else if (choice == ExifLensChoice::Agree) line += ": the two agree; the EXIF data's is taken";
    else line += ": the points do not tell the lens clearly enough; the EXIF data's is taken";
    if (choice == ExifLensChoice::PointsLens) {
      lensSetAside_ = ExifLensSetAside{false, fields.focalLength, exifFov, measured};
      p1 = s_.autoCreateOptimizeString1b;
      p2 = s_.autoCreateOptimizeString2b;
      fields.fov = vbTextSingle(static_cast<float>(measured));
      syncFocalLengthAndFOV(fields, 0, p);
    }
  }
  tell(line);
  exifKept_ = choice != ExifLensChoice::PointsLens;
}

bool AutoCreateRun::estimateFieldOfView(std::string& p1, std::string& p2, bool& cancelled) {
  cPTObject& p = project();
  FocalLengthFields fields;
  fields.fov = vbTextSingle(p.lens_FOV);
  fields.multiplier = vbTextSingle(p.focal_length_multiplier);
  syncFocalLengthAndFOV(fields, 0, p);
  const int exif = applyEXIFFocalLength(fields, showDialogs_, p);
  if (exif == 0 && !align_) compareExifLensWithPoints(fields, p1, p2);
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
  if (createPreview(project(), script, name, false) != 0 || !platform::existsFollowingLinks(name))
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
  if (!finalImage.empty() && !platform::existsFollowingLinks(finalImage))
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
  if (project.projection == engine::kProjCylindrical) {
    autoSizePanoramaIntoProject(project, showDialogs);
    if (project.full_height > project.full_width / 2.0) project.projection = engine::kProjEquirectangular;
  }
  return project.projection;
}

}  // namespace corv::desk
