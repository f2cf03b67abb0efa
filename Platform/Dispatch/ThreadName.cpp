/*
 * Names the calling thread through pthreads, trimming a long label from the front.
 */
#include "Platform/Dispatch/ThreadName.h"

#include <pthread.h>

#include <string>

namespace korvanite::platform {

namespace {

constexpr std::size_t threadNameLimit = 15;

}  // namespace

void nameCallingThread(std::string_view label) {
  if (label.size() > threadNameLimit) {
    // For a 20-byte label the start is byte 5; bytes of the form 10xxxxxx continue a character, so
    // the start moves past them and fewer than 15 bytes may remain.
    std::size_t start = label.size() - threadNameLimit;
    while (start < label.size() && (static_cast<unsigned char>(label[start]) & 0xC0) == 0x80) {
      ++start;
    }
    label.remove_prefix(start);
  }
  ::pthread_setname_np(::pthread_self(), std::string(label).c_str());
}

}  // namespace korvanite::platform
