// The project: source images with their lens, position, camera and photometric
// values, the control points between image pairs, photometric sample points,
// morph triangles, the project-wide lens, optimizer and output settings, the
// metadata and the photometric options. corvdesk keeps one (app().project);
// clone() makes the independent copies for previews, tentative optimizations
// and layout projects.
//
// Images are referred to by file name everywhere except referenceImage and
// color_correct_ref_image_num (1-based positions, which follow their
// photograph whenever images are removed or reordered: see
// ReferencesFollowPhotographs). The collections hand out the stored objects:
// changing a returned record changes the project.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk/project/cControlPoint.h"
#include "desk/project/cFileData.h"
#include "desk/project/cPhotometricDataPoint.h"
#include "desk/project/cPhotometricOptions.h"
#include "desk/project/cProjectMetadata.h"
#include "desk/project/cTriangle.h"
#include "desk/services/keyedcollection.h"
#include "desk/services/lastused.h"
#include "desk/services/miscellaneous.h"
#include "engine/records.h"

namespace corv::desk {

using FileDataCollection = KeyedCollection<std::shared_ptr<cFileData>>;
using CPCollection = KeyedCollection<std::shared_ptr<cControlPoint>>;
using PhotometricPointCollection = KeyedCollection<std::shared_ptr<cPhotometricDataPoint>>;
using TriangleCollection = KeyedCollection<std::shared_ptr<cTriangle>>;
using MorphLineCollection = KeyedCollection<std::shared_ptr<cMorphLine>>;
using NameCollection = KeyedCollection<std::string>;

// What the processing stacks, by the number stackerProgramMode stores: no
// stacks, the stacking groups the user defined, or groups found by position.
enum class StackingMode : std::int16_t { None = 0, StackGroups = 1, ByPosition = 2 };

// The stitcher's colour and brightness correction, by the number
// color_correct_mode stores (the p-line's k, b or d, or none).
enum ColorCorrectMode : std::int16_t {
  kCorrectColorsAndBrightness = 0,
  kCorrectBrightnessOnly = 1,
  kCorrectColorsOnly = 2,
  kCorrectNothing = 3,
};

class cPTObject {
 public:
  cPTObject();
  cPTObject(const cPTObject&) = delete;
  cPTObject& operator=(const cPTObject&) = delete;

  // ---- Collections ------------------------------------------------------------
  FileDataCollection colImageFiles;                // keyed by image name
  CPCollection colControlPoints;                   // no key; order matters
  PhotometricPointCollection colPhotometricPoints; // keyed by getID
  TriangleCollection colTriangles;
  NameCollection colFilenamesToCleanUp;
  // Name -> 1-based position; only valid right after updateFilenameIndexMap
  // (absent before the first call, empty in a fresh copy).
  std::shared_ptr<KeyedCollection<std::int32_t>> filenameIndexMap;

  // ---- Public fields -------------------------------------------------------------
  std::int16_t LENS_TYPE = 0;
  std::int16_t output_file_format = kOutputPsdNoMask;
  std::int16_t output_bit_depth = 0;
  std::int32_t projection = engine::kProjCylindrical;
  std::int32_t lens_ignore_left = 0, lens_ignore_right = 0, lens_ignore_top = 0, lens_ignore_bottom = 0;
  std::int16_t color_correct_mode = kCorrectNothing;
  std::int16_t color_correct_ref_image_select_mode = 0;
  std::int16_t eventHandlerCount = 0;
  std::int16_t color_correct_ref_image_num = 0;
  std::int32_t preview_width = 1000, preview_height = 600;
  std::int32_t full_width = 1000, full_height = 2000;
  std::int32_t morphToFit = 0;
  float full_FOV = 100;
  std::int16_t full_feather_Width = 20;
  float avgControlPointDist_LastOptimized = 0, medControlPointDist_LastOptimized = 0,
        maxControlPointDist_LastOptimized = 0;
  std::int16_t projectStatus = 0;
  std::string currentProjectName = "Untitled Project.cvn";
  std::int16_t interpolatorSetting = 1;
  float gamma = 1;
  float focal_length_multiplier = 1;
  bool usePeriodAsDecimalSeparator = true;
  std::int16_t referenceImage = -1;
  bool bPostProcess = false;
  std::string postProcessCmdLine;
  // The post-processing command was read from a project file and the user has
  // not confirmed it: it runs only when it equals the command of the user's
  // own settings or after a confirmation in the window.
  bool postProcessCmdLineFromFile = false;
  bool bPreProcess = false;

