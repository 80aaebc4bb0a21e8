/*
 * Hands out memory blocks that carry their own size in front of the address the caller sees. Small
 * blocks come from malloc with a 16-byte header, large ones from mmap with a whole page as header,
 * so each kind must go back through its own free routine. Tracing is one shared switch, and the
 * counters advance only while it is on.
 */
#include "memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace corv {
namespace {

std::atomic<bool> gTrace{false};
std::atomic<int> gAllocCount{0};
std::atomic<int> gReallocCount{0};
std::atomic<int> gFreeCount{0};
std::atomic<int> gPageAllocCount{0};
std::atomic<int> gPageFreeCount{0};
std::atomic<int> gCloseCount{0};

// Every aligned block carries a 16-byte header in front holding its size, so a
// block can be reallocated and the alignment survives realloc (glibc's malloc
// hands out 16-byte aligned memory on 64-bit systems).
constexpr std::size_t kHeader = 16;
static_assert(alignof(std::max_align_t) >= 16, "malloc must give 16-byte alignment");

void* toUser(void* base) { return static_cast<char*>(base) + kHeader; }
void* toBase(void* user) { return static_cast<char*>(user) - kHeader; }

void* rawAlloc(std::size_t size, bool zero) {
  // Without this check size + kHeader could wrap round, and a tiny block would pass for a huge
  // one.
  if (size > SIZE_MAX - kHeader) return nullptr;
  void* base = zero ? std::calloc(1, size + kHeader) : std::malloc(size + kHeader);
  if (!base) return nullptr;
  *static_cast<std::size_t*>(base) = size;
  return toUser(base);
}

[[noreturn]] void allocationFailed(const char* what, std::size_t size) {
  std::printf("%s %zu bytes of memory\n", what, size);
  exitOutOfMemory();
}

std::size_t pageSize() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

void setTraceEnabled(bool on) { gTrace = on; }
bool traceEnabled() { return gTrace; }

void exitOutOfMemory() {
  std::printf("Insufficient memory available to continue");
  // The message has no line end, so without the flush it could stay in the buffer during the whole
  // wait.
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  // A parent on Linux sees only the low eight bits of the status, so -100 arrives as 156.
  std::exit(-100);
}

void* allocAligned(std::size_t size) {
  void* block = rawAlloc(size, false);
  if (!block) allocationFailed("Error allocating", size);
  if (gTrace) std::printf("Mem|%d|alloc|%p|%zu\n", ++gAllocCount, block, size);
  return block;
}

void* allocZeroed(std::size_t size) {
  void* block = rawAlloc(size, true);
  if (!block) allocationFailed("Error allocating", size);
  if (gTrace) std::printf("Mem|%d|alloc|%p|%zu\n", ++gAllocCount, block, size);
  return block;
}

void* reallocAligned(void* block, std::size_t size) {
  void* result = nullptr;
  if (!block) {
    result = rawAlloc(size, false);
  } else if (size <= SIZE_MAX - kHeader) {
    // realloc needs the address malloc returned, not the user's. It moves header and data
    // together, so the data stays 16 bytes behind the base; a size of 0 still asks for 16 bytes
    // and keeps a valid block.
    void* base = std::realloc(toBase(block), size + kHeader);
    if (base) {
      *static_cast<std::size_t*>(base) = size;
      result = toUser(base);
    }
  }
  if (!result) std::printf("Error reallocating %zu bytes of memory\n", size);
  if (gTrace) std::printf("Mem|%d|realloc|%p|%zu\n", ++gReallocCount, result, size);
  return result;
}

void freeAligned(void* block) {
  if (!block) return;
  if (gTrace) std::printf("Mem|%d|free|%p\n", ++gFreeCount, block);
  std::free(toBase(block));
}

// Page blocks keep their mapping length in a header page in front of the block.
void* allocPages(std::size_t size) {
  const std::size_t page = pageSize();
  // Rounds up to whole pages and adds one for the header: with 4096-byte pages, 5000 bytes give 2
  // + 1 pages, or 12288 bytes. The sum may wrap for a huge size, but the next check then discards
  // it.
  const std::size_t total = ((size + page - 1) / page + 1) * page;
  void* base = (size > SIZE_MAX - 2 * page)
                   ? MAP_FAILED
                   : mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) {
    std::printf("VirtualAlloc error allocating %zu bytes of memory\n", size);
    exitOutOfMemory();
  }
  *static_cast<std::size_t*>(base) = total;
  void* block = static_cast<char*>(base) + page;
  if (gTrace) std::printf("Mem|%d|vAlloc|%p|%zu\n", ++gPageAllocCount, block, size);
  return block;
}

void freePages(void* block) {
  if (!block) return;
  if (gTrace) std::printf("Mem|%d|vFree|%p\n", ++gPageFreeCount, block);
  void* base = static_cast<char*>(block) - pageSize();
  // The length is read from the header before munmap runs, since the header page disappears with
  // the mapping.
  munmap(base, *static_cast<std::size_t*>(base));
}

std::FILE* traceOpen(const char* path, const char* mode) {
  std::FILE* file = std::fopen(path, mode);
  if (file && gTrace) std::printf("File|%s|open(%s)|%p\n", path, mode, static_cast<void*>(file));
  return file;
}

int traceClose(std::FILE* file) {
  if (!file) return 0;
  if (gTrace) std::printf("File|%d|close|%p\n", ++gCloseCount, static_cast<void*>(file));
  return std::fclose(file);
}

}  // namespace corv
