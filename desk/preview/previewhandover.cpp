#include "desk/preview/previewhandover.h"

#include "desk/preview/cPreviewSession.h"
#include "desk/project/cControlPoint.h"
#include "desk/project/cPTObject.h"
#include "desk/project/cProjectionMapper.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {

// The panorama size for the viewer's field of view: the full width scaled from
// the width the project's images span at their own field of view, the height
// from the vertical field of view in the viewer's projection.
void takeSize(cPTObject& project, float vfov) {
  float fov = 90, fovUnadjusted = 0, vfovUnadjusted = 0;
  std::int32_t width = 4000, height = 2000;
  project.determinePanoDimensions(fov, fovUnadjusted, vfovUnadjusted, width, height);
  // No view was ever shown (the box still reads "--") or nothing spans a
  // field of view: a size computed from that would be 0 or a division by 0.
  if (!(vfov > 0) || !(fovUnadjusted > 0) || !(project.full_FOV > 0)) {
    debugOutput("Preview viewer: no field of view to size the panorama by; the size stays " +
                std::to_string(project.full_width) + " x " + std::to_string(project.full_height));
    return;
  }
  project.full_width = vbCLng(static_cast<double>(width) * (static_cast<double>(project.full_FOV) / fovUnadjusted));
  cProjectionMapper mapper;
  mapper.setProjection(project.projection);
  project.full_height = mapper.imageHeightFromVFov(project.full_FOV, vfov, project.full_width);
}

}  // namespace

PreviewFollowUp takeBackFromPreviewViewer(cPTObject& project, const PreviewViewerResult& result) {
  PreviewFollowUp follow;
  if (result.exitCode == previewexit::Cancel) {
    debugOutput("Preview viewer cancel pressed");
    return follow;
  }
  try {
    if (!result.copy) throw VbError(vberr::ObjectNotSet);
    // A copy that no longer matches the project is reported by the take-over itself.
    if (!project.takeYPRAndControlPoints(*result.copy)) return follow;
    project.projection = result.projection;
    project.full_FOV = result.fov;
    takeSize(project, mcSng(result.vfovText));

    if (!(result.exitCode == previewexit::Photometric && !result.projectHasBeenOptimized))
      project.removeAllPhotometricDataPoints();

    switch (result.exitCode) {
      case previewexit::OK: follow.kind = PreviewFollowUp::Kind::ShowActiveTab; break;
      case previewexit::GoToControlPoint: {
        const auto& cp = result.lastSelectedCP;
        if (!cp) break;
        const int count = static_cast<int>(project.colImageFiles.count());
        const int left = project.indexForFilename(cp->Image1, false);
        const int right = project.indexForFilename(cp->image2, false);
        if (left < 1 || right < 1 || left > count || right > count) {
          debugOutput("Preview viewer: the selected control point's images are not in the project");
          break;
        }
        follow.kind = PreviewFollowUp::Kind::ShowControlPoint;
        follow.controlPoint = cp;
        follow.leftImage = left;
        follow.rightImage = right;
        break;
      }
      case previewexit::Photometric: follow.kind = PreviewFollowUp::Kind::PhotometricDialog; break;
      default: break;
    }
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    debugOutput("runInternalPreviewViewer error " + std::to_string(e.number()) + "," + e.description());
    return {};
  }
  return follow;
}

}  // namespace corv::desk