  // ---- Values behind properties ---------------------------------------------------
  float lens_FOV = 50;
  float lens_a = 0, lens_b = 0.0001f, lens_c = 0, lens_d = 0, lens_e = 0, lens_g = 0, lens_t = 0;
  bool optimize_a = false, optimize_b = true, optimize_c = false, optimize_d = false, optimize_e = false,
       optimize_g = false, optimize_t = false, optimize_FOV = false;
  bool link_a = true, link_b = true, link_c = true, link_d = true, link_e = true, link_g = true, link_t = true,
       link_FOV = true;
  bool runBlenderOnOutput = false;
  std::int16_t stackerProgramMode = 0;
  StackingMode stackingMode() const { return static_cast<StackingMode>(stackerProgramMode); }

  std::int16_t morph_to_fit_errors_encountered() const { return m_morph_to_fit_errors_encountered; }
  const std::shared_ptr<cProjectMetadata>& projectMetadata() const { return m_projectMetadata; }
  // Stores the given object itself.
  void setProjectMetadata(std::shared_ptr<cProjectMetadata> metadata) { m_projectMetadata = std::move(metadata); }
  const std::shared_ptr<cPhotometricOptions>& photometricOptions() const { return m_photometricOptions; }
  void setPhotometricOptions(std::shared_ptr<cPhotometricOptions> options) {
    m_photometricOptions = std::move(options);
  }

  // ---- Event ------------------------------------------------------------------------
  // Progress texts of long operations; run synchronously by the raising operation.
  std::function<void(std::string& message)> statusUpdate;
  void raiseStatusUpdate(std::string message);

  // ---- Lifecycle ----------------------------------------------------------------------
  void setDefaults();
  // New empty images, points, photometric points, triangles and metadata, then
  // setDefaults; the clean-up list and the photometric options stay.
  void resetAll();
  // An independent deep copy (no listener, no index map, no error count).
  std::shared_ptr<cPTObject> clone() const;

  // ---- Small members of the writers and readers -----------------------------------------
  // 0-based number among the images whose useControlPoint is set; -1 for an unknown name.
  std::int16_t optimizerIndexForFilename(const std::string& name) const;
  static bool lineContainsText(const std::string& line, const std::string& find);

  // ---- Images ---------------------------------------------------------------------------------
  // Appends the record under its name; a photograph already in the project
  // (the same name in any letter case, another spelling of its path, or the
  // same file: imageOfSamePhotograph) adds nothing and logs the error.
  void addFileData(std::shared_ptr<cFileData>& aFiledata);
  // The image already in the project that is the photograph at `path`, or none.
  std::shared_ptr<cFileData> imageOfSamePhotograph(const std::string& path) const;
  // Removes the image (then orphaned control points and links); an unknown
  // image logs "Remove file: ..." and changes nothing. The reference images
  // follow their photographs (ReferencesFollowPhotographs).
  void removeFile(const std::string& aFileName);
  void removeFile(std::int32_t anIndex);
  // 1-based position (or, with bUseStitchableImagesOnly, the number of
  // stitchable images up to it); -1 for "" or an unknown name.
  std::int16_t indexForFilename(const std::string& aFileName, bool bUseStitchableImagesOnly) const;
  std::shared_ptr<cFileData> fileDataForIndex(std::int32_t anIndex) const;
  std::string filenameForIndex(std::int32_t anIndex) const;
  // The record under that name (any letter case); error 5 when there is none.
  std::shared_ptr<cFileData> fileDataForFilename(const std::string& aFileName) const;
  // Exactly that name.
  bool includesFile(const std::string& aFileName) const;
  void updateFilenameIndexMap();
  std::int32_t getMissingFileCount(bool stitchableOnly) const;

