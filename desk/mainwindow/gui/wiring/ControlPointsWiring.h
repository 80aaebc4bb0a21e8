// The control-point editor's entries of the main window's menus: the
// control-point list (View, F9), micro-positioning every point (Tools), and
// the corner points and triangles of the QRVInterpolate menu. They act on the
// Control Points page and its displayed pair.
#pragma once

namespace corv::desk {

class MainWindow;

// Connects the entries (called once by the window's constructor).
void wireControlPoints(MainWindow& window);

}  // namespace corv::desk
