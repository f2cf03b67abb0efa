// What the leak checker does not report in the tests that go through QtNetwork: OpenSSL's random
// generators of a network thread. OpenSSL frees them as that thread goes away, after the sanitizer has
// already stopped looking at the thread; a test program that ends right after its last transfer may be
// checked in between. libcrypto keeps no frame pointers, so the report names only the module. OpenSSL
// objects of the update engine's own are checked without this in its core tests.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcrypto.so\n";
}
