// The process census on any output of the process-status tool.
#include "Sources/AppServices/Remote/Census/RemoteSystemSnapshot.h"
#include "Tests/Fuzz/Remote/RemoteFuzzInput.h"

using namespace korvanite;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const RemoteTimeZone berlin = *RemoteTimeZone::named("Europe/Berlin");
  RemoteSystemSnapshot::processes(fuzz::text(data, size), berlin);
  return 0;
}