  // ---- Control points ---------------------------------------------------------------------------
  std::int16_t addControlPoints(const CPCollection& someCPs);
  CPCollection controlPointsForImages(const std::string& imgName1, const std::string& imgName2);
  std::optional<CPCollection> getControlPointsForImageIndexes(std::int32_t imgIndex1, std::int32_t imgIndex2);
  CPCollection getAllControlPointsForImageNames(const std::string& imgName1, const std::string& imgName2,
                                                bool removeCPs);
  CPCollection getAllControlPointsForImagePair(std::int32_t imgNum1, std::int32_t imgNum2, bool removeCPs);
  // cpType -1: any alignment code.
  CPCollection getAllControlPointsForImage(std::int32_t imgNum, bool removeCPs, std::int32_t cpType);
  std::int32_t getControlPointCount(std::int32_t imgNum, std::int32_t cpType);
  bool hasControlPoints(std::int32_t imgNum, std::int32_t cpType);
  bool hasControlPointsWithAlignmentCode(std::int32_t alignCode, std::int32_t minNumberOfPoints) const;
  bool hasVerticalLineControlPoints() const { return hasControlPointsWithAlignmentCode(1, 2); }
  bool hasHorizontalLineControlPoints() const { return hasControlPointsWithAlignmentCode(2, 2); }
  void getLineCPCount(std::int16_t& vLineCount, std::int16_t& hLineCount) const;
  std::int16_t getNextAvailableCPAlignLineCode() const;
  void getImageIndicesForCP(const cControlPoint& aCP, std::int32_t& index1, std::int32_t& index2) const;
  static cControlPoint& swapControlPointData(cControlPoint& aCP);
  static cControlPoint& setLowerImageNameAsLeft(cControlPoint& aCP);
  void setLowerImageNameAsLeftForAllCPs();
  // 1-based position in cpCol of the first point with the same images (either
  // orientation) and the same position; -1 when none.
  static std::int16_t getIndexOfCPMatchingCP(const cControlPoint& theCP, const CPCollection& cpCol);
  std::shared_ptr<cControlPoint> getControlPointMatchingCP(const cControlPoint& theCP) const;
  void removeControlPointMatching(const cControlPoint& theCP);
  // As the matching above, but file names compared without their folders.
  static bool isControlPointUnique(const cControlPoint& aCP, const CPCollection& cpCol);
  void removeOrphanedControlPoints();
  // Groups of the points by tag text / by position metric, keyed by that text.
  KeyedCollection<CPCollection> hashCPsByTag(const CPCollection& inCPCol) const;
  KeyedCollection<CPCollection> hashCPsByPositionMetric(const CPCollection& inCPCol) const;
  NameCollection getImagesWithControlPoints() const;
  // The positions of the images sharing points with the image at anImageIndex
  // and the number of shared points, in parallel, last met first.
  void getCommonImages(std::int16_t anImageIndex, KeyedCollection<std::int16_t>& CommonImages,
                       KeyedCollection<std::int32_t>& commonPointsCount) const;
  // Shared-point counts, rows and columns 0 .. image count (0 unused); empty
  // after a point that names an unknown image (reported).
  std::vector<std::vector<std::int32_t>> getAllCommonInfo() const;

  // ---- Photometric points and masks ----------------------------------------------------------------
  void addPhotometricDataPoint(std::shared_ptr<cPhotometricDataPoint>& aPDP);
  void removeAllPhotometricDataPoints() { colPhotometricPoints = PhotometricPointCollection(); }
  void copyPhotometricDataPointsFromProject(const cPTObject& srcProject);
  std::int32_t getPolygonCount() const;
  void getPolygonData(std::int32_t& polygonCount, std::int32_t& imageCount) const;

