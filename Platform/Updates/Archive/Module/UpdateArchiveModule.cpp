// The update-tools module: the signature check and the unpacking, with the cryptography and archive
// libraries they need, behind the table of UpdateArchiveModule.h.
#include "Platform/Updates/Archive/UpdateArchiveModule.h"

#include <exception>

#include "Platform/Updates/Archive/UpdateArchiveTools.h"

namespace {

using korvanite::platform::ArchiveLimits;
using korvanite::platform::linkedUpdateArchiveTools;

// Runs step and turns its outcome into the table's form: nothing on success and the exception's
// message otherwise. Anything not derived from std::exception gets a fixed text, so no exception
// leaves the module.
template <typename Step>
std::optional<std::string> failureOf(Step&& step) {
  try {
    step();
    return std::nullopt;
  } catch (const std::exception& error) {
    return std::string(error.what());
  } catch (...) {
    return std::string("an unknown failure");
  }
}

// Both entries call the linked tools inside failureOf; the loading side turns a returned message
// back into SignatureError or ArchiveError.
std::optional<std::string> verifyFile(int fd, std::string_view publicKeyBase64,
                                      std::string_view signatureBase64) {
  return failureOf([&] { linkedUpdateArchiveTools().verifyFile(fd, publicKeyBase64, signatureBase64); });
}

std::optional<std::string> unpack(int archiveFd, int destinationFolder, const std::string& topFolder,
                                  ArchiveLimits limits) {
  return failureOf(
      [&] { linkedUpdateArchiveTools().unpack(archiveFd, destinationFolder, topFolder, limits); });
}

// The version field lets the loader refuse a module built for a different table layout.
const korvanite::platform::UpdateArchiveModuleTable table{korvanite::platform::updateArchiveModuleVersion,
                                                          &verifyFile, &unpack};

}  // namespace

// extern "C" keeps the name unmangled so that it matches updateArchiveModuleEntry when looked up
// by name, and default visibility keeps it exported. The returned table lives as long as the
// module stays loaded.
extern "C" __attribute__((visibility("default"))) const korvanite::platform::UpdateArchiveModuleTable*
krvUpdateArchiveModule() {
  return &table;
}
