// What the kernel itself says about a running process: its number, effective user, birth time and
// executable. Read through one directory descriptor of the process, so a number reused meanwhile by
// another process cannot mix two processes into one answer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korvanite::platform {

struct KernelProcessIdentity {
  std::int32_t processID = 0;
  std::uint32_t userID = 0;            // effective user id
  std::int64_t birthSeconds = 0;       // start time, whole seconds since 1970
  std::int32_t birthMicroseconds = 0;  // its sub-second part, 0 to 999,999
  std::string executable;              // absolute path of the running program

  friend bool operator==(const KernelProcessIdentity&, const KernelProcessIdentity&) = default;
};

// The identity of a live process; nothing for a number of 0 or below, a process that does not exist,
// has ended or is replaced by another program while it is read, or whose facts cannot be read.
std::optional<KernelProcessIdentity> kernelProcessIdentity(std::int32_t processID);

}  // namespace korvanite::platform
