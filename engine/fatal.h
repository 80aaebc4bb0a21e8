// The engine's fatal-error frame and exit codes.
#pragma once

namespace corv::engine {

enum ExitCode : int {
  kExitSuccess = 0,
  kExitGeneric = -1,
  kExitNoMemory = -100,
  kExitInput = -101,
  kExitParse = -102,
  kExitOutput = -103,
  kExitIo = -104,
  kExitCanvas = -105,
};

// Prints "FATAL ERROR @ module:line", the message and "Exiting with code: N",
// waits 3 s and ends the process with the code. Once per run: a thread that
// fails while another one is already ending the run waits for that end.
[[noreturn]] void fatalError(const char* module, unsigned line, int code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace corv::engine

// Each source file names its module once: static constexpr const char* kModuleName = "script";
#define CORV_FATAL(code, ...) ::corv::engine::fatalError(kModuleName, __LINE__, (code), __VA_ARGS__)
