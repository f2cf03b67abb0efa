// The relay's reader of D-Bus streams: where each message ends and what its header says, in bytes that
// libdbus itself wrote, however the stream is cut into chunks; and streams that break the framing, which
// stop the reader with the reason.
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Tests/DesktopHarness/Servers/BusStreamReader.h"

namespace korvanite::testsupport {
namespace {

using Message = BusStreamReader::Message;
using Type = BusStreamReader::Type;
using Writer = BusStreamReader::Writer;

// A message as libdbus puts it on the wire.
std::string wire(DBusMessage* message, std::uint32_t serial) {
  dbus_message_set_serial(message, serial);
  char* bytes = nullptr;
  int length = 0;
  EXPECT_TRUE(dbus_message_marshal(message, &bytes, &length));
  std::string marshalled(bytes, static_cast<std::size_t>(length));
  std::free(bytes);
  dbus_message_unref(message);
  return marshalled;
}

std::string hello(std::uint32_t serial) {
  return wire(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"),
              serial);
}

// A call with a body, so that the reader must step over it.
std::string propertyGet(std::uint32_t serial) {
  DBusMessage* call = dbus_message_new_method_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                                   DBUS_INTERFACE_PROPERTIES, "Get");
  const char* interface = "org.kde.StatusNotifierWatcher";
  const char* property = "IsStatusNotifierHostRegistered";
  dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                           DBUS_TYPE_INVALID);
  return wire(call, serial);
}

