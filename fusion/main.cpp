#include "fusion/meldara.h"
#include "platform/atomicfile.h"

int main(int argc, char** argv) {
  // Before any thread: an interrupt removes the run's temporary files and any
  // unfinished output, and leaves an old output as it was.
  corv::platform::removeUnfinishedOnInterrupt();
  return corv::fusion::runMeldara(argc, argv);
}
