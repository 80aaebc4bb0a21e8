// The files a stitch writes, and the checks made before it writes any.
//
// Every output the user asked for (TIFF layers, the single TIFF or JPEG, PSD
// and PSB) is written under a temporary name beside its final name and put in
// place only when the whole run has succeeded (commitOutputFiles), so an
// interrupt, a full disk or a fatal error leaves the old outputs as they were
// and no partial file behind. The working files of a run (the layers of a
// layered PSD) are removed the same way when the run ends early.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/records.h"

namespace corv::engine {

enum class FileRole {
  kOutput,  // a file the user asked for: a new version beside it, put in place when closed
  kLayer,   // one of several such files (TIFF layers): put in place by commitOutputFiles
  kWork,    // a working file of this run (newWorkFile): written in place
};

// Opens path for writing and returns a descriptor (-1 with errno set on
// failure). The descriptor stays owned here: writers that need a stdio stream
// take a duplicate, and end with closeWrittenFile.
int openFileForWriting(const std::string& path, FileRole role);
// Flushes an output to disk and closes the descriptor; an output (kOutput) is
// then put in its place. False with errno set.
bool closeWrittenFile(const std::string& path, int fd);
// Gives up a file opened here: an output's new version is removed, the old
// file stays as it was.
void abandonWrittenFile(const std::string& path, int fd);
// An output (kOutput) opened for writing through a stdio stream on a
// duplicate of its descriptor fd; nullptr with errno set (and nothing left
// behind) when it cannot be.
std::FILE* openOutputStream(const std::string& path, int& fd);
// Flushes and closes the stream, then closeWrittenFile(path, fd): 0, or the
// errno of the first failure.
int closeOutputStream(std::FILE* file, const std::string& path, int fd);
// Puts every finished layer in its place, all at once after the last one is
// written; the run ends with the output-error code when one cannot be.
void commitOutputFiles();

// A new empty file in the temporary folder (tempFileName); the run ends with
// the output-error code, naming the folder, when none can be created there.
std::string newTemporaryFile(const std::string& outputName, const std::string& extension);
// The same, as a working file that is removed if the run ends early;
// removeWorkFile deletes it when it has served.
std::string newWorkFile(const std::string& outputName, const std::string& extension);
void removeWorkFile(const std::string& path);

// The files a stitch of this project writes: one TIFF per image for TIFF_m,
// else the output name.
std::vector<std::string> outputFileNames(const Project& project);

// Before anything is written (and before the optimizers rewrite the script):
// a stitch needs a panorama of positive width, height and field of view and at
// least one image (input-error code otherwise), and none of its outputs may be
// one of its inputs (output-error code). Values that cannot make a picture (a
// field of view that the panorama's or an image's projection cannot scale,
// such as a rectilinear one of 180 degrees or more; an image without a field
// of view; a crop box that leaves nothing) are script errors naming their line
// and field.
void checkStitchRequest(const Project& project);

struct ProjectionContext;

// How these checks name an image of the script: "image 3 (name.tif)".
std::string scriptImageName(const ImageParams& image, std::size_t index);
// What a projection can show instead of a field of view it cannot scale, for
// a panorama or an image ("kind") in it: "a Rectilinear image can show less
// than 180".
std::string fieldOfViewLimit(const ProjectionContext& context, double fov, int projection, const std::string& kind);

// Before a photometric optimization that does not stitch: it compares the
// photographs where they meet in the panorama, so the panorama's and the
// images' fields of view must be ones their projections can scale, as for a
// stitch (script error otherwise).
void checkPhotometricRequest(const Project& project);

// Before a geometric optimization that does neither of the above: it works on
// a sphere of its own (a rectilinear panorama of 180 degrees or more is
// optimized wrapped, with a warning), but every image's field of view, as the
// script starts it, must be one its lens can scale, as for a stitch (script
// error otherwise): a rectilinear lens of 180 degrees or more has no picture
// to fit.
void checkGeometricRequest(const Project& project);

// After the header pass, before the canvas or any row is allocated: refuses a
// panorama larger than its file format holds or than 1,000,000 pixels on a side
// (input-error code), whose rows do not fit in memory with the run's threads
// (out-of-memory code), or whose working canvas or uncompressed output cannot
// fit on its disk (output-error code).
void checkOutputFits(const Project& project, std::int32_t largestBytesPerSample);

// The most pixels per side the output format holds (0: no limit of its own).
std::int64_t formatSideLimit(std::int32_t format);

}  // namespace corv::engine
