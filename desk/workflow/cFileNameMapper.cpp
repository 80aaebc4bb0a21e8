/*
 * Keeps a table of file names per image and answers questions about it by scanning the rows in the
 * order they were added. Rows are written through addImage and setFileName; the queries read one
 * stage's column or pair it with the column that getInputType gives as its source. A stage code
 * doubles as the index into a row's ten names, so it has to pass isStage or give a non-zero
 * getInputType before it is used that way. An empty text counts as no file when a column is
 * listed.
 */
#include "desk/workflow/cFileNameMapper.h"

#include <algorithm>

#include "desk/services/deskapp.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/textutil.h"

namespace corv::desk {

namespace {

constexpr int kStages[] = {1, 2, 3, 4, 5, 7, 8, 9};

void addDistinct(std::vector<std::string>& list, const std::string& text, bool distinct) {
  if (distinct && std::find(list.begin(), list.end(), text) != list.end()) return;
  list.push_back(text);
}

}  // namespace

bool cFileNameMapper::isStage(int code) {
  return std::find(std::begin(kStages), std::end(kStages), code) != std::end(kStages);
}

// Steps back one stage along the chain and crosses the gap at 6: 8 gives 7, and 7 gives 5. Code 1
// has no earlier stage, so it too ends in the message and 0. Callers rely on 0 not being a stage.
int cFileNameMapper::getInputType(int code) {
  switch (code) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 5: return 4;
    case 7: return 5;
    case 8: return 7;
    case 9: return 8;
    default: break;
  }
  guardedMsgBox("getInputType Error.  Unknown filename type: " + std::to_string(code), 0, "");
  return 0;
}

std::string cFileNameMapper::fType2Str(int code) {
  switch (code) {
    case 1: return "project_input";
    case 2: return "stitcher_input";
    case 3: return "stitcher_output";
    case 4: return "prestack_blender_output";
    case 5: return "stacker_output";
    case 7: return "blender_output";
    case 8: return "cropper_output";
    case 9: return "renamer_output";
    default: break;
  }
  debugOutput("Error in fType2Str...unknown filetype: " + std::to_string(code));
  return "";
}

cFileNameMapper::Row* cFileNameMapper::findRow(const std::string& inputName) {
  for (Row& r : rows_)
    if (equalsNoCase(r.key, inputName)) return &r;
  return nullptr;
}

const cFileNameMapper::Row* cFileNameMapper::findRow(const std::string& inputName) const {
  for (const Row& r : rows_)
    if (equalsNoCase(r.key, inputName)) return &r;
  return nullptr;
}

bool cFileNameMapper::addImage(const std::string& inputName) {
  if (findRow(inputName)) {
    debugOutput("Error: inputName already exists: " + inputName);
    return false;
  }
  Row row;
  row.key = inputName;
  row.names[stage::ProjectInput] = inputName;
  rows_.push_back(std::move(row));
  return true;
}

void cFileNameMapper::setFileName(const std::string& inputName, const std::string& fileName, int code) {
  Row* row = findRow(inputName);
  if (!row) {
    addImage(inputName);
    // findRow has just missed, so addImage cannot refuse the name and the new row is the last one.
    // The row stays even when the code below turns out not to be a stage.
    row = &rows_.back();
  }
  if (isStage(code)) row->names[static_cast<std::size_t>(code)] = fileName;
}

std::string cFileNameMapper::getFileName(const std::string& inputName, int code) const {
  const Row* row = findRow(inputName);
  if (!row || !isStage(code)) return "";
  return row->names[static_cast<std::size_t>(code)];
}

std::string cFileNameMapper::getInputFileName(const std::string& inputName, int code) const {
  return getFileName(inputName, getInputType(code));
}

std::vector<std::string> cFileNameMapper::getAllImagesForType(int code, bool distinct) const {
  std::vector<std::string> out;
  if (!isStage(code)) return out;
  for (const Row& r : rows_) {
    const std::string& text = r.names[static_cast<std::size_t>(code)];
    if (!text.empty()) addDistinct(out, text, distinct);
  }
  return out;
}

std::vector<std::string> cFileNameMapper::getAllInputImagesForType(int code, bool distinct) const {
  return getAllImagesForType(getInputType(code), distinct);
}

std::vector<std::string> cFileNameMapper::getInputFilesForFilename(const std::string& fileName, int code,
                                                                   bool distinct) const {
  std::vector<std::string> out;
  const int input = getInputType(code);
  // Passing this test also proves that code lies in the table, since only 2 to 5 and 7 to 9 have
  // an input. Unlike getAllImagesForType, the loop keeps empty input texts.
  if (input == 0) return out;
  for (const Row& r : rows_)
    if (r.names[static_cast<std::size_t>(code)] == fileName) addDistinct(out, r.names[static_cast<std::size_t>(input)], distinct);
  return out;
}

std::vector<std::string> cFileNameMapper::getAllFilesToBeCreated() const {
  std::vector<std::string> out;
  // Names are distinct within a stage only: one that stands in both stage 3 and stage 4 is listed
  // twice.
  for (int code : {3, 4, 5, 7, 8, 9}) {
    const auto names = getAllImagesForType(code, true);
    out.insert(out.end(), names.begin(), names.end());
  }
  return out;
}

bool cFileNameMapper::isOneToOneTransform(int code) const {
  // Counts distinct names, not rows. Three rows sharing one input and one output give true; three
  // inputs merged into one output give false.
  return getAllInputImagesForType(code, true).size() == 1 && getAllImagesForType(code, true).size() == 1;
}

// Both codes must be checked by the caller. A row with an input name but an empty output text
// counts as different.
int cFileNameMapper::countTransformedImages(int code, int input) const {
  int count = 0;
  for (const Row& r : rows_)
    if (r.names[static_cast<std::size_t>(code)] != r.names[static_cast<std::size_t>(input)]) ++count;
  return count;
}

int cFileNameMapper::isProcessingPerformed(int code) const {
  const int input = getInputType(code);
  if (input == 0) return 0;
  return countTransformedImages(code, input);
}

std::string cFileNameMapper::toString() const {
  std::string out;
  for (const Row& r : rows_) {
    out += "project_input: " + r.names[1];
    for (int code : kStages) {
      if (code == 1) continue;
      out += "\r\n\t" + fType2Str(code) + ": " + r.names[static_cast<std::size_t>(code)];
    }
    out += "\r\n\r\n";
  }
  return out;
}

}  // namespace corv::desk
