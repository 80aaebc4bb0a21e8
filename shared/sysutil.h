// Processor count and sorting helpers of the console engines.
#pragma once

namespace corv {

// NUMBER_OF_PROCESSORS read as a decimal integer, clamped to 1..64;
// -1 when the variable does not exist.
int processorCount();

// Sorts values[first..last] into descending order in place (quicksort with the
// last element as pivot).
void sortDescending(double* values, int first, int last);
int partitionDescending(double* values, int first, int last);

}  // namespace corv
