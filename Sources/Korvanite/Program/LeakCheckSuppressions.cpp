// What the leak checker of the sanitizer builds does not report: memory that system libraries keep for
// the life of the process and never free (fontconfig's configuration, libdbus's connection data, the
// software OpenGL renderer's compiler state). The interface's programs and tests link this file; other
// builds never call it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libLLVM\n";
}

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer nothing is unloaded: memory a library unloaded at exit kept would be
// reported from an unknown module, which no suppression can name.
extern "C" int dlclose(void*) {
  return 0;
}
#endif
