// Aligned allocation that ends the process cleanly when memory runs out, page
// allocation for large buffers, and the optional trace of allocations and files.
// Shared by corvweave and Meldara.
#pragma once

#include <cstddef>
#include <cstdio>

namespace corv {

// Trace switch: off by default; Meldara turns it on with "-dm".
void setTraceEnabled(bool on);
bool traceEnabled();

// 16-byte aligned blocks. allocAligned and allocZeroed never return null: on
// failure they print the allocation error and end the process with -100.
void* allocAligned(std::size_t size);
void* allocZeroed(std::size_t size);
// Returns null on failure (after printing the error); the old block stays valid then.
void* reallocAligned(void* block, std::size_t size);
void freeAligned(void* block);

// Whole pages from the operating system; fatal (-100) on failure.
void* allocPages(std::size_t size);
void freePages(void* block);

// File open and close with the trace lines; behave as fopen/fclose otherwise.
std::FILE* traceOpen(const char* path, const char* mode);
int traceClose(std::FILE* file);

// Prints "Insufficient memory available to continue", waits 3 s and exits -100.
[[noreturn]] void exitOutOfMemory();

}  // namespace corv
