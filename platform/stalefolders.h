// Private folders that programs which have ended left in the temporary folder.
//
// A program that makes a private work folder names it by its stem, its process
// id, "_" and six letters or digits (mkdtemp): "qrvdesk_4711_Ab3xYz", and
// marks it as its own at once (markFolder). Ended by a signal it cannot catch
// (SIGKILL, the out-of-memory killer), it leaves the folder behind; the next
// run of the program clears it once nothing uses it any more. A folder of the
// same name without the program's mark is not the program's (the user made
// it) and is never cleared.
//
//   for (const EndedFolder& f : foldersOfEndedProcesses(platform::tempFolder(), "qrvdesk_"))
//     removeFolderTree(f.path);
#pragma once

#include <string>
#include <vector>

namespace corv::platform {

struct EndedFolder {
  std::string path;
  int pid = 0;  // the process whose folder it was
};

// The name of the mark file inside a program's private folder.
inline constexpr const char* kFolderMarkName = ".corv-folder-mark";

// The text of the mark of a folder that process pid of the program named by
// stem made: "<stem> <pid> <start time>\n", the start time as /proc shows it
// (clock ticks after boot; 0 when unknown).
std::string folderMarkText(const std::string& stem, int pid, long long startTicks);
// When process pid started, in clock ticks after boot (/proc/<pid>/stat); 0
// when it cannot be read.
long long processStartTicks(int pid);

// Writes this process's mark into a private folder it has just made (created
// exclusively, never through a link). False when it could not be written: the
// folder then stays unmarked, and a later run never clears it.
bool markFolder(const std::string& folder, const std::string& stem);

// The folders in parent named stem + a process id + "_" + six letters or
// digits that are proven to be left by a process that has ended: a folder
// (not a link) of this user's own that no one else may enter, that holds the
// program's mark naming that process (a regular file, not a link) with a
// start time of this boot before the mark was written, and the times the
// mark was written with (a mark copied or restored from a backup is not the
// program's), whose
// process is gone (no process of that id runs), and that no running process
// of the user's works in or holds a file open in (a batch file its program
// started may still be going on). This process's own folders are never among
// them. unproven, when given, gets every other name of that pattern whose
// process has ended (a folder without a proper mark, a link, a file): not the
// program's, so it stays.
std::vector<EndedFolder> foldersOfEndedProcesses(const std::string& parent, const std::string& stem,
                                                 std::vector<std::string>* unproven = nullptr);

// The name of the folder of process pid: stem + pid + "_" (mkdtemp's six
// characters follow).
std::string processFolderStem(const std::string& stem, int pid);

// The running processes of the user's, other than this one, that hold the
// file open (the programs a run started and that went on after their parent
// was killed hold the claim file of its output name).
std::vector<int> processesHoldingFile(const std::string& path);

// Removes the folder and everything in it (a link inside is removed, never
// followed), the program's mark (kFolderMarkName) last and only once all else
// has gone, so that a removal cut short leaves a folder that is still marked.
// True when it is gone.
bool removeFolderTree(const std::string& folder);

}  // namespace corv::platform
