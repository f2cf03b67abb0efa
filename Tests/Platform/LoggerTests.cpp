/*
 * Checks the logger through its global sink: entries carry subsystem, category and level, and a
 * log call writes nothing to standard output.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Log/Logger.h"

namespace korvanite::platform {
namespace {

TEST(Logger, EntriesCarrySubsystemCategoryAndLevel) {
  std::vector<LogEntry> entries;
  // setSink replaces a sink shared by the whole process, and this lambda captures a local vector
  // by reference.
  Logger::setSink([&](const LogEntry& entry) { entries.push_back(entry); });
  appLogger("DisplayBackend").info("restoreResult stage=final success=1");
  Logger("other", "Tandrel").error("failed");
  // The sink is cleared before any ASSERT can return early. Otherwise it would keep pushing into
  // the destroyed vector during later tests.
  Logger::setSink({});

  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].subsystem, applicationIdentifier());
  EXPECT_EQ(entries[0].category, "DisplayBackend");
  EXPECT_EQ(entries[0].level, LogLevel::info);
  EXPECT_EQ(entries[0].message, "restoreResult stage=final success=1");
  EXPECT_EQ(entries[1].level, LogLevel::error);
}

TEST(Logger, NeverWritesToStandardOutput) {
  testing::internal::CaptureStdout();
  appLogger("Tandrel").notice("to the journal or standard error only");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace korvanite::platform
