// The RealVNC parser with its service (300) and the user's agent (400).
#include "Sources/AppServices/Remote/Parsers/RealVNCConnectionParser.h"
#include "Tests/Fuzz/Remote/RemoteFuzzInput.h"

using namespace korvanite;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<RemoteProcess> processes = {
      {300, 0, fuzz::moment(0), std::string(RealVNCConnectionParser::servicePath)},
      {400, 501, fuzz::moment(0), std::string(RealVNCConnectionParser::agentPath)}};
  // The whole input is one log. The parser gets 501 as the user, moment(86'400), one day after the
  // processes' start, and moment(0), with a deadline that never passes.
  RealVNCConnectionParser::state(fuzz::text(data, size), processes, 501, fuzz::moment(86'400),
                                 fuzz::moment(0), RemoteDeadline::never());
  return 0;
}
