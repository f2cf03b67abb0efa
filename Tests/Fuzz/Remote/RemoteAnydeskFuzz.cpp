// The AnyDesk trace parser with a session service of root and a backend of the user.
#include "Sources/AppServices/Remote/Parsers/AnyDeskConnectionParser.h"
#include "Tests/Fuzz/Remote/RemoteFuzzInput.h"

using namespace korvanite;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string anyDesk = "/Applications/AnyDesk.app/Contents/MacOS/AnyDesk";
  static const std::vector<RemoteProcess> processes = {{1000, 0, fuzz::moment(0), anyDesk},
                                                       {2000, 501, fuzz::moment(0), anyDesk}};
  AnyDeskConnectionParser::state(fuzz::text(data, size), processes, 501, fuzz::moment(86'400),
                                 RemoteDeadline::never());
  return 0;
}
