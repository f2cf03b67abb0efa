// How the leak checker of the sanitizer builds works for the interface's programs and tests, which link
// this file (other builds never call it): what it does not report, memory that system libraries keep for
// the life of the process and never free (fontconfig's configuration, libdbus's connection data, the
// software OpenGL renderer's compiler state, the objects through which Qt's Wayland client holds the
// compositor's globals), and how it finds the threads' memory at the end.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libLLVM\n"
         "leak:libwayland-client.so\n";
}

#if defined(__SANITIZE_ADDRESS__)
// The leak checker does not follow the thread-local blocks of loaded libraries (Qt's plugins and what
// they load) through the sanitizer's hook on __tls_get_addr. The hook takes a block that happens to start
// 16 bytes into a page for one behind a header that old C libraries wrote, reads the block's bounds from
// the allocator's bytes before it, and the checker then crashes while the threads are stopped ("Tracer
// caught signal 11"): now and then, at an otherwise clean end. The blocks are searched all the same: the
// loader allocates them, and the checker searches what the loader holds.
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}

// Under the address sanitizer nothing is unloaded: memory a library unloaded at exit kept would be
// reported from an unknown module, which no suppression can name.
extern "C" int dlclose(void*) {
  return 0;
}
#endif
