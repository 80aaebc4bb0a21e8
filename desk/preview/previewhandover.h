// What the main project takes back from the preview viewer when it closes:
// orientation and control points of the viewer's copy, its projection, field
// of view and the panorama size that goes with them; and what the main window
// does next (show the tab again, show a control point in the editor, open the
// photometric dialog).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace corv::desk {

class cControlPoint;
class cPTObject;

// The viewer's results, read after its modal show.
struct PreviewViewerResult {
  int exitCode = 1;                        // previewexit: 0 OK, 1 Cancel, 10 go to point, 11 photometric
  std::shared_ptr<const cPTObject> copy;   // the project copy the viewer worked on
  std::int32_t projection = 0;             // the view's projection
  float fov = 0;                           // the view's horizontal field of view
  std::string vfovText;                    // the vertical field-of-view box ("," read as ".")
  std::shared_ptr<cControlPoint> lastSelectedCP;
  bool projectHasBeenOptimized = false;
};

// What the main window does after the take-back.
struct PreviewFollowUp {
  enum class Kind { Nothing, ShowActiveTab, ShowControlPoint, PhotometricDialog };
  Kind kind = Kind::Nothing;
  std::shared_ptr<cControlPoint> controlPoint;  // ShowControlPoint: the point
  int leftImage = 0, rightImage = 0;            // ShowControlPoint: its images' positions (from 1)
};

// Exit code 1 changes nothing. Any other code: yaw, pitch, roll and the control
// points of the copy, its projection and field of view go into the project; the
// full width scales with the field of view and the height follows from the
// vertical field of view in that projection (a view that never appeared, with
// no vertical field of view, keeps the project's size); the photometric data
// points are dropped unless the photometric dialog opens next on a project the
// viewer did not optimize. Errors are logged and end the take-back.
PreviewFollowUp takeBackFromPreviewViewer(cPTObject& project, const PreviewViewerResult& result);

}  // namespace corv::desk
