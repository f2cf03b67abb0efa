// The Jump Desktop parser: the access log, then the agent logs, separated by NUL bytes.
#include "Sources/AppServices/Remote/Parsers/JumpConnectionParser.h"
#include "Tests/Fuzz/Remote/RemoteFuzzInput.h"

using namespace korvanite;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const RemoteTimeZone berlin = *RemoteTimeZone::named("Europe/Berlin");
  // Two host agent processes, carrying 501 and 502; the parser is told 501, the value the first
  // entry carries.
  static const std::vector<RemoteProcess> processes = {
      {412, 501, fuzz::moment(0), std::string(JumpConnectionParser::hostAgentPath)},
      {413, 502, fuzz::moment(0), std::string(JumpConnectionParser::hostAgentPath)},
  };
  // pieces always returns at least one text, even for empty input, so front() and begin() + 1 are
  // valid. Agent logs may be empty.
  const auto texts = fuzz::pieces(fuzz::text(data, size));
  const std::vector<std::string_view> agentLogs(texts.begin() + 1, texts.end());
  JumpConnectionParser::state(texts.front(), agentLogs, processes, "anna", 501, berlin);
  return 0;
}