// The daemon's answer to a call of serial replied, with the client's unique name as its body.
std::string reply(std::uint32_t serial, std::uint32_t replied) {
  DBusMessage* call =
      dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
  dbus_message_set_serial(call, replied);
  DBusMessage* answer = dbus_message_new_method_return(call);
  dbus_message_unref(call);
  const char* name = ":1.42";
  dbus_message_append_args(answer, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
  return wire(answer, serial);
}

std::string refusal(std::uint32_t serial, std::uint32_t replied) {
  DBusMessage* call =
      dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Get");
  dbus_message_set_serial(call, replied);
  DBusMessage* error = dbus_message_new_error(call, DBUS_ERROR_SERVICE_UNKNOWN, "nobody");
  dbus_message_unref(call);
  return wire(error, serial);
}

std::string nameAcquired(std::uint32_t serial) {
  DBusMessage* signal = dbus_message_new_signal(DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "NameAcquired");
  const char* name = ":1.42";
  dbus_message_append_args(signal, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
  return wire(signal, serial);
}

const std::string kClientLines = std::string(1, '\0') +
                                 "AUTH EXTERNAL 30\r\n"
                                 "NEGOTIATE_UNIX_FD\r\n"
                                 "BEGIN\r\n";
const std::string kDaemonLines =
    "OK 0123456789abcdef0123456789abcdef\r\n"
    "AGREE_UNIX_FD\r\n";

// What the reader finds in stream handed over in chunks of size bytes; ends are counted from the
// stream's start.
std::vector<Message> readInChunks(Writer writer, const std::string& stream, std::size_t size,
                                  std::string* error = nullptr) {
  BusStreamReader reader(writer);
  std::vector<Message> found;
  for (std::size_t at = 0; at < stream.size(); at += size) {
    for (Message message : reader.read(std::string_view(stream).substr(at, size))) {
      message.end += at;
      found.push_back(message);
    }
  }
  if (error) {
    *error = reader.error();
  }
  return found;
}

TEST(BusStreamReaderTest, FindsEachMessageOfAClientAndOfTheDaemonHoweverTheStreamIsCut) {
  const std::string client = kClientLines + hello(1) + propertyGet(2);
  const std::string daemon = kDaemonLines + reply(1, 1) + nameAcquired(2) + refusal(3, 2);
  struct Case {
    const char* what;
    Writer writer;
    const std::string& stream;
    std::vector<Message> expected;
  };
  const std::size_t helloEnd = kClientLines.size() + hello(1).size();
  const std::size_t replyEnd = kDaemonLines.size() + reply(1, 1).size();
  const std::size_t signalEnd = replyEnd + nameAcquired(2).size();
  const Case cases[] = {
      {"a client",
       Writer::client,
       client,
       {{Type::methodCall, 1, std::nullopt, "Hello", helloEnd},
        {Type::methodCall, 2, std::nullopt, "Get", client.size()}}},
      {"the daemon",
       Writer::daemon,
       daemon,
       {{Type::methodReturn, 1, 1, "", replyEnd},
        {Type::signal, 2, std::nullopt, "NameAcquired", signalEnd},
        {Type::error, 3, 2, "", daemon.size()}}},
  };
  for (const auto& test : cases) {
    for (const std::size_t size : {test.stream.size(), std::size_t{1}, std::size_t{7}, std::size_t{16}}) {
      SCOPED_TRACE(std::string(test.what) + " in chunks of " + std::to_string(size));
      std::string error;
      EXPECT_EQ(readInChunks(test.writer, test.stream, size, &error), test.expected);
      EXPECT_EQ(error, "");
    }
  }
}

// A big-endian message, as a client on such a machine writes it: a call of serial 0x01020304 to Ping.
TEST(BusStreamReaderTest, ReadsBigEndianMessages) {
  const std::string member = "Ping";
  std::string message = {'B', 1, 0, 1, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 13};
  message += std::string{3, 1, 's', 0, 0, 0, 0, 4} + member + std::string(1, '\0');
  message += std::string(3, '\0');  // the header's padding to 8
  EXPECT_EQ(readInChunks(Writer::daemon, message, message.size()),
            (std::vector<Message>{{Type::methodCall, 0x01020304, std::nullopt, "Ping", message.size()}}));
}

TEST(BusStreamReaderTest, AStreamThatBreaksTheFramingStopsTheReaderWithTheReason) {
  const std::string good = hello(1);
  const auto changed = [&](std::size_t at, std::string bytes) {
    std::string message = good;
    message.replace(at, bytes.size(), bytes);
    return message;
  };
  // The first header field of libdbus's Hello is its path, a string of 21 bytes at offset 20.
  struct Case {
    const char* what;
    Writer writer;
    std::string stream;
    const char* reason;
    // The messages that end before the stream breaks.
    std::size_t before = 0;
  };
  const Case cases[] = {
      {"a client without its nul", Writer::client, "AUTH EXTERNAL 30\r\n", "first byte is not nul"},
      {"a line without CR", Writer::daemon, "OK 1234\n", "does not end with CR LF"},
      {"an endless line", Writer::daemon, std::string(BusStreamReader::maxLine + 1, 'O'), "longer than"},
      // Only where a message is due: a byte that opens no message opens a line of the authentication.
      {"an unknown byte order", Writer::client, kClientLines + changed(0, "X"), "neither 'l' nor 'B'"},
      {"an unknown byte order after a message", Writer::daemon, good + changed(0, "X"), "neither 'l' nor 'B'",
       1},
      {"type 0", Writer::daemon, changed(1, std::string(1, '\0')), "type is 0"},
      {"type 5", Writer::daemon, changed(1, "\x05"), "type is 5"},
      {"version 2", Writer::daemon, changed(3, "\x02"), "protocol version is 2"},
      {"serial 0", Writer::daemon, changed(8, std::string(4, '\0')), "serial is 0"},
      {"fields over 64 MiB", Writer::daemon, changed(12, std::string("\x01\x00\x00\x04", 4)),
       "header fields take"},
      {"a message over 128 MiB", Writer::daemon, changed(4, std::string("\x00\x00\x00\x08", 4)),
       "a message takes"},
      {"a string past the fields", Writer::daemon, changed(20, std::string("\xff\x00\x00\x00", 4)),
       "runs past the fields' end"},
      {"a string without its nul", Writer::daemon, changed(45, "x"), "without its nul"},
      {"a field of a container type", Writer::daemon, changed(17, "\x02(u"), "not of a single basic type"},
      {"a field of an unknown type", Writer::daemon, changed(18, "v"), "does not follow"},
      {"a member that is a number", Writer::daemon,
       std::string{'l', 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 3, 1, 'u', 0, 7, 0, 0, 0},
       "member field is of type 'u'"},
      {"a reply serial that is a string", Writer::daemon,
       std::string{'l', 2, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 5, 1, 's', 0, 1, 0, 0, 0, 'x', 0} +
           std::string(6, '\0'),
       "reply serial field is of type 's'"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    for (const std::size_t size : {test.stream.size(), std::size_t{1}}) {
      BusStreamReader reader(test.writer);
      std::vector<Message> found;
      for (std::size_t at = 0; at < test.stream.size(); at += size) {
        const auto read = reader.read(std::string_view(test.stream).substr(at, size));
        found.insert(found.end(), read.begin(), read.end());
      }
      EXPECT_EQ(found.size(), test.before);
      EXPECT_TRUE(reader.failed());
      EXPECT_NE(reader.error().find(test.reason), std::string::npos) << reader.error();
      // Nothing more once broken, not even a message that is whole.
      EXPECT_TRUE(reader.read(good).empty());
    }
  }
}

}  // namespace
}  // namespace korvanite::testsupport
