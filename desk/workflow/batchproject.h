// What the processing batch file needs of a project: its images with their
// stack data, the processing flags and the few project operations the batch
// scripter calls. The project object implements it; tests use BatchProjectData.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace corv::desk {

struct BatchImage {
  std::string name;  // full path
  int stackID = 0;
  int stackLayer = 0;
  bool blendBeforeStacking = false;
  bool useWhenStitching = true;
};

class IBatchProject {
 public:
  virtual ~IBatchProject() = default;

  // The images in project order.
  virtual const std::vector<BatchImage>& images() const = 0;
  virtual int stackerProgramMode() const = 0;  // 0 none, 1 defined groups, 2 by position
  virtual bool preProcess() const = 0;         // bPreProcess
  virtual bool postProcess() const = 0;        // bPostProcess
  virtual bool runBlenderOnOutput() const = 0;
  virtual std::string postProcessCmdLine() const = 0;
  virtual int fullWidth() const = 0;
  virtual int fullHeight() const = 0;
  virtual std::string currentProjectName() const = 0;

  virtual void assignStackGroupsByPosition() = 0;
  virtual void enforceBlendBeforeStackingConsistency() = 0;
  virtual void generateNewNameIfUntitled() = 0;
  virtual bool needsUserDefinedProjectionScript() const = 0;
  // Writes the user-defined projection file and gives its path.
  virtual std::string writeUserDefinedProjectionScript() = 0;

  // temporary folder + "/" + name without folder and extension + "_" + id + "_"
  // + nnnn + "_qrvtemp" + extension: the first that neither exists nor was
  // handed out before by this project.
  virtual std::string getTemporaryFileName(const std::string& inputName, const std::string& id,
                                           const std::string& extension);
  // folder (the temporary folder when empty) + "/qrv_" + yyyymmdd_hhnnss + "_"
  // + tag + "_" + output name without folder + "." + extension (not tested).
  virtual std::string getUniqueTemporaryName(const std::string& folder, const std::string& tag,
                                             const std::string& outputName, const std::string& extension);

  // ---- Derived from images() ----
  const BatchImage* imageNamed(const std::string& name) const;  // any letter case
  int getPreStackBlendCount() const;
  int getCountOfImagesToStitchInStackGroup(int stackID) const;
  // For every layer used by blend-before-stacking images of stacks, the layers
  // (itself included, in first-appearance order) whose images lie in exactly
  // the same set of stacks.
  std::map<int, std::vector<int>> getCompatibleLayersToStack() const;

 private:
  std::set<std::string> handedOut_;
};

// A project held as plain values.
class BatchProjectData : public IBatchProject {
 public:
  std::vector<BatchImage> imageList;
  int stackerMode = 0;
  bool bPreProcess = false;
  bool bPostProcess = false;
  bool blenderOnOutput = false;
  std::string postProcessCommand;
  int width = 0;
  int height = 0;
  std::string projectName = "Untitled Project.cvn";
  std::string generatedName;  // taken by generateNewNameIfUntitled when not empty
  bool userDefinedProjection = false;
  std::string projectionFile;  // path "written" by writeUserDefinedProjectionScript

  const std::vector<BatchImage>& images() const override { return imageList; }
  int stackerProgramMode() const override { return stackerMode; }
  bool preProcess() const override { return bPreProcess; }
  bool postProcess() const override { return bPostProcess; }
  bool runBlenderOnOutput() const override { return blenderOnOutput; }
  std::string postProcessCmdLine() const override { return postProcessCommand; }
  int fullWidth() const override { return width; }
  int fullHeight() const override { return height; }
  std::string currentProjectName() const override { return projectName; }
  void assignStackGroupsByPosition() override {}
  void enforceBlendBeforeStackingConsistency() override;
  void generateNewNameIfUntitled() override {
    if (projectName == "Untitled Project.cvn" && !generatedName.empty()) projectName = generatedName;
  }
  bool needsUserDefinedProjectionScript() const override { return userDefinedProjection; }
  std::string writeUserDefinedProjectionScript() override { return projectionFile; }
};

// ---- Reading a stitcher script ----

// The names in the n"..." field of every o line, in script order.
std::vector<std::string> getImagesInScript(const std::string& script);
// The format code of the first p line's n value (-1 when there is none).
int getOutputFileFormatFromScript(const std::string& script);
// True when the first p line has a k, b or d value.
bool isColorCorrection(const std::string& script);
// Every occurrence of find[i] replaced by replacement[i], any letter case.
std::string replaceImagesInScript(const std::string& script, const std::vector<std::string>& find,
                                  const std::vector<std::string>& replacement);
// The output name for process 0, else output name + "_proc" + p.
std::string getPanoToolsOutputBaseName(const std::string& outputName, int process);
// Image k stitched by process k mod N as its image k div N.
std::map<std::string, std::string> getPanoToolsOutputFilenames(const std::string& outputName,
                                                               const std::vector<std::string>& images,
                                                               bool multipleTiff, int processCount);
// The extension of an output format without the dot ("" for 11, 12, 14).
std::string panoFileFormatsExtensionsForIndex(int format);

}  // namespace corv::desk
