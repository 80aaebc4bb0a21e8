/*
 * Works through an instruction string on the current project, one item at a time. Each item
 * equalizes values and sets the optimizer flags, then a script is written from the project, the
 * optimizer runs on it and its output is read back into the project, so the next item starts from
 * the improved values. Levelling and rolling follow the read-back when the item asks for them.
 * Window and output box are refreshed between steps, and a summary closes the run. The preset
 * functions supply and store the instruction string used as a setting.
 */
#include "desk/workflow/autooptimizer.h"

#include <unistd.h>

#include <optional>

#include "desk/project/cPTObject.h"
#include "desk/services/cFileReader.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"
#include "desk/workflow/levelroll.h"
#include "desk/workflow/optimizeroutput.h"
#include "desk/workflow/optimizerrun.h"
#include "desk/workflow/runpanotools.h"
#include "desk/workflow/workflowcommon.h"
#include "desk/workflow/workflowhost.h"

namespace corv::desk {

namespace {

std::string quoted(const std::string& word) { return "\"" + word + "\""; }

void appendToOutputBox(const std::string& text) { appendToScriptBox(scriptbox::Optimizer, text); }

// autoOptimize keeps control for the whole run, so pending window events get their turn here,
// between its steps.
void letEventsRun() {
  for (int k = 0; k < 3; ++k) app().eventPump().pump();
}

// Shows the project's values after they changed. The events are pumped last, so that the updates
// requested just before can be handled before the next long step.
void refreshAll() {
  IWorkflowWindow& window = workflowWindow();
  window.refreshSourceImagesListView();
  window.updateGUIFromProject();
  window.populateOptimizerLists();
  letEventsRun();
}

// Cleanup must not throw, because autoOptimize also calls it from its own catch block, where a
// second exception would escape to the caller. The result of unlink is ignored, so a script that
// was never written is no problem.
void deleteOptimizerScript() {
  try {
    ::unlink(currentProject().getOptimizerTemporaryScriptName().c_str());
  } catch (const std::exception&) {
  }
}

}  // namespace

bool autoOptimize(const std::string& instructions, bool showDialogs) {
  IWorkflowWindow& window = workflowWindow();
  IDialogs& dialogs = app().dialogs();
  try {
    cPTObject& project = currentProject();
    // 1. The reference image.
    if (!(project.hasHorizontalLineControlPoints() && project.hasVerticalLineControlPoints()) &&
        project.referenceImage < 1 && showDialogs) {
      // Reached only when no reference image is set (numbers start at 1) and at least one of the
      // two kinds of line control points is absent. A project with vertical lines alone is still
      // asked; one with both kinds is not.
      const std::string title = kProgramTitle;
      const int answer = dialogs.messageBox(
          "The Auto-optimizer will probably not generate good results unless you select " +
              std::string("a reference image.  Do you want ") + title + " to assign a reference image?" + kCRLF +
              kCRLF + "Click " + quoted("Yes") + " to have " + title + " assign a reference image automatically, " +
              quoted("No") + " to continue optimizing without a reference image, " + "or " + quoted("Cancel") +
              " to stop optimizing and select a reference image yourself.",
          vb::YesNoCancel | vb::Information, "Warning");
      // Any answer other than Yes or No leaves here, before the output box or the optimizer
      // settings have been touched.
      if (answer == vb::Yes) project.assignReferenceImage(showDialogs);
      else if (answer == vb::No) debugOutput("continuing without a reference image");
      else return true;
    }

    // 2, 3. The output box.
    const std::vector<std::string> items = splitToCollection(instructions, ",", false);
    window.setScriptBoxVisible(scriptbox::Optimizer, true);
    // Replaces the text of an earlier run; everything after this is appended. It comes after the
    // question, so the number shown is the one just assigned.
    window.setScriptBoxText(scriptbox::Optimizer,
                            "Auto-optimizing using reference image " + std::to_string(project.referenceImage) + kCRLF);
    const bool vertical = project.hasVerticalLineControlPoints();
    const bool horizontal = project.hasHorizontalLineControlPoints();
    if (vertical || horizontal) {
      std::string text = kCRLF;
      const std::string block = kCRLF + "   eqRoll, eqPitch instructions ignored" + kCRLF +
                                "   reference image pitch and roll will be optimized" + kCRLF + kCRLF;
      if (vertical) text += "Vertical Line control points found:" + block;
      if (horizontal) text += "Horizontal Line control points found:" + block;
      appendToOutputBox(text);
    }

    // 4. The items.
    std::optional<LineList> lastLines;
    bool optimized = false;
    const std::size_t n = items.size();
    // Counting from 1 lets i serve both as the number shown to the user and, compared with n, as
    // the test for the last item.
    for (std::size_t i = 1; i <= n; ++i) {
      const std::string& item = items[i - 1];
      // Both calls must come before the script is created, since they put the item's equalized
      // values and optimizer flags into the project the script is made from.
      project.equalizeParamsFromInstructionSet(item);
      project.updateOptimizerSettingsFromInstructionSet(item);
      window.populateOptimizerLists();
      letEventsRun();

      // The configured strategy is kept for the last item; the earlier ones use 1. With four
      // items, runs 1 to 3 use strategy 1 and run 4 uses the setting.
      const std::int32_t strategy = i == n ? settings().optimizerStrategy : 1;
      // A field of view of exactly 179 still gives mode 0; only values above it give 2.
      const std::int32_t projectionMode = project.full_FOV > 179 ? 2 : 0;
      const std::optional<std::string> script =
          project.createOptimizerScriptWithProjectionMode(1, projectionMode, strategy, true, false);
      appendToOutputBox(kCRLF + std::to_string(i) + ". Processing: " + item + kCRLF);

      // An item may leave nothing to optimize. A script that could not be created is then no
      // error, and the item goes on to the refresh and to any levelling or rolling.
      if (project.anythingToOptimize()) {
        if (!script) throw VbError(vberr::InvalidCall, "The optimizer script could not be written.");
        const std::string path = runOptimizer(*script);
        if (path.empty()) {
          // Reported by runOptimizer: the later items would build on values
          // that never came back.
          appendToOutputBox("Stopped: the optimizer gave no results." + kCRLF);
          // This return bypasses the cleanup at the end, so the script is removed here. The
          // project keeps the results of the items already finished.
          deleteOptimizerScript();
          window.populateOptimizerLists();
          return false;
        }
        std::optional<LineList> lines;
        {
          // The braces end this message's lifetime before the next one is constructed.
          ProgressMessage message("Parsing Optimizer output...");
          lines = readFileLines(path);
        }
        {
          ProgressMessage message("Updating from optimized results...");
          appendToOutputBox("Updating from optimized results..." + kCRLF);
          // Output that could not be read is passed on as an empty list of lines.
          project.updateFromOptimizedScript(lines.value_or(LineList{}));
        }
        appendToOutputBox("Average Control Point Distance: " +
                          vbTextSingle(project.avgControlPointDist_LastOptimized) + kCRLF);
        // Moved only after the project has used the lines. An item that runs no optimizer leaves
        // them alone, so the closing suggestion is based on the last real run.
        lastLines = std::move(lines);
        optimized = true;
      }
      refreshAll();

      // The words are looked for anywhere in the item and in any case, even if nothing was
      // optimized. An item naming both is levelled first and then rolled.
      const std::string words = toLowerAscii(item);
      if (words.find("autolevel") != std::string::npos) {
        // A failed levelling is only noted in the output box; the remaining items still run.
        if (!autoLevel(false, false))
          appendToOutputBox("Parameters did not respond as expected...could not autolevel horizon" + kCRLF + kCRLF);
        window.setScriptBoxVisible(scriptbox::Optimizer, true);
        refreshAll();
      }
      if (words.find("autoroll") != std::string::npos) {
        autoRotate(false);
        window.setScriptBoxVisible(scriptbox::Optimizer, true);
        refreshAll();
      }
    }

    // 5, 6. The summary.
    deleteOptimizerScript();
    window.populateOptimizerLists();
    const std::optional<LineList> hintLines = optimized ? lastLines : std::nullopt;
    const std::string summary = "Auto-optimizer complete.  " +
                                averageControlPointDistanceText(project, project.avgControlPointDist_LastOptimized) +
                                kCRLF + kCRLF + getOptimizerSuggestion(project, hintLines) + kCRLF + kCRLF +
                                "--> Do you want to auto-size parameters, and create a preview panorama? <--";
    // Written before the dialogs are considered, so a silent run also leaves its summary in the
    // debug output.
    debugOutput(summary);

    // 7. What next.
    if (!showDialogs) return true;
    // Only a run with dialogs gets this far, so after a silent run the output box stays visible.
    const int answer = dialogs.messageBox(summary, vb::YesNo | vb::Information, "Success");
    window.setScriptBoxVisible(scriptbox::Optimizer, false);
    if (answer == vb::Yes) {
      window.selectMainTab(maintab::PreviewAndCreate);
      window.showActiveTab(maintab::Optimizer, false);
      // Holding Shift skips the sizing, and the preview is then made with the sizes already set.
      if (!app().keyState().modifiers().shift) window.autoSizePanoramaParameters(true, -1);
      runPanoTools(panotools::Preview);
    }
    return true;
  } catch (const std::exception& ex) {
    // Exceptions from the steps above, including the missing-script error, end here. The message
    // appears whatever showDialogs says, and false tells the caller that the string was not
    // completed.
    const VbError e = toVbError(ex);
    dialogs.messageBox("The following error occurred while trying to auto-optimize this project: " + kCRLF + kCRLF +
                           e.description() + kCRLF + kCRLF + "Try optimizing manually",
                       vb::OKOnly, "Error: " + std::to_string(e.number()));
    deleteOptimizerScript();
    return false;
  }
}

// Built anew on each call, so row 0 shows the setting as it is at that moment. Row numbers are
// what chooseAutoOptimizerPreset receives, so the dialog must keep this order.
std::vector<AutoOptimizerPreset> autoOptimizerPresets(const cSettings& settings) {
  return {
      {"Current Setting", settings.autoOptimizerInstructions, "Current auto-optimizer settings"},
      {"Default", "opyaw, opyaw_oppitch, opyaw_oppitch_oproll, opyaw_oppitch_oproll_opb",
       "Default Auto-optimizer settings (optimize yaw, pitch, roll, b parameters)"},
      {"Optimize / equalize",
       "opyaw, opyaw_oppitch, opyaw_oppitch_oproll, opyaw_oppitch_oproll_opb, eqyaw, eq_roll, "
       "opyaw_oppitch_oproll_opb",
       "Optimize yaw, pitch, roll, b, and equalize roll and yaw"},
      {"Optimize / autolevel",
       "opyaw, opyaw_oppitch, opyaw_oppitch_oproll, opyaw_oppitch_oproll_opb, eqyaw, autolevel, "
       "opyaw_oppitch_oproll_opb",
       "Optimize yaw, pitch, roll, b, equalize yaw, and autolevel horizon"},
      {"Optimize (unlinked FOV) / autolevel",
       "linkv_opyaw, opyaw_oppitch_oproll_opb, eqyaw, autolevel, unlinkv_opyaw_oppitch_oproll_opb_opv, autolevel",
       "Optimize, equalize yaw, unlink FOV, optimize and autolevel horizon"},
  };
}

// The rows are copies, so choosing row 0 simply writes the current setting back. With five rows, 0
// to 4 are accepted and 5 or more changes nothing; the negative test must precede the cast to an
// unsigned type.
void chooseAutoOptimizerPreset(cSettings& settings, int row) {
  const std::vector<AutoOptimizerPreset> presets = autoOptimizerPresets(settings);
  if (row < 0 || static_cast<std::size_t>(row) >= presets.size()) return;
  settings.autoOptimizerInstructions = presets[static_cast<std::size_t>(row)].command;
}

std::string autoOptimizerPresetsHelpText() {
  const std::string title = kProgramTitle;
  return "Use this screen to choose from one of several 'auto-optimizer' presets.  Select " +
         std::string("one of the presets and click OK.  These presets determine the variables and order ") + title +
         " uses when running " + "the optimizer program.  See the " + title +
         " documentation for more information on " + "how to configre the auto-optimizer";
}

}  // namespace corv::desk
