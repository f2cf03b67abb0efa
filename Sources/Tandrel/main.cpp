// Tandrel, the display helper: census mode with "--probe", otherwise the line server that owns the
// virtual display for one display session.
#include <signal.h>
#include <unistd.h>

#include "Platform/Displays/FileDisplayServices.h"
#include "Platform/Displays/WorldStore.h"
#include "Sources/DisplayNative/KRVDisplayModes.h"
#include "Sources/Tandrel/CensusRun.h"
#include "Sources/Tandrel/LineServer.h"
#include "Sources/Tandrel/TandrelOptions.h"

int main(int argc, char** argv) {
  // A peer that closes its end of a pipe must make writes fail, not end the helper before it has put
  // the displays back.
  ::signal(SIGPIPE, SIG_IGN);

  const korvanite::TandrelOptions options = korvanite::TandrelOptions::parse(argc, argv);
  // The displays of this user's session, the system log and the monotonic clock.
  korvanite::platform::displays::FileDisplayServices services(
      korvanite::platform::displays::WorldStore::defaultDirectory());
  const korvanite::KRVDisplaySystem system(services);
  if (options.probe) {
    return korvanite::runCensus(system, options.physicalSize, STDOUT_FILENO, STDERR_FILENO);
  }
  korvanite::LineServer server(options, system, STDIN_FILENO, STDOUT_FILENO);
  return server.run();
}
