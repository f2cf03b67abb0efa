// A library loaded while the program runs, with a small block of thread-local variables: the kind of
// block that Qt's plugins and the libraries they load give every thread that uses them.
extern "C" char* krvTouchThreadLocalBlock() {
  thread_local char block[16];
  block[0] = 1;
  return block;
}
