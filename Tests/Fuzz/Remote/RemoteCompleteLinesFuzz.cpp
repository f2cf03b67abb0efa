// The split into complete lines: no line holds a line break, and the lines with their breaks are the
// text up to its last break.
#include <cstdlib>

#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"
#include "Tests/Fuzz/Remote/RemoteFuzzInput.h"

using namespace korvanite;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::text(data, size);
  std::size_t position = 0;
  for (std::string_view line : RemoteLogFields::completeLines(input)) {
    if (line.data() != input.data() + position) {
      std::abort();
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (RemoteLogFields::lineBreakAt(line, i) != 0) {
        std::abort();
      }
    }
    position += line.size();
    const std::size_t lineBreak = RemoteLogFields::lineBreakAt(input, position);
    if (lineBreak == 0) {
      std::abort();
    }
    position += lineBreak;
  }
  if (RemoteLogFields::endsWithLineBreak(input) != (position == input.size() && position > 0)) {
    std::abort();
  }
  RemoteLogFields::isValidUTF8(input);
  return 0;
}
