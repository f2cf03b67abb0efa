// The Splashtop parser with its daemon (0:1) and the user's application (1:2).
#include "Sources/AppServices/Remote/Parsers/SplashtopConnectionParser.h"
#include "Tests/Fuzz/Remote/RemoteFuzzInput.h"

using namespace korvanite;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const RemoteTimeZone berlin = *RemoteTimeZone::named("Europe/Berlin");
  static const std::vector<RemoteProcess> processes = {
      {1201, 0, fuzz::moment(0), std::string(SplashtopConnectionParser::daemonPath)},
      {1302, 501, fuzz::moment(0), std::string(SplashtopConnectionParser::userApplicationPath)}};
  // The whole input is one log read in Berlin time. The daemon entry carries 0 and the application
  // entry 501, the value passed to the parser; the moment passed is one day after both start.
  SplashtopConnectionParser::state(fuzz::text(data, size), processes, 501, fuzz::moment(86'400), berlin,
                                   fuzz::moment(0), RemoteDeadline::never());
  return 0;
}
