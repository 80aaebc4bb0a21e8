// libFuzzer entry of the script reader.
#include <cstdio>

#include "fuzz/targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader's console messages would drown the fuzzer's own output.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
  corv::fuzz::checkScriptInput(data, size);
  return 0;
}
