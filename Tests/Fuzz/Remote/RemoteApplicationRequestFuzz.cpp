// The request text from a typed application name, a version and a build, separated by NUL bytes, and
// its mail link. Whatever was typed, the name holds no line break, tab or run of blanks, and the link
// keeps exactly its two fields (one "?", one "&"): nothing typed can add a recipient or a field.
#include <algorithm>
#include <cstdlib>

#include "Sources/AppServices/Remote/Applications/RemoteApplicationRequest.h"
#include "Sources/AppServices/Support/SupportLinks.h"
#include "Tests/Fuzz/Remote/RemoteFuzzInput.h"

using namespace korvanite;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const SupportLinks links(std::nullopt, std::nullopt, "help@korvanite.io");
  const auto texts = fuzz::pieces(fuzz::text(data, size));
  const auto piece = [&](std::size_t index) {
    return index < texts.size() ? texts[index] : std::string_view();
  };
  for (const char* locale : {"de", "en"}) {
    const auto request = RemoteApplicationRequest::make(piece(0), locale, piece(1), piece(2));
    if (!request) {
      continue;
    }
    const std::string& name = request->applicationName;
    // A cut at the length limit may end on the blank between two words; it never starts with one.
    if (name.empty() || name.front() == ' ' || name.find_first_of("\t\n\r\v\f") != std::string::npos ||
        name.find("  ") != std::string::npos) {
      std::abort();
    }
    const auto link = links.applicationRequestURL(*request);
    if (!link) {
      std::abort();
    }
    const std::string& text = link->text();
    if (std::count(text.begin(), text.end(), '?') != 1 || std::count(text.begin(), text.end(), '&') != 1 ||
        std::count(text.begin(), text.end(), '@') != 1) {
      std::abort();
    }
  }
  return 0;
}
