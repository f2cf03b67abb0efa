// krv-exit-with-loaded-thread-locals MODULE: loads the module, lets a thread of its own use the module's
// thread-local block, and ends while that thread still runs, as the program ends with Qt's threads still
// there. In the address sanitizer build the leak checker then reads that thread's block.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: krv-exit-with-loaded-thread-locals MODULE\n");
    return 2;
  }
  void* module = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "krv-exit-with-loaded-thread-locals: %s\n", ::dlerror());
    return 1;
  }
  using Touch = char* (*)();
  const auto touch = reinterpret_cast<Touch>(::dlsym(module, "krvTouchThreadLocalBlock"));
  int used[2];
  if (touch == nullptr || ::pipe(used) != 0) {
    std::fprintf(stderr, "krv-exit-with-loaded-thread-locals: the module cannot be used\n");
    return 1;
  }
  // A pipe, not a lock: nothing the thread holds goes away with the end of main.
  std::thread([touch, done = used[1]] {
    touch();
    const char byte = 1;
    if (::write(done, &byte, 1) != 1) {
      std::perror("krv-exit-with-loaded-thread-locals: write");
    }
    for (;;) {
      ::pause();
    }
  }).detach();
  char byte = 0;
  return ::read(used[0], &byte, 1) == 1 ? 0 : 1;
}
