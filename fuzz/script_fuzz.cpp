// libFuzzer entry of the script reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader's console messages would drown the fuzzer's own output.
  if (!std::freopen("/dev/null", "w", stdout)) std::perror("freopen");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corv::fuzz::checkScriptInput(data, size);
  return 0;
}
