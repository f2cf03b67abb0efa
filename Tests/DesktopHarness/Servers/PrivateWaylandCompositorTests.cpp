// Private Wayland compositors started side by side: each takes connections in its own folder, on an X
// server of its own, and shows the plain desktop the pictures of the Wayland tests are judged against.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <QImage>
#include <QString>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/UniqueFd.h"
#include "Tests/DesktopHarness/Servers/PrivateWaylandCompositor.h"
#include "Tests/Support/RequiredTools.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::testsupport {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The folder a compositor's socket goes into: private to the user, as a runtime folder is.
fs::path privateFolder(const TemporaryFolder& base, const std::string& name) {
  const fs::path folder = base / name;
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  return folder;
}

// The shell has drawn its background over the whole output, and nothing else is there: the desktop's colour
// throughout, but for the pointer's tip in its corner.
::testing::AssertionResult showsThePlainDesktop(const PrivateWaylandCompositor& compositor,
                                                const QImage& output) {
  const QSize size = compositor.outputSize();
  if (output.size() != size) {
    return ::testing::AssertionFailure()
           << "a picture of " << output.width() << " x " << output.height() << ", not of the output's "
           << size.width() << " x " << size.height();
  }
  if (const QRect drawn = compositor.drawnOnDesktop(output); !drawn.isEmpty()) {
    return ::testing::AssertionFailure() << "something drawn in " << drawn.width() << " x " << drawn.height()
                                         << " at (" << drawn.x() << ", " << drawn.y() << ")";
  }
  return ::testing::AssertionSuccess();
}

TEST(PrivateWaylandCompositorTest, CompositorsStartedSideBySideEachShowTheirOwnPlainDesktop) {
  KRV_REQUIRE_TOOLS(PrivateXServer::program, PrivateWaylandCompositor::program);
  TemporaryFolder base;
  const std::vector<QSize> sizes{{640, 400}, {480, 360}, {320, 240}};
  std::vector<std::unique_ptr<PrivateWaylandCompositor>> compositors(sizes.size());
  std::vector<std::thread> starters;
  for (std::size_t index = 0; index < sizes.size(); ++index) {
    const fs::path folder = privateFolder(base, "runtime-" + std::to_string(index));
    starters.emplace_back([&compositors, index, folder, size = sizes[index]] {
      compositors[index] = std::make_unique<PrivateWaylandCompositor>(folder, size);
    });
  }
  for (auto& starter : starters) {
    starter.join();
  }
  std::set<std::string> displays;
  for (std::size_t index = 0; index < sizes.size(); ++index) {
    auto& compositor = *compositors[index];
    ASSERT_TRUE(compositor.running()) << compositor.error();
    SCOPED_TRACE(compositor.xDisplay());
    EXPECT_TRUE(
        fs::exists(base / ("runtime-" + std::to_string(index)) / PrivateWaylandCompositor::socketName));
    displays.insert(compositor.xDisplay());
    // The shell's client draws the background a moment after the compositor takes connections.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    QImage output = compositor.outputPicture();
    while (!showsThePlainDesktop(compositor, output) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      output = compositor.outputPicture();
    }
    const fs::path picture = fs::path(KRV_BUILD_DIR) / "Testing" / "screenshots" /
                             ("wayland-plain-desktop-" + std::to_string(index) + ".png");
    fs::create_directories(picture.parent_path());
    EXPECT_TRUE(output.save(QString::fromStdString(picture.string()), "PNG")) << picture;
    EXPECT_TRUE(showsThePlainDesktop(compositor, output)) << picture;
  }
  EXPECT_EQ(displays.size(), sizes.size());
}

// Another compositor holds the socket's name in the folder (its lock): Weston gives up, and the harness says
// so with Weston's own words and leaves nothing running.
TEST(PrivateWaylandCompositorTest, ACompositorThatCannotTakeConnectionsSaysWhy) {
  KRV_REQUIRE_TOOLS(PrivateXServer::program, PrivateWaylandCompositor::program);
  TemporaryFolder base;
  const fs::path folder = privateFolder(base, "runtime");
  const platform::UniqueFd lock(
      ::open((folder / (std::string(PrivateWaylandCompositor::socketName) + ".lock")).c_str(),
             O_CREAT | O_RDWR | O_CLOEXEC, 0600));
  ASSERT_TRUE(lock.valid());
  ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
  PrivateWaylandCompositor compositor(folder, {320, 240});
  EXPECT_FALSE(compositor.running());
  EXPECT_NE(compositor.error().find("Weston ended before it took connections (status 1)"), std::string::npos)
      << compositor.error();
  EXPECT_NE(compositor.error().find("failed to add socket"), std::string::npos) << compositor.error();
  EXPECT_FALSE(compositor.process().isRunning());
  EXPECT_TRUE(compositor.outputPicture().isNull());
}

}  // namespace
}  // namespace korvanite::testsupport
