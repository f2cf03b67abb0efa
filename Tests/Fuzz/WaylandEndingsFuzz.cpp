// The reader of a program's Wayland protocol log on any bytes. Read whole or handed over line by line, as a
// harness does while the program writes it, the log gives the same endings, each on a line of the log after
// the one before, and no more endings with a frame pending than endings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Tests/DesktopHarness/Programs/WaylandEndings.h"

namespace {

using korvanite::testsupport::WaylandEndings;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  WaylandEndings whole;
  whole.read(log);
  WaylandEndings byLine;
  for (std::string_view rest = log; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    byLine.readLine(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  if (byLine.endings() != whole.endings()) {
    std::abort();
  }
  std::size_t last = 0;
  for (const auto& ending : whole.endings()) {
    if (ending.line <= last) {
      std::abort();
    }
    last = ending.line;
  }
  for (const auto kind : {WaylandEndings::Kind::toplevel, WaylandEndings::Kind::popup}) {
    const auto tally = whole.tally(kind);
    if (tally.framePending > tally.endings) {
      std::abort();
    }
  }
  return 0;
}
