// The helper's line server: one command per line on standard input, one reply line per command on
// standard output, in the order the commands arrived.
//
// It has two phases. Until a line holds a valid command other than stop, it answers lines one by one
// on the main thread and nothing else runs. The first such command starts the session: the helper
// registers for display reconfigurations and answers that command on the main thread; unless that
// answer ends the helper, a reader thread (labelled with the application identifier and ".input") then
// passes every further line to the main loop, where the command handler runs one command at a time. The end
// of input stops the session, which puts the recorded arrangement back, and ends the helper with status 0.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Json/StrictJson.h"
#include "Sources/DisplayCore/Protocol/TandrelReply.h"
#include "Sources/Tandrel/CommandHandler.h"
#include "Sources/Tandrel/LineReader.h"
#include "Sources/Tandrel/MainQueue.h"
#include "Sources/Tandrel/TandrelOptions.h"

namespace korvanite {

class LineServer {
 public:
  // The texts of failures that have no words of their own.
  static constexpr std::string_view unreadableCommandText =
      "Der Befehl an die Displayverwaltung konnte nicht gelesen werden.";
  static constexpr std::string_view overlongCommandText = "Der Befehl an die Displayverwaltung ist zu lang.";
  static constexpr std::string_view invalidCommandText = "Der Befehl an die Displayverwaltung ist ungültig.";
  static constexpr std::string_view invalidStatusText = "Der Status der Displayverwaltung ist ungültig.";
  static constexpr std::string_view unreadableDataText = "Die Displaydaten sind ungültig.";
  static constexpr std::string_view unencodableDataText =
      "Die Displaydaten konnten nicht weitergegeben werden.";
  static constexpr std::string_view unexpectedErrorText = "Unerwarteter Fehler der Displayverwaltung.";

  // The label of the thread that reads standard input.
  static std::string inputQueueLabel();

  // Reads commands from input and writes replies to output. Works on system, which must outlive the
  // server, and logs to its log.
  LineServer(const TandrelOptions& options, const KRVDisplaySystem& system, platform::UniqueFd input,
             platform::UniqueFd output);

  // Serves lines until the helper must end; call once. Returns the exit status when that happens before the
  // session starts; once it has started, the process ends from inside (never returns).
  int run();

  // Decodes one line, lets the handler execute it, logs a failure and writes the reply line. Returns
  // whether the helper must end now (the reply has been written). Main thread only.
  bool handleLine(std::string_view line, bool inspectingDisplays) {
    return handleDocument(readDocument(line), inspectingDisplays);
  }

  // Answers a line that was too long to be read: an error reply that echoes nothing.
  void handleOverlongLine(bool inspectingDisplays);

  CommandHandler& handler() { return handler_; }

 private:
  // A line as JSON, or nothing when it is no JSON text. Each line is read once: its request
  // identifier, the session check and its command all decode from the same document.
  static std::optional<platform::json::Json> readDocument(std::string_view line);
  bool handleDocument(const std::optional<platform::json::Json>& document, bool inspectingDisplays);
  // Whether the line is a valid command other than stop: the first such line starts the session.
  static bool startsSession(const std::optional<platform::json::Json>& document);
  // Starts the session with its first command; never returns.
  [[noreturn]] void startSession(std::optional<platform::json::Json> initialDocument, LineReader reader);
  [[noreturn]] static void endProcess();
  void logFailure(const TandrelReply& reply, bool inspectingDisplays);
  void writeReply(const TandrelReply& reply);
  TandrelReply errorReply(std::optional<platform::UUID> requestID, std::string text,
                          std::optional<TandrelErrorCode> errorCode = std::nullopt);

  TandrelOptions options_;
  const KRVDisplaySystem& system_;
  const platform::Logger logger_;
  platform::UniqueFd input_;
  platform::UniqueFd output_;
  CommandHandler handler_;
  MainQueue mainQueue_;
};

}  // namespace korvanite
