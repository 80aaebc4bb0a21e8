// The user's photographs are inputs only: no run writes, moves or deletes one.
// This is the one guard every run passes (Create, the batch queue, Auto-Create
// and "/stitch", and the names they number themselves) before anything is
// asked or touched: an output name is refused when the run would write one of
// the project's photographs under it, named by any spelling of its path. That
// is the name itself, as the run completes it with its format's extension, and
// every file the stages derive from it: the stitched layers, layer blends,
// stacks, the blend and the cropped and renamed results.
#pragma once

#include <string>
#include <vector>

namespace corv::desk {

class cPTObject;

// The output name as a run writes it: the multiple-TIFF formats name their
// files themselves, so such a name loses its extension; every other format's
// file gets its extension when the name has none.
std::string completedOutputName(const std::string& name, int outputFileFormat);

// "" when no file of a run of the script under the output name is one of the
// project's photographs; otherwise the message that refuses the name, naming
// the photograph. With an empty script the project's own stitcher script is
// taken (the completed name alone when none can be made). processes: the
// number of stitching processes, which the outside stitchers' layers are
// named by.
std::string photographOutputRefusal(cPTObject& project, const std::string& outputName,
                                    const std::string& script = {}, int processes = 1);

// The same, with the message shown (a message box, or the console and the
// debug log without anyone at the screen): true when the name is refused.
bool refusePhotographAsOutput(cPTObject& project, const std::string& outputName, const std::string& script = {},
                              int processes = 1);

}  // namespace corv::desk
