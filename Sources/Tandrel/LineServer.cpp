#include "Sources/Tandrel/LineServer.h"

#include <cstdlib>
#include <thread>
#include <utility>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Dispatch/ThreadName.h"
#include "Platform/Displays/DisplayServices.h"
#include "Platform/Foundation/DescriptorIO.h"
#include "Platform/Json/StrictJson.h"
#include "Platform/Log/Logger.h"
#include "Sources/DisplayCore/Journal/RecoveryError.h"
#include "Sources/DisplayCore/Model/DisplayTopologyChanged.h"
#include "Sources/DisplayCore/Model/HostError.h"
#include "Sources/DisplayCore/Protocol/TandrelProtocolError.h"
#include "Sources/DisplayNative/KRVDisplayModes.h"
#include "Sources/Tandrel/CrashAfterCommitHook.h"
#include "Sources/Tandrel/LineReader.h"
#include "Sources/Tandrel/RequestIdentity.h"

namespace korvanite {

namespace json = platform::json;

namespace {

// The user-facing text of an error the handler threw. Errors with words of their own keep them; the
// others get a fixed text that names their kind.
std::string errorText(const std::exception& error) {
  if (const auto* protocolError = dynamic_cast<const TandrelProtocolError*>(&error)) {
    return std::string(protocolError->errorCase() == TandrelProtocolError::Case::invalidCommand
                           ? LineServer::invalidCommandText
                           : LineServer::invalidStatusText);
  }
  if (dynamic_cast<const json::DecodingError*>(&error) != nullptr) {
    return std::string(LineServer::unreadableDataText);
  }
  if (dynamic_cast<const json::EncodingError*>(&error) != nullptr) {
    return std::string(LineServer::unencodableDataText);
  }
  if (dynamic_cast<const HandlerError*>(&error) != nullptr ||
      dynamic_cast<const HostError*>(&error) != nullptr ||
      dynamic_cast<const RecoveryError*>(&error) != nullptr ||
      dynamic_cast<const DisplayTopologyChanged*>(&error) != nullptr) {
    return error.what();
  }
  return std::string(LineServer::unexpectedErrorText);
}

// The display reconfiguration callback: the helper reacts to nothing, the application to everything.
void ignoreReconfiguration(platform::displays::DisplayID, std::uint32_t, void*) {}

}  // namespace

std::string LineServer::inputQueueLabel() {
  return std::string(platform::applicationIdentifier()) + ".input";
}

LineServer::LineServer(const TandrelOptions& options, const KRVDisplaySystem& system,
                       platform::UniqueFd input, platform::UniqueFd output)
    : options_(options),
      system_(system),
      logger_(platform::appLogger("Tandrel", system.log().sink())),
      input_(std::move(input)),
      output_(std::move(output)),
      handler_(system, options.testFixtures) {}

std::optional<json::Json> LineServer::readDocument(std::string_view line) {
  try {
    return json::parse(line);
  } catch (const json::DecodingError&) {
    return std::nullopt;
  }
}

bool LineServer::startsSession(const std::optional<json::Json>& document) {
  if (!document) {
    return false;
  }
  try {
    const TandrelCommand command = json::decode<TandrelCommand>(*document);
    command.validate(std::nullopt);
    return command.operation != TandrelCommand::Operation::stop;
  } catch (const std::exception&) {
    return false;  // answered at once, in the first phase
  }
}

int LineServer::run() {
  LineReader reader(std::move(input_));
  // First phase: answer lines one by one until a command that will change displays arrives.
  while (true) {
    LineReader::Line line = reader.next();
    if (line.kind == LineReader::Line::Kind::endOfInput) {
      return 0;
    }
    if (line.kind == LineReader::Line::Kind::overlong) {
      handleOverlongLine(false);
      continue;
    }
    std::optional<json::Json> document = readDocument(line.text);
    if (!startsSession(document)) {
      if (handleDocument(document, false)) {
        return 0;
      }
      continue;
    }
    // The reader thread takes over standard input together with the bytes read ahead already.
    startSession(std::move(document), std::move(reader));
  }
}

void LineServer::startSession(std::optional<json::Json> initialDocument, LineReader reader) {
  system_.services().registerReconfigurationCallback(&ignoreReconfiguration, nullptr);
  // The initial line is answered before the reader starts, so it is always handled before any later
  // line, and a helper that ends with its answer (a restore) never starts a second thread that its end
  // would have to wait for.
  if (handleDocument(initialDocument, true)) {
    endProcess();
  }
  std::thread thread([this, lines = std::move(reader)]() mutable {
    platform::nameCallingThread(inputQueueLabel());
    while (true) {
      LineReader::Line line = lines.next();
      if (line.kind == LineReader::Line::Kind::endOfInput) {
        break;
      }
      if (line.kind == LineReader::Line::Kind::overlong) {
        mainQueue_.post([this] { handleOverlongLine(true); });
        continue;
      }
      mainQueue_.post([this, text = std::move(line.text)] {
        if (handleLine(text, true)) {
          endProcess();
        }
      });
    }
    // Runs after every line posted before it: the session puts the arrangement back and lets the
    // virtual display go; its failure cannot be reported to anyone any more.
    mainQueue_.post([this] {
      handler_.session().stop();
      endProcess();
    });
  });
  thread.detach();
  mainQueue_.run();
}

void LineServer::endProcess() {
  // Ends at once: the reader thread may still be blocked on standard input, and nothing is buffered.
  std::_Exit(0);
}

bool LineServer::handleDocument(const std::optional<json::Json>& document, bool inspectingDisplays) {
  std::optional<platform::UUID> requestID;
  if (document) {
    try {
      requestID = json::decode<RequestIdentity>(*document).requestID;
    } catch (const std::exception&) {
      requestID.reset();
    }
  }

  std::optional<TandrelCommand> command;
  if (document) {
    try {
      command = json::decode<TandrelCommand>(*document);
    } catch (const std::exception&) {
      command.reset();
    }
  }
  TandrelReply reply;
  bool exitAfterReply = false;
  if (!command) {
    reply = errorReply(requestID, std::string(unreadableCommandText));
  }
  if (command) {
    try {
      CommandHandler::Result result = handler_.handle(*command);
      reply = std::move(result.reply);
      exitAfterReply = result.exitAfterReply;
    } catch (const DisplayTopologyChanged& error) {
      reply = errorReply(requestID, error.what(), TandrelErrorCode::topologyChanged);
    } catch (const std::exception& error) {
      reply = errorReply(requestID, errorText(error));
    }
  }

  logFailure(reply, inspectingDisplays);

  if (options_.crashAfterCommit() && handler_.testFixturesOnly() && command &&
      command->operation == TandrelCommand::Operation::activate && reply.success) {
    CrashAfterCommitHook::fire();
  }

  writeReply(reply);
  return exitAfterReply;
}

void LineServer::handleOverlongLine(bool inspectingDisplays) {
  const TandrelReply reply = errorReply(std::nullopt, std::string(overlongCommandText));
  logFailure(reply, inspectingDisplays);
  writeReply(reply);
}

TandrelReply LineServer::errorReply(std::optional<platform::UUID> requestID, std::string text,
                                    std::optional<TandrelErrorCode> errorCode) {
  TandrelReply reply;
  reply.requestID = requestID;
  reply.success = false;
  reply.status = handler_.currentStatus();
  reply.error = std::move(text);
  reply.errorCode = errorCode;
  return reply;
}

void LineServer::logFailure(const TandrelReply& reply, bool inspectingDisplays) {
  // A configuration changed from outside is an expected outcome of reconciliation, not a failure.
  if (reply.success || reply.errorCode == TandrelErrorCode::configurationChanged) {
    return;
  }
  logger_.error(KRVFormat("Display command failed: %s, ownedDisplayID=%u",
                          reply.error ? reply.error->c_str() : "Unknown error",
                          handler_.session().displayID()));
  if (!inspectingDisplays) {
    return;
  }
  auto& services = system_.services();
  const platform::displays::DisplayServices::OperationScope operation(services);
  const auto online = KRVOnlineDisplayIDs(system_);
  if (!online) {
    return;
  }
  for (const std::uint32_t displayID : *online) {
    logger_.error(KRVFormat("online=%u vendor=%u product=%u serial=%u mirror=%u", displayID,
                            services.vendorNumber(displayID), services.modelNumber(displayID),
                            services.serialNumber(displayID), services.mirrorsDisplay(displayID)));
  }
}

void LineServer::writeReply(const TandrelReply& reply) {
  std::string text;
  try {
    text = json::encodeText(reply);
  } catch (const std::exception&) {
    return;  // a reply that cannot be encoded produces no line
  }
  text.push_back('\n');
  platform::writeAll(output_.get(), text);  // a closed output is no reason to stop serving
}

}  // namespace korvanite
