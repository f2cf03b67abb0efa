// The bus relay's reader of D-Bus streams on any bytes a client or a daemon may send: the first byte picks
// the writer and where the stream is cut in two. Read whole or in two chunks, the stream gives the same
// messages, each ending inside the stream after the one before, and the same verdict on where it broke.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "Tests/DesktopHarness/Servers/BusStreamReader.h"

namespace {

using korvanite::testsupport::BusStreamReader;

struct Reading {
  std::vector<BusStreamReader::Message> messages;
  std::string error;
};

Reading readCut(BusStreamReader::Writer writer, std::string_view stream, std::size_t cut) {
  BusStreamReader reader(writer);
  Reading reading;
  for (auto message : reader.read(stream.substr(0, cut))) {
    reading.messages.push_back(message);
  }
  for (auto message : reader.read(stream.substr(cut))) {
    message.end += cut;
    reading.messages.push_back(message);
  }
  reading.error = reader.error();
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  const auto writer = (data[0] & 1) != 0 ? BusStreamReader::Writer::daemon : BusStreamReader::Writer::client;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  const Reading whole = readCut(writer, stream, stream.size());
  const Reading cut = readCut(writer, stream, stream.empty() ? 0 : data[0] % (stream.size() + 1));
  if (whole.error != cut.error) {
    std::abort();
  }
  if (whole.messages != cut.messages) {
    std::abort();
  }
  std::size_t last = 0;
  for (const auto& message : whole.messages) {
    if (message.end <= last || message.end > stream.size() || message.serial == 0) {
      std::abort();
    }
    last = message.end;
  }
  return 0;
}
