// Outputs beside the photographs, claimed by the run that makes them.
//
// A processing run writes its panorama and every layer, stage and blend file
// under one output name (the project's name and a number, or a name the user
// chose). Before anything is written under the name the run claims it: a
// claim file beside the outputs, "<name without extension>.claim", created
// exclusively and locked for as long as the run goes on; its first line says
// which process holds it. A second run of the same project at the same time
// therefore takes the next number (the claim file is a file under the number,
// as the outputs are), and a run whose chosen name another run holds is
// refused. The lock goes with the processes that hold it (this program, and
// the batch file and the stage programs it starts for the run): a claim file
// left by a run that was killed is taken over by the next run that claims a
// name in its folder. The claim file names the files the run makes and keeps
// for a bug report (recordRun), the files of each of its stages
// (recordStages), the token of its part names, and what it proves it made and
// set aside (platform/runrecords.h): no stage writes under a name the user
// sees; each writes under a part name that carries the token, and the check
// after the stage records the file before it puts it under its name. Whoever
// takes the claim over moves only what the killed run provably left (files
// still as recorded, and its part files) into the kept runs (failedruns.h)
// and puts back only the earlier outputs it recorded setting aside, where
// their names are free, saying so in one line; anything else at its names (a
// file that matches no record, a link, a folder, a ".previous" it never set
// aside) stays where it is, is named in that line and holds its name. Once
// its last stage has put the panorama under its final name, the batch file
// adds a line saying so to the claim file (kRunMadeMark): a run killed after
// that made what stands under its names, which stays where it is; only its
// leftovers are kept. A file under a claim's name that is not a claim of this
// program's (a folder, a pipe, a file of the user's) is never taken over nor
// opened.
//
//   OutputClaim::Outcome outcome;
//   auto claim = OutputClaim::take("/photos/trip0002", outcome, error);
//   claim->recordRun(outputs, logPath, runFiles);
//   ...the run...
//   claim.reset();  // the claim file goes
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runrecords.h"

namespace corv::desk {

// The claim file of an output name: its folder and file name without the
// extension, followed by ".claim".
std::string outputClaimPath(const std::string& outputName);

class OutputClaim {
 public:
  enum class Outcome {
    Claimed,      // this program holds the name now
    Taken,        // a run going on holds it
    Occupied,     // something else stands under the claim file's name: a folder,
                  // a pipe, a link, a file this program did not write
                  // (claimObstacle says what); it is left as it is
    NotPossible   // no file can be made beside the outputs (error says why)
  };

  // Claims the output name; nothing unless the outcome is Claimed. The claims
  // that runs which have gone left in its folder are cleared first.
  static std::unique_ptr<OutputClaim> take(const std::string& outputName, Outcome& outcome, int& error);

  // Releases the claim: the claim file goes.
  ~OutputClaim();
  OutputClaim(const OutputClaim&) = delete;
  OutputClaim& operator=(const OutputClaim&) = delete;

  const std::string& path() const { return path_; }
  // The descriptor that holds the lock: a program that inherits it holds the
  // claim as long as it runs.
  int fd() const { return fd_; }

  // Writes into the claim file what the run makes beside the photographs
  // (outputs, under the claimed name), its log file and the files it keeps for
  // a bug report. False when it could not be written.
  bool recordRun(const std::vector<std::string>& outputs, const std::string& logPath,
                 const std::vector<std::string>& runFiles);
  // Adds to the claim file the files each stage of the run makes, stage after
  // stage (for whoever reads it; what the run made is proven by the "made:"
  // lines the check after each stage adds, corvprobe --claim). False when it
  // could not be written.
  bool recordStages(const std::vector<std::vector<std::string>>& stages);

  // The token of the run's part names: every stage writes its outputs under
  // platform::partNameOf(name, partToken()), and the check after the stage
  // records each one before it puts it under its name (corvprobe --claim).
  const std::string& partToken() const { return partToken_; }
  // Makes the run's part folder beside the outputs (once; it goes with the
  // claim when it is empty by then): its path, or empty when it could not be
  // made.
  std::string makePartFolder();

  // Records an earlier output about to be moved aside to aside (its identity
  // as it is now, before the rename): only a file so recorded is ever put
  // back. False when it could not be recorded (the file must then stay).
  bool recordSetAside(const platform::FileIdentity& identity, const std::string& aside);

 private:
  OutputClaim(std::string path, int fd, std::string partToken)
      : path_(std::move(path)), fd_(fd), partToken_(std::move(partToken)) {}
  std::string path_;
  int fd_ = -1;
  std::string partToken_;
  std::string partFolder_;
  std::string asides_;  // the set-aside records, kept when the claim's text is written anew
};

// True while a run going on (of this program or another) holds the output
// name; false when nobody does, also when a killed run left its claim file.
bool outputNameClaimed(const std::string& outputName);

// Clears the claim on the output name when a run that has gone left it: what
// that run left is kept and the claim file goes. True when there was one.
bool clearClaimLeftOn(const std::string& outputName);

// Clears every claim a run that has gone left in folder.
void clearClaimsLeftIn(const std::string& folder);

// What stands where the claim file of the output name goes, when it is not a
// claim file of this program's (a folder, a pipe, a link, a file of the
// user's), as a message that names it and the output name; empty otherwise.
std::string claimObstacle(const std::string& outputName);

// The claim of the processing batch file built last (getStitcherBatchScript):
// whoever runs that batch file takes it over and holds it until the run has
// ended; a batch file that is not run by this program releases it (reset).
std::shared_ptr<OutputClaim>& lastBatchOutputClaim();

}  // namespace corv::desk
