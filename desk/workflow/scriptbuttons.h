// The script buttons of the main window (cmdShowScript): 0 "Show/Edit Script"
// of the preview and 1 of the final panorama share the Preview and Create
// tab's script box; 2 "Show Script" belongs to the Optimizer tab and its box.
#pragma once

namespace corv::desk {

// A button whose box is shown hides the box. Otherwise the tab's values go
// into the project and the box shows, with the focus, the script the project
// writes now: the stitcher script (preview mode for button 0), or the
// optimizer script (image positions left out and photometric data put in
// while Shift is held). While the Preview and Create box is shown, its text is
// the script Preview and Create use; the Optimizer box's, Manual Optimize's.
void scriptButtonClicked(int button);

}  // namespace corv::desk
