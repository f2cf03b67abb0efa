// The Screen Sharing viewer state machine on messages made from the input's lines; a line that begins
// with "!" comes from another daemon process.
#include "Sources/AppServices/Remote/Parsers/ScreenSharingConnectionParser.h"
#include "Tests/Fuzz/Remote/RemoteFuzzInput.h"

using namespace korvanite;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScreenSharingConnectionParser parser("anna");
  for (std::string_view line : fuzz::lines(fuzz::text(data, size))) {
    const bool other = line.starts_with("!");
    parser.consume({fuzz::moment(0), other ? 322 : 321, std::string(other ? line.substr(1) : line)});
  }
  parser.state();
  return 0;
}
