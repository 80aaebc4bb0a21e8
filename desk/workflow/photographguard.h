// What a run may write over. A run's inputs, the project's photographs and
// the project file, are inputs only: no run writes, moves or deletes one.
// This is the one guard every run passes (Create, the batch queue, Auto-Create
// and "/stitch", Write Project Execution Script, and the names they number
// themselves) before anything is asked or touched: an output name is refused
// when the run would write one of its inputs under it, named by any spelling
// of its path. That is the name as given, the name as the run completes it
// with its format's extension, and every file the stages derive from it: the
// stitched layers, layer blends, stacks, the blend and the cropped and
// renamed results.
//
// Beyond its inputs a run writes only to names that are free, or that hold a
// file the user gave up by name (an answer of Yes), or, for the batch queue,
// its own earlier outputs while they are as its record says it wrote them,
// which it sets aside until the new ones exist.
#pragma once

#include <string>
#include <vector>

namespace corv::desk {

class cPTObject;

// The output name as a run writes it: the multiple-TIFF formats name their
// files themselves, so such a name loses its extension; every other format's
// file gets its extension when the name has none.
std::string completedOutputName(const std::string& name, int outputFileFormat);

// What a run of a script writes under an output name.
struct RunOutputNames {
  std::string name;                 // the output name as the run completes it
  std::vector<std::string> files;   // every file its stages make, each once, stage after stage
  std::vector<std::string> finals;  // those its last stage leaves: the panorama, or its layers
};

// With an empty script the project's own stitcher script is taken (the
// completed name alone, and no files, when none can be made). processes: the
// number of stitching processes, which the outside stitchers' layers are
// named by.
RunOutputNames runOutputNames(cPTObject& project, const std::string& outputName, const std::string& script = {},
                              int processes = 1);

// "" when no file of a run of the script under the output name is one of the
// project's photographs or the project file; otherwise the message that
// refuses the name, naming the input.
std::string photographOutputRefusal(cPTObject& project, const std::string& outputName,
                                    const std::string& script = {}, int processes = 1);
// The same, for the names a run writes, as runOutputNames gave them.
std::string photographOutputRefusal(const cPTObject& project, const std::string& outputName,
                                    const RunOutputNames& run);

// The same, with the message shown (a message box, or the console and the
// debug log without anyone at the screen): true when the name is refused.
bool refusePhotographAsOutput(cPTObject& project, const std::string& outputName, const std::string& script = {},
                              int processes = 1);

// "" when the project may be saved under the name; otherwise the message that
// refuses it: the name is one of the project's photographs.
std::string projectNameRefusal(const cPTObject& project, const std::string& name);

// "" when a mask file may be saved under the name; otherwise the message that
// refuses it: the name is one of the project's photographs or the project file.
std::string maskFileNameRefusal(const cPTObject& project, const std::string& name);

// The first of the files that is there already (any kind of file, a link
// that leads nowhere too); "" when every name is free.
std::string firstExistingFile(const std::vector<std::string>& files);

// True when a folder stands at the path (not through a symbolic link).
bool isFolderAt(const std::string& path);

// Why a run under the output name does not go on: file, a name it would write,
// is there already and was not given up. kept: the user answered No for it;
// otherwise nobody was asked (an unattended run). A folder is named as one:
// nobody is asked about it.
std::string outputInUseMessage(const std::string& outputName, const std::string& file, bool kept);

// "" when no folder stands at a name a run of the project's script under the
// output name would write or rename its results to (the output name itself,
// its layers, blends, stacks and the cropped and final files); otherwise the
// message (outputInUseMessage) that names the first such folder. For the
// output name dialog, which says so before it asks about any file.
std::string folderAtOutputNamesMessage(cPTObject& project, const std::string& outputName);

// The name the output name dialog suggests: the project's name with the
// format's extension, or, when the run would write one of its inputs under
// that, the project's name with the first free number the guard accepts (as
// the unattended runs number theirs).
std::string suggestedOutputName(cPTObject& project);

}  // namespace corv::desk
