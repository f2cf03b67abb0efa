// A desktop for tests: it keeps what it was handed, after the desktop's own rules let it through, and
// answers at once with the answer the test sets.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Desktop/DesktopOpener.h"

namespace korvanite::testsupport {

class RecordingDesktopOpener : public platform::DesktopOpener {
 public:
  // The text of every address handed over, in order.
  std::vector<std::string> addresses;
  std::vector<std::filesystem::path> folders;
  // What the desktop answers.
  bool opens = true;

 protected:
  void launchAddress(const platform::URL& address, Reported reported) override {
    addresses.push_back(address.text());
    reported(opens);
  }
  void launchFolder(const std::filesystem::path& folder, Reported reported) override {
    folders.push_back(folder);
    reported(opens);
  }
};

}  // namespace korvanite::testsupport
