// Input files: their kinds, measurement, the output region, the image list with
// its auto-bracketed copies, and reading an entry onto the region canvas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fusion/fusion.h"

namespace corv::fusion {

// What a file's name says it holds, told by the last suffix of its file name
// in any letter case (a folder's name never counts): ".jpg" and ".jpeg" name
// a JPEG, ".tif" and ".tiff" a TIFF, anything else (no suffix too) neither.
enum class NamedFormat { other, jpeg, tiff };
NamedFormat formatByName(const std::string& path);
bool namesJpeg(const std::string& path);  // formatByName gives jpeg

enum InputKind { kKindRaw, kKindJpeg, kKindTiff };
// RAW when the name names neither a JPEG nor a TIFF; otherwise by the first
// bytes (fatal for other files).
InputKind inputKind(const std::string& path);

// One picture among the inputs, measured: a file, or one page of a TIFF file
// of several pages (page from 0; -1 for a file of one picture).
struct InputPicture {
  std::string path;
  int page = -1;
  ImageInfo info;
};

// The pictures of the input files in command-line order, each file measured
// in turn. Every page of a TIFF file of several pages is a picture of its own,
// fused as the same pages given as files of their own would be.
std::vector<InputPicture> measureInputs(const Settings& s, const std::vector<std::string>& inputs);

// Forms the region and the preview scale; returns the largest bits per sample.
int formRegion(Settings& s, const std::vector<InputPicture>& pictures);

// The image list with the auto-bracketed copies (made here).
ImageList buildImageList(const Settings& s, const std::vector<InputPicture>& pictures);
void printImageList(const Settings& s, const ImageList& list);

std::string defaultOutputName(const Settings& s, const ImageList& list);

// Reads an entry onto the region canvas as working pixels (everything outside its
// rectangle transparent). work holds region width x height pixels.
void readEntry(const Settings& s, const Entry& entry, std::int16_t* work);

// Deletes the entries of type "Exposure adjusted" and "Converted from Raw".
void removeConvertedEntries(const ImageList& list);

}  // namespace corv::fusion
