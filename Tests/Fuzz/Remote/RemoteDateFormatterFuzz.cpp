// The strict date reader on any text, in every format the detection uses; a date it reads is written
// and read back to the same moment.
#include <cstdlib>
#include <string>

#include "Sources/AppServices/Remote/Text/RemoteDateFormatter.h"
#include "Tests/Fuzz/Remote/RemoteFuzzInput.h"

using namespace korvanite;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  static const RemoteTimeZone berlin = *RemoteTimeZone::named("Europe/Berlin");
  static const RemoteDateFormatter formatters[] = {
      RemoteDateFormatter("yyyy-MM-dd HH:mm:ss", berlin),
      RemoteDateFormatter("yyyy-MM-dd HH:mm:ss:SSS", berlin),
      RemoteDateFormatter("yy-MM-dd HH:mm:ss.SSS", berlin),
      RemoteDateFormatter("yyyy_MM_dd", berlin),
      RemoteDateFormatter("EEE MMM d HH:mm:ss yyyy", berlin),
      RemoteDateFormatter("yyyy-MM-dd HH:mm:ss.SSS", RemoteTimeZone::utc()),
      RemoteDateFormatter::internetDateTime(),
  };
  const RemoteDateFormatter& formatter = formatters[data[0] % std::size(formatters)];
  const auto date = formatter.date(fuzz::text(data + 1, size - 1));
  if (date) {
    const std::string written = formatter.string(*date);
    const auto again = formatter.date(written);
    // The internet form writes milliseconds only; every other format keeps all it reads.
    if (!again || (data[0] % std::size(formatters) != 6 && *again != *date)) {
      std::abort();
    }
  }
  return 0;
}