  // ---- Stacks and layers ---------------------------------------------------------------------------
  // Groups the listed images (all stitchable ones when colFilenames is none,
  // and hands that list back) into stacks by position.
  void assignStackGroupsByPosition(std::optional<NameCollection>& colFilenames);
  void assignStackLayerIDs(const FileDataCollection& colFilenames);
  bool hasStackingGroups() const;
  std::vector<std::int32_t> getStackingGroupIDs() const;
  NameCollection getFilenamesForStackingID(std::int32_t id) const;
  NameCollection getAllStackIDs() const;
  NameCollection getAllLayerIDs() const;
  std::int32_t getFreeStackID() const;
  std::int32_t getFreeLayerID(std::int32_t excludeID) const;
  std::int32_t getMaxStackLayerForStackID(std::int32_t aStackID) const;
  std::shared_ptr<cFileData> getFileDataWithStackIDAndLayer(std::int32_t aStackID, std::int32_t aStackLayer) const;
  std::int32_t getCountOfImagesToStitchInStackGroup(std::int32_t stackID) const;
  void setBlendBeforeStackingForStackID(std::int32_t aStackID, bool bStatus);
  void enforceBlendBeforeStackingConsistency();
  KeyedCollection<FileDataCollection> getStacksToBeBlendedBeforeStacking(bool includeAllFiles) const;
  std::int32_t getPreStackBlendCount() const;
  // Under each layer text, the layers found in exactly the same stacks; none after a failure.
  std::optional<KeyedCollection<NameCollection>> getCompatibleLayersToStack() const;

  // ---- Lens values, links and the reference image -------------------------------------------------------
  void resetLensParameters();
  void resetYawPitchRoll();
  void propogateLensParamsToImages(bool a, bool b, bool c, bool d, bool e, bool g, bool t, bool fov);
  // A position outside the list (an empty project) changes nothing.
  void takeLensParamsFromImage(std::int16_t imageIndex);
  void applyProjectLensFOVtoImageLensFOV();
  void removeOrphanedLinks();
  std::int16_t getImageIndexForImageWithSmallestFOV() const;
  bool usesCameraParams() const;
  bool usesCameraRoll() const;
  bool usesCameraYPR() const;
  bool usesCameraXYZ() const;
  bool optimizesCameraParams() const;
  bool isReferenceImageValid() const;
  // The reference image and the colour-correction reference are kept as
  // positions, but they stand for photographs. Made before the image list
  // changes (images removed, reordered, taken back from a list); when it ends
  // each number names the position its photograph has now. When that
  // photograph is no longer in the project the number falls back to what a
  // new project has (no reference image; the colour-correction reference
  // chosen as for a new project). A number that named no image stays as it is.
  class ReferencesFollowPhotographs {
   public:
    explicit ReferencesFollowPhotographs(cPTObject& project);
    ~ReferencesFollowPhotographs();
    ReferencesFollowPhotographs(const ReferencesFollowPhotographs&) = delete;
    ReferencesFollowPhotographs& operator=(const ReferencesFollowPhotographs&) = delete;

   private:
    cPTObject& project_;
    std::shared_ptr<cFileData> reference_, colorReference_;
  };
  // The reference image's record, or none (logged) when referenceImage is invalid.
  std::shared_ptr<cFileData> getReferenceImage() const;
  std::int16_t assignReferenceImage(bool bShowDialogs);

  // ---- Triangles and morph-to-fit -------------------------------------------------------------------------
  void deleteAllTrianglesVisibleInImage(const std::string& visibleImagename, const std::string& otherImageName);
  void deleteTriangleContainingPoint(const std::string& imageName, const std::string& otherImageName,
                                     std::int32_t x, std::int32_t y);
  void swapImagesForTriangleContainingPoint(const std::string& imageName, const std::string& otherImageName,
                                            std::int32_t x, std::int32_t y);
  void removeOrphanedTriangles();
  void addCornerControlPoints(const std::string& image1, const std::string& image2);
  void applyMorphToFitDataToControlPoints(const CPCollection& colControlPoints, const MorphLineCollection& colMorphLines);
  std::int16_t getNumCPsForMorphToFit() const;
  void warnInvalidMorphToFitLines() const;

