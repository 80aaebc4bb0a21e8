// What stands at the names of a processing run beside the photographs, judged
// by the records of the run's claim file (platform/runrecords.h), never by a
// name pattern or a modification time. Every door by which the program moves,
// puts back or deletes such a file on its own (the take-over of a killed
// run's claim, a stop, a cancel, a failed stage, the batch queue's interrupted
// entry) asks this one judge:
//
//   const JudgedRunFiles judged = judgeRunFiles(runRecordsAt(claimPath), outputs);
//   ...judged.made and judged.parts are the run's; judged.notMade stays and is named...
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/runrecords.h"

namespace corv::desk {

struct JudgedRunFiles {
  // Files at the run's names that are still the files it recorded.
  std::vector<std::string> made;
  // Its part files: every file in its part folders (platform::partNameOf),
  // the output of a stage that was never put under its name, whole or not.
  std::vector<std::string> parts;
  std::vector<std::string> partFolders;
  // Everything else at the run's names (a file that matches no record, a
  // link, a folder), and a ".previous" name the run did not set aside: not
  // the run's. It stays as it is, and its name counts as taken.
  std::vector<std::string> notMade;
  // Earlier outputs the run set aside and recorded, still as recorded:
  // (where it lies, the output it is the earlier version of).
  std::vector<std::pair<std::string, std::string>> setAside;
};

// The records of the claim file at claimPath (empty when it cannot be read).
platform::RunRecords runRecordsAt(const std::string& claimPath);

// Judges what stands at outputs (the run's names), at their ".previous"
// names and in the run's part folders beside them.
JudgedRunFiles judgeRunFiles(const platform::RunRecords& records, const std::vector<std::string>& outputs);

// Removes the run's part folders where they are empty (their files moved).
void removePartFolders(const JudgedRunFiles& judged);

// Puts every earlier output the run set aside back under its name where that
// name is free (never over anything); the number put back. An earlier output
// whose name is taken stays where it lies.
int putBackSetAside(const JudgedRunFiles& judged);

// "the run did not make <file>, which stays where it is" or "the run did not
// make these files at its names: <a>, <b>; they stay where they are"; empty
// for none.
std::string notMadeText(std::vector<std::string> notMade);

}  // namespace corv::desk
