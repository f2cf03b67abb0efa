// Tandrel, the display helper: census mode with "--probe", otherwise the line server that owns the
// virtual display for one display session.
#include "Platform/Displays/FileDisplayServices.h"
#include "Platform/Displays/WorldStore.h"
#include "Platform/Foundation/DescriptorIO.h"
#include "Platform/Process/OwnProcess.h"
#include "Sources/DisplayNative/KRVDisplayModes.h"
#include "Sources/Tandrel/CensusRun.h"
#include "Sources/Tandrel/LineServer.h"
#include "Sources/Tandrel/TandrelOptions.h"

int main(int argc, char** argv) {
  using korvanite::platform::StandardStream;
  using korvanite::platform::standardStream;

  // A peer that closes its end of a pipe must make writes fail, not end the helper before it has put
  // the displays back.
  korvanite::platform::ignoreBrokenPipeSignal();

  const korvanite::TandrelOptions options = korvanite::TandrelOptions::parse(argc, argv);
  // The displays of this user's session, the system log and the monotonic clock.
  korvanite::platform::displays::FileDisplayServices services(
      korvanite::platform::displays::WorldStore::defaultDirectory());
  const korvanite::KRVDisplaySystem system(services);
  if (options.probe) {
    return korvanite::runCensus(system, options.physicalSize, standardStream(StandardStream::output),
                                standardStream(StandardStream::error));
  }
  korvanite::LineServer server(options, system, standardStream(StandardStream::input),
                               standardStream(StandardStream::output));
  return server.run();
}
