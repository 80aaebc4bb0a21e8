// The name of every source image at each processing stage of the final
// panorama: one row per image (keyed by its project name, any letter case),
// one text per stage. The batch scripter reads every command line, check and
// clean-up list from it: the files a stage produces are the distinct texts of
// its column, and the inputs of a file are the texts one stage earlier in the
// rows that carry it.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace corv::desk {

// Stage codes (there is no 6).
namespace stage {
inline constexpr int ProjectInput = 1;
inline constexpr int StitcherInput = 2;
inline constexpr int StitcherOutput = 3;
inline constexpr int PrestackBlenderOutput = 4;
inline constexpr int StackerOutput = 5;
inline constexpr int BlenderOutput = 7;
inline constexpr int CropperOutput = 8;
inline constexpr int RenamerOutput = 9;
}  // namespace stage

class cFileNameMapper {
 public:
  // True when a row was added; an existing key is logged and gives false.
  bool addImage(const std::string& inputName);
  // Adds the row when missing, then sets its text for the stage (a code that
  // is not a stage changes nothing).
  void setFileName(const std::string& inputName, const std::string& fileName, int stageCode);
  // The row's text for the stage; "" without such a row.
  std::string getFileName(const std::string& inputName, int stageCode) const;
  std::string getInputFileName(const std::string& inputName, int stageCode) const;
  // The non-empty texts of the stage in row order (each once with distinct).
  std::vector<std::string> getAllImagesForType(int stageCode, bool distinct) const;
  std::vector<std::string> getAllInputImagesForType(int stageCode, bool distinct) const;
  // The input-stage texts of the rows whose text at the stage is fileName.
  std::vector<std::string> getInputFilesForFilename(const std::string& fileName, int stageCode, bool distinct) const;
  // Distinct texts of stage 3, then 4, 5, 7, 8 and 9, one list after the other.
  std::vector<std::string> getAllFilesToBeCreated() const;
  // One distinct input and one distinct output.
  bool isOneToOneTransform(int stageCode) const;
  // The number of rows whose text at the stage differs from its input stage's.
  int isProcessingPerformed(int stageCode) const;
  // The whole map as text (rows, then their stages, CR LF and tabs).
  std::string toString() const;

  std::size_t rowCount() const { return rows_.size(); }

  // The input stage of a stage; 0 (with a message) for a code that is not a stage.
  static int getInputType(int stageCode);
  static bool isStage(int stageCode);
  static std::string fType2Str(int stageCode);

 private:
  struct Row {
    std::string key;
    std::array<std::string, 10> names;  // indexed by stage code
  };
  Row* findRow(const std::string& inputName);
  const Row* findRow(const std::string& inputName) const;
  int countTransformedImages(int stageCode, int inputCode) const;

  std::vector<Row> rows_;
};

}  // namespace corv::desk
