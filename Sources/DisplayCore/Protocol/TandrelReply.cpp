/*
 * Converts the helper's replies to and from one JSON object. Only protocolVersion and success are
 * required; every other member may be missing and is then left empty rather than failing. Encoding
 * writes members in the header's wire order and omits empty optionals.
 */
#include "Sources/DisplayCore/Protocol/TandrelReply.h"

namespace korvanite {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

TandrelReply TandrelReply::fromJson(const Json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  TandrelReply reply;
  reply.protocolVersion = reader.required<std::int64_t>("protocolVersion");
  // Optional, so a reply to a command line that carried no identifier still decodes.
  reply.requestID = reader.optional<platform::UUID>("requestID");
  reply.success = reader.required<bool>("success");
  reply.status = reader.optional<MirrorStatus>("status");
  reply.error = reader.optional<std::string>("error");
  reply.errorCode = reader.optional<TandrelErrorCode>("errorCode");
  reply.journal = reader.optional<RecoveryJournal>("journal");
  reply.preparationID = reader.optional<platform::UUID>("preparationID");
  return reply;
}

Json TandrelReply::toJson() const {
  return ObjectWriter()
      .set("protocolVersion", protocolVersion)
      .setOptional("requestID", requestID)
      .set("success", success)
      .setOptional("status", status)
      .setOptional("error", error)
      .setOptional("errorCode", errorCode)
      .setOptional("journal", journal)
      .setOptional("preparationID", preparationID)
      .take();
}

}  // namespace korvanite
