/*
 * libFuzzer entry that hands each input to the optimizer-results reader.
 */
#include "fuzz/deskfiles_target.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
  corv::fuzz::runResultsReader(data, size);
  return 0;
}
