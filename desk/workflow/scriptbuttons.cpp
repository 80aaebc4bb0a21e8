/*
 * Toggles a script box: a click hides a visible box, otherwise it brings the project up to date
 * from the window, has it write a script and shows that. Buttons 0 and 1 share one box, so either
 * hides what the other opened.
 */
#include "desk/workflow/scriptbuttons.h"

#include <optional>
#include <string>

#include "desk/project/cPTObject.h"
#include "desk/services/deskapp.h"
#include "desk/services/interfaces.h"
#include "desk/services/vberror.h"
#include "desk/workflow/workflowcommon.h"
#include "desk/workflow/workflowhost.h"

namespace corv::desk {

void scriptButtonClicked(int button) {
  try {
    if (button < 0 || button > 2) return;
    IWorkflowWindow& window = workflowWindow();
    const int box = button == 2 ? scriptbox::Optimizer : scriptbox::Stitcher;
    if (window.scriptBoxVisible(box)) {
      window.setScriptBoxVisible(box, false);
      return;
    }
    cPTObject& project = currentProject();
    std::optional<std::string> script;
    if (button == 2) {
      // The settings must be stored before the script is created, or it would be built from the
      // values of an earlier state.
      window.updateOptimizerSettings();
      cEventHandler relay;
      const bool shift = app().keyState().modifiers().shift;
      script = project.createOptimizerScript(1, !shift, shift);
    } else {
      window.updateProjectFromGUI();
      script = project.createStitcherScript(button == 0);
    }
    // Leaving before the box is touched keeps it hidden with its old text.
    if (!script) return;  // the project reported why
    window.setScriptBoxText(box, "");
    window.setScriptBoxVisible(box, true);
    window.setScriptBoxText(box, *script);
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    debugOutput("cmdShowScript_Click error " + std::to_string(e.number()) + ": " + e.description());
  }
}

}  // namespace corv::desk
