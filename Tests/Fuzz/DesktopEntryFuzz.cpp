// An autostart entry as another program may have left it: parsed, its Exec split; a program path
// quoted for Exec must split back into exactly that path.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/LoginItem/DesktopEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using korvanite::platform::DesktopEntry;
  using korvanite::platform::DesktopEntryError;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const DesktopEntry entry = DesktopEntry::parse(text);
    if (const auto exec = entry.value("Exec")) {
      DesktopEntry::execArguments(*exec);
    }
    (void)entry.boolean("Hidden");
  } catch (const DesktopEntryError&) {
  }
  try {
    const std::string quoted = DesktopEntry::quotedExecValue(text);
    const DesktopEntry entry = DesktopEntry::parse("[Desktop Entry]\nExec=" + quoted + "\n");
    const auto arguments = DesktopEntry::execArguments(entry.value("Exec").value());
    if (arguments.size() != 1 || arguments.front() != text) {
      std::abort();
    }
  } catch (const DesktopEntryError&) {
  }
  return 0;
}
