// Shared pieces of the recovery store, session lock and test-tool guard tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "Sources/DisplayCore/OwnDisplaySerial.h"
#include "Sources/DisplayCore/RecoveryError.h"
#include "Sources/DisplayCore/RecoveryJournal.h"
#include "Tests/Support/ScopedFileSystem.h"

namespace korvanite::testing {

// The case of the RecoveryError that action throws; nothing when it throws nothing.
inline std::optional<RecoveryError::Case> recoveryErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RecoveryError& error) {
    return error.errorCase();
  }
  return std::nullopt;
}

inline RecoveryJournal sampleJournal(std::uint32_t serial = 8017) {
  const RecoveryIdentity builtIn{
      .uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230", .vendor = 1552, .product = 41011, .serial = 1};
  const RecoverySnapshot snapshot{
      .identity = builtIn,
      .displayIDHint = 1,
      .mode =
          RecoveryMode{
              .width = 1512, .height = 982, .pixelWidth = 3024, .pixelHeight = 1964, .refreshRate = 120},
      .modeNumberHint = 42,
      .x = 0,
      .y = 0,
      .mirrorSource = std::nullopt,
  };
  return RecoveryJournal::create(
      *platform::UUID::parse("6A1B9F3E-0C44-4E1A-9C35-2B7D8E4F1A20"),
      RecoveryIdentity{
          .uuid = std::nullopt, .vendor = ownDisplayVendor, .product = ownDisplayProduct, .serial = serial},
      builtIn, {snapshot}, RecoveryProcessIdentity{.pid = 4242, .birthToken = "1712:250000"}, std::nullopt);
}

// A user other than the one running the tests; changing owners needs root.
inline constexpr uid_t kOtherUser = 4242;

inline bool canChangeOwners() {
  return ::geteuid() == 0;
}

}  // namespace korvanite::testing
