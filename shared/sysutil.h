// Processor count and sorting helpers of the console engines.
#pragma once

namespace corv {

// NUMBER_OF_PROCESSORS read as a decimal integer, clamped to 1..64 (0, a
// negative number or a word gives 1); -1 when the variable does not exist or
// is empty.
int processorCount();

// The processor count every part of the engine and Meldara work with:
// processorCount() when NUMBER_OF_PROCESSORS is set (so 0 or a word gives 1),
// else the machine's online processors; 1..64 either way.
int processorsToUse();

// Sorts values[first..last] into descending order in place (quicksort with the
// last element as pivot).
void sortDescending(double* values, int first, int last);
int partitionDescending(double* values, int first, int last);

}  // namespace corv
