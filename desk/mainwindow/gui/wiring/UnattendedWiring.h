// The work that runs without anyone at the screen, brought to the main window:
// the Source Images tab's "Auto-Create" (with Shift: Auto-Align) and
// "Generate Controlpoints" (with Shift: the batch options, then the finder
// over the selected images in overlapping batches), the Control Points tab's
// finder for the displayed pair (its "A" button and key, and boxes dragged
// with Shift and the right button), and Tools, "Batch Process" (the batch
// queue's window, running through the final stitch).
#pragma once

class QObject;

namespace corv::desk {

class MainWindow;

// Called once by the main window after it has built its pages and its logic.
// Returns the wiring object (a child of the window, which deletes it first
// when it goes).
QObject* wireUnattendedWork(MainWindow& window);

}  // namespace corv::desk
