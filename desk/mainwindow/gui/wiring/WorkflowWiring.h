// The Optimizer and Preview and Create tabs, the workflow's menu entries and
// the dialogs they open, connected to the main window: the workflow's hooks
// (the main window as the engine runs see it, the workflow's forms), the
// fourteen check lists with their buttons and pop-up menu, the run buttons,
// the size buttons, the script buttons, Select Images, Preferences,
// Processing Options, the optimizer configuration, the photometric dialog,
// the interpolation program's options, the layout image, and the Source
// Images tab's preview of one image.
#pragma once

class QObject;

namespace corv::desk {

class MainWindow;

// Called once by the main window after it has built its pages and its logic.
// The hooks are removed again when the window goes. Returns the wiring
// object (a child of the window, which deletes it first when it goes).
QObject* wireWorkflow(MainWindow& window);

}  // namespace corv::desk
