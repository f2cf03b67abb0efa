// The TeamViewer parser on log entries made from the input's lines: the first byte gives the time in
// tenths of a second, the second the thread, the rest is the message.
#include "Sources/AppServices/Remote/Parsers/TeamViewerConnectionParser.h"
#include "Tests/Fuzz/Remote/RemoteFuzzInput.h"

using namespace korvanite;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<RemoteProcess> processes = {
      {812, 501, fuzz::moment(0), std::string(TeamViewerConnectionParser::desktopServicePath)}};
  std::vector<VendorLogEvent> events;
  for (std::string_view line : fuzz::lines(fuzz::text(data, size))) {
    if (line.size() < 2) {
      continue;
    }
    events.push_back({fuzz::moment(0) + std::chrono::milliseconds(100 * static_cast<unsigned char>(line[0])),
                      812, static_cast<unsigned char>(line[1]) % 4u,
                      std::string(TeamViewerConnectionParser::subsystem), std::string(line.substr(2))});
  }
  TeamViewerConnectionParser::state(events, processes, 501, fuzz::moment(86'400), true, fuzz::moment(0),
                                    RemoteDeadline::never());
  return 0;
}