  // ---- Control-point thinning (cPTObject_thinning.cpp) ----------------------------------------------------
  std::int16_t thinControlPoints(std::int16_t maxNumPerImgPair, bool bShowDialogs);
  std::int16_t thinByGeography(std::int32_t keepCount);
  std::int16_t thinByGeographyAndACPD(std::int32_t keepCount, float threshold);
  void thinImagePairByGeography(std::int16_t img1, std::int16_t img2, std::int32_t keepCount, float dist_threshold);
  CPCollection& thinImagePairCollectionByGeography(CPCollection& cpCol, std::int32_t keepCount, float dist_threshold);
  std::int16_t thinImagePairByOptimizedDistance(std::int16_t imgNum1, std::int16_t imgNum2,
                                                std::int16_t maxNumPerImgPair);
  void thinByStackingGroup(bool bShowDialogs);
  // After an optimization: removes the ordinary control points that cannot be
  // true matches where the images now stand (those between images whose
  // frames cannot overlap, and lone points far beyond all the others); the
  // count removed, 0 when the far points are too many to be false matches.
  std::int32_t removeOutliersOfOptimizedLayout();
  // The images the given control points tie together, directly or through
  // others: groups of 0-based image positions, each group's in order. Two
  // images are tied when at least leastPerPair of the points join them. An
  // image any point names is in a group (one of its own when its points tie
  // it to no other); an image no point names is in none; a point naming an
  // image not in the project ties nothing.
  std::vector<std::vector<std::int32_t>> imagesTiedByControlPoints(const CPCollection& points,
                                                                   std::int32_t leastPerPair = 1) const;
  // Whether fewer of the project's points (a part of them) tie the same
  // images into as many groups as all of them do (leastPerPair as above).
  bool tiesTheSameImages(const CPCollection& fewer, std::int32_t leastPerPair = 1) const;
  static void identifyClosestControlPoint(const CPCollection& aCol, cControlPoint& cp1);
  static void identifyClosestControlPoints(const CPCollection& aCol);
  KeyedCollection<CPCollection> groupControlPointsByImagePair();
  std::vector<std::int32_t> getConnectedStackIDs(const std::string& aFileName) const;
  std::int32_t removeControlPointsWithStackGroups(const std::string& aFileName,
                                                  const std::vector<std::int32_t>& stackIDs);
  void assignTempStackIDs();
  void removeTempStackIDs();

  // ---- Horizon levelling, panorama size, layout project (cPTObject_geometry.cpp) --------------------------
  void numericalTransform(double dYaw, double dPitch, double dRoll);
  void getExtremeYawAndRoll(float& leftMostYaw, float& leftMostRoll, float& rightMostYaw, float& rightMostRoll) const;
  float getExtremePitch(float& maxPitch, float& minPitch) const;
  std::int32_t levelHorizon(float& pitchChange) const;
  float equalizeParams(std::int16_t index);
  bool takeYPRAndControlPoints(const cPTObject& anotherPT);
  bool determinePanoDimensions(float& panoFOV, float& panoFOVUnadjusted, float& panoVFOVUnadjusted,
                               std::int32_t& fullWidth, std::int32_t& fullHeight) const;
  std::int16_t getImageClosestToPanoPosition(float yaw, float pitch) const;
  std::shared_ptr<cPTObject> getComponentMosaicProject() const;

  // Scripts, the optimizer's results and the project file.
#include "desk/project/cPTObject_files.inc"

 protected:
  std::int16_t m_morph_to_fit_errors_encountered = 0;
  std::shared_ptr<cProjectMetadata> m_projectMetadata;
  std::shared_ptr<cPhotometricOptions> m_photometricOptions;
};

// The project's side of the settings file's section LastUsed: its lens type,
// lens values, projection, file format, interpolator, crop factor and
// post-processing command line.
class cProjectLastUsed : public ILastUsedProject {
 public:
  explicit cProjectLastUsed(std::shared_ptr<cPTObject> project) : project_(std::move(project)) {}
  double lastUsedValue(LastUsedValue which) const override;
  void setLastUsedValue(LastUsedValue which, double value) override;
  // A command from a project file that nobody confirmed never becomes the
  // settings' command: the settings keep their own.
  std::string postProcessCmdLine() const override;
  void setPostProcessCmdLine(const std::string& commandLine) override {
    project_->postProcessCmdLine = commandLine;
    project_->postProcessCmdLineFromFile = false;
  }

 private:
  std::shared_ptr<cPTObject> project_;
};

// Makes `project` the program's project (app().project) and the source of the
// settings file's LastUsed values.
void installProject(std::shared_ptr<cPTObject> project);

}  // namespace corv::desk
