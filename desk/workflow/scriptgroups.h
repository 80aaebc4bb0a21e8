// Stitching with several processes: one script per process, and the numbered
// work folders they run in. Writing and starting the batch file.
#pragma once

#include <string>
#include <vector>

namespace corv::desk {

// The script's images dealt to `groupCount` scripts in turn (image k to group
// k mod G as its image k div G); lines that refer to an image follow it with
// the number changed, control-point lines are dropped, every other line goes
// into every script. The count is lowered to the number of images when that is
// smaller (never below 1).
std::vector<std::string> splitScriptIntoGroups(const std::string& script, int& groupCount);

// temporaryDirectory + "/" + temporarySubDirectoryBasename + n as "00" + "/".
std::string numberedTempSubfolder(int n);
// Creates work folders 1 to count where missing; errors are ignored.
void createNumberedTempSubfolders(int count);

// Every line followed by CR LF, written whole; false (reported) on failure.
bool writeLinesToFile(const std::vector<std::string>& lines, const std::string& path);

// The command line that runs a batch file: the interpreter and the batch
// file's path, each quoted where needed, so a path with blanks stays one
// argument. The working folder is the batch file's folder.
std::string batchFileCommandLine(const std::string& batchPath);
// The interpreter every batch file runs in: corvcmd in the program folder.
std::string batchInterpreterPath();

}  // namespace corv::desk
