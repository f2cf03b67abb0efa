// A pipe for tests of pipe reads and writes: both ends owned, close-on-exec, blocking.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::testing {

struct Pipe {
  platform::UniqueFd readEnd;
  platform::UniqueFd writeEnd;
};

inline Pipe makePipe() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {platform::UniqueFd(fds[0]), platform::UniqueFd(fds[1])};
}

}  // namespace korvanite::testing
