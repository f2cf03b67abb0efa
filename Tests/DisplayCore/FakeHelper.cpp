// A stand-in for the display helper with scripted misbehaviour, for the transport tests. The first
// argument names the behaviour; the arguments after it are those the transport passed.
//
// Session behaviours read one command per line and answer with {"protocolVersion":2,"requestID":...,
// "success":true,"error":"<arguments>"} unless the behaviour says otherwise. Census behaviours ("probe-")
// write their document without a line feed. "print-helper-url" prints where the program would look for
// its helper. Every behaviour ends itself after 30 s at the latest, so a failed test leaves nothing
// behind.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Sources/DisplayCore/Transport/HostTransport.h"

namespace {

// Runs a scripted fake display helper for the transport tests, where main picks one behaviour from
// the first argument. Session behaviours loop over readCommand and answer through reply and
// writeAll, while census behaviours write one fixed document and end. The session behaviours
// differ only in what they send back: a garbage first line, a foreign request ID ahead of the
// right one, a 200 ms delay, no request ID, protocol version 3, 64 KiB without a line feed, or
// nothing at all. writeAll uses raw unbuffered writes, loops over partial writes, and ends the
// process at once with code 70 if a write fails.
void writeAll(const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
    if (count <= 0) {
      std::_Exit(70);
    }
    written += static_cast<std::size_t>(count);
  }
}

// pause returns only after a caught signal, so the loop keeps waiting. Signals with their default
// action, such as SIGTERM or the SIGALRM from alarm, end the process.
[[noreturn]] void waitForever() {
  while (true) {
    ::pause();
  }
}

// Holds only the two fields the behaviours look at; everything else on the line is ignored.
struct Command {
  std::string requestID;
  std::string operation;
};

// Returns false only when std::getline fails, at end of input or on a read error. Lines that are
// not JSON objects with a string requestID are skipped. For example, "hello" and {"requestID":5}
// are both passed over, and a missing operation reads as "".
bool readCommand(Command& command) {
  std::string line;
  while (std::getline(std::cin, line)) {
    // With no callback and exceptions off, bad JSON gives a discarded value, which is not an
    // object.
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_object() && json.value("requestID", nlohmann::json()).is_string()) {
      command.requestID = json["requestID"].get<std::string>();
      command.operation = json.value("operation", "");
      return true;
    }
  }
  return false;
}

// ordered_json keeps insertion order, so the keys come out as protocolVersion, requestID, success,
// error. A null requestID leaves the key out, and the text travels in "error" so tests can read it
// back.
std::string reply(int version, const std::string* requestID, const std::string& text) {
  nlohmann::ordered_json json;
  json["protocolVersion"] = version;
  if (requestID != nullptr) {
    json["requestID"] = *requestID;
  }
  json["success"] = true;
  json["error"] = text;
  return json.dump() + "\n";
}

bool has(const std::vector<std::string>& arguments, const char* flag) {
  for (const auto& argument : arguments) {
    if (argument == flag) {
      return true;
    }
  }
  return false;
}

// Joins with single spaces, so {"--test-fixtures"} gives "--test-fixtures" and no arguments give
// "".
std::string joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const auto& argument : arguments) {
    text += text.empty() ? argument : " " + argument;
  }
  return text;
}

// With firstLineIsGarbage, the first command gets a non-JSON line and never a real reply; every
// later command is answered normally.
int answerEveryCommand(const std::vector<std::string>& arguments, bool firstLineIsGarbage) {
  Command command;
  bool first = true;
  while (readCommand(command)) {
    if (first && firstLineIsGarbage) {
      writeAll("this is not a reply\n");
    } else {
      writeAll(reply(2, &command.requestID, joined(arguments)));
    }
    first = false;
    // A stop command is still answered before the helper returns, so the transport sees the reply
    // first and the exit after it.
    if (command.operation == "stop") {
      return 0;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::alarm(30);
  if (argc < 2) {
    return 64;
  }
  const std::string mode = argv[1];
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  const std::string otherID = "00000000-0000-4000-8000-000000000001";
  // Deliberately left open. probe-fixture closes the object and array, adding widthMicrometers
  // only when it was asked for.
  const std::string census = R"([5,{"serial":7,"vendor":19286,"product":2,"x":0,"y":0,"mirror":0,"main":1)";
  Command command;

  // Every probe behaviour demands --probe among its arguments; without it the run ends with 65 and
  // writes nothing.
  if (mode.rfind("probe-", 0) == 0 && !has(arguments, "--probe")) {
    return 65;
  }
  if (mode == "answer") {
    return answerEveryCommand(arguments, false);
  }
  if (mode == "garbage-first") {
    return answerEveryCommand(arguments, true);
  }
  // The foreign reply is written ahead of the right one in the same write, so the transport has to
  // skip it.
  if (mode == "other-then-answer") {
    while (readCommand(command)) {
      writeAll(reply(2, &otherID, "late") + reply(2, &command.requestID, "right"));
    }
    return 0;
  }
  if (mode == "slow") {
    while (readCommand(command)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      writeAll(reply(2, &command.requestID, "slow"));
    }
    return 0;
  }
  if (mode == "no-request-id") {
    while (readCommand(command)) {
      writeAll(reply(2, nullptr, "anonymous"));
    }
    return 0;
  }
  if (mode == "version3") {
    while (readCommand(command)) {
      writeAll(reply(3, &command.requestID, "future"));
    }
    return 0;
  }
  // After the first command it sends 64 KiB with no line feed. It then drains input, so it ends
  // only once the transport closes its side.
  if (mode == "flood") {
    if (readCommand(command)) {
      writeAll(std::string(65536, 'x'));
    }
    while (readCommand(command)) {
    }
    return 0;
  }
  if (mode == "exit-on-command") {
    readCommand(command);
    return 0;
  }
  if (mode == "exit-now") {
    return 0;
  }
  if (mode == "stall") {
    waitForever();
  }
  if (mode == "stall-ignoring-term") {
    ::signal(SIGTERM, SIG_IGN);
    waitForever();
  }
  // Closing its reading end leaves the transport's writes with no reader.
  if (mode == "close-input") {
    ::close(STDIN_FILENO);
    waitForever();
  }
  if (mode == "probe-fixture") {
    writeAll(census + (has(arguments, "--physical-size") ? R"(,"widthMicrometers":196000}])" : "}]"));
    return 0;
  }
  if (mode == "probe-empty") {
    writeAll("[]");
    return 0;
  }
  if (mode == "probe-exit1") {
    writeAll("[]");
    return 1;
  }
  if (mode == "probe-hang") {
    waitForever();
  }
  // The census output is valid, but the run then ends by a signal; waitForever covers the time
  // until the signal is delivered.
  if (mode == "probe-signal") {
    writeAll("[]");
    ::raise(SIGTERM);
    waitForever();
  }
  if (mode == "probe-flood") {
    writeAll(std::string(65536, ' '));
    return 0;
  }
  // The text is well-formed JSON, but the tests expect the census decoder to reject it.
  if (mode == "probe-odd") {
    writeAll("[5]");
    return 0;
  }
  // Prints the path the transport derives for this executable; the tests copy this binary
  // elsewhere and compare.
  if (mode == "print-helper-url") {
    writeAll(korvanite::HostTransport::defaultHelperURL().string());
    return 0;
  }
  return 64;
}
