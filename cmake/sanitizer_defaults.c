/* Sanitizer builds: a huge allocation fails normally (returns null) so the
   programs' own out-of-memory handling runs instead of the sanitizer aborting. */
const char* __asan_default_options(void) { return "allocator_may_return_null=1"; }
/* Qt comes from Debian uninstrumented: its thread pool (image scaling and
   conversion) and the file dialog's gatherer thread synchronise through
   futexes and atomics the thread sanitizer never sees, so every memcpy, new
   and delete Qt makes on those threads would be reported as a race. Calls made
   from uninstrumented libraries are not checked; every access of our own code
   still is. */
const char* __tsan_default_options(void) {
  return "allocator_may_return_null=1:ignore_noninstrumented_modules=1";
}
/* Leaks inside system libraries are not ours to mend: fontconfig keeps the
   font configuration Qt loads for the window tests until the process ends. */
const char* __lsan_default_suppressions(void) { return "leak:libfontconfig.so\n"; }
