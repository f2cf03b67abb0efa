// Tandrel, the display helper: census mode with "--probe", otherwise the line server that owns the
// virtual display for one display session.
#include <signal.h>
#include <unistd.h>

#include "Sources/Tandrel/CensusRun.h"
#include "Sources/Tandrel/LineServer.h"
#include "Sources/Tandrel/TandrelOptions.h"

int main(int argc, char** argv) {
  // A peer that closes its end of a pipe must make writes fail, not end the helper before it has put
  // the displays back.
  ::signal(SIGPIPE, SIG_IGN);

  const korvanite::TandrelOptions options = korvanite::TandrelOptions::parse(argc, argv);
  if (options.probe) {
    return korvanite::runCensus(options.physicalSize, STDOUT_FILENO, STDERR_FILENO);
  }
  korvanite::LineServer server(options, STDIN_FILENO, STDOUT_FILENO);
  return server.run();
}
