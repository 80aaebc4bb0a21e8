// The project-file reader and the optimizer-results reader of corvdesk, driven
// by arbitrary bytes; shared by the fuzz targets and the corpus test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corv::fuzz {

// Reads the bytes as a project file into a project and writes the project again.
void runProjectFileReader(const std::uint8_t* data, std::size_t size);
// Reads the bytes as an optimizer's output into a project of three images.
void runResultsReader(const std::uint8_t* data, std::size_t size);

}  // namespace corv::fuzz
