/* Sanitizer builds: a huge allocation fails normally (returns null) so the
   programs' own out-of-memory handling runs instead of the sanitizer aborting. */
const char* __asan_default_options(void) { return "allocator_may_return_null=1"; }
const char* __tsan_default_options(void) { return "allocator_may_return_null=1"; }
/* Leaks inside system libraries are not ours to mend: fontconfig keeps the
   font configuration Qt loads for the window tests until the process ends. */
const char* __lsan_default_suppressions(void) { return "leak:libfontconfig.so\n"; }
