#include "Sources/AppServices/Remote/Census/RemoteCensus.h"

#include <variant>

#include "Platform/Process/BoundedCommand.h"
#include "Sources/AppServices/Remote/Census/RemoteSystemSnapshot.h"
#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

namespace korvanite {

std::optional<std::string> RemoteCensus::output(const std::filesystem::path& tool) {
  platform::LaunchOptions options;
  options.executable = tool.string();
  // exe= is the executable's absolute path; a process whose path cannot be read shows "-" and is not
  // an absolute path, so no source ever matches it.
  options.arguments = {"-axo", "pid=,uid=,lstart=,exe="};
  // Nothing of the application's environment: PS_FORMAT, PS_PERSONALITY and locale settings would
  // change the columns or the date format.
  options.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "LC_ALL=C"};
  auto result = platform::BoundedCommand::run(
      std::move(options), platform::CommandLimits{.time = timeLimit, .outputBytes = outputLimit});
  auto* text = std::get_if<std::string>(&result);
  if (text == nullptr || !RemoteLogFields::isValidUTF8(*text)) {
    return std::nullopt;
  }
  return std::move(*text);
}

std::optional<std::vector<RemoteProcess>> RemoteCensus::take(RemoteTimeZone zone,
                                                             const std::filesystem::path& tool) {
  const auto text = output(tool);
  if (!text) {
    return std::nullopt;
  }
  auto rows = RemoteSystemSnapshot::processes(*text, zone);
  if (rows.empty()) {
    return std::nullopt;
  }
  return rows;
}

}  // namespace korvanite
