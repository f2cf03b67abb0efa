#include "Sources/AppServices/Diagnostics/DiagnosticsExporter.h"

#include <exception>

#include "Platform/Foundation/SafeFileError.h"

namespace korvanite {

namespace {

using platform::Durability;
using platform::PrivateFolder;

// Takes back a half-made export; every step may fail without stopping the others.
void discard(const PrivateFolder& folder) {
  for (const char* name : {DiagnosticsExporter::recordName, DiagnosticsExporter::readmeName}) {
    try {
      folder.remove(name, Durability::none);
    } catch (const std::exception&) {
    }
  }
  try {
    folder.removeStaleTemporaries();
    PrivateFolder::removeEmpty(folder.path());
  } catch (const std::exception&) {
  }
}

}  // namespace

DiagnosticsExporter::DiagnosticsExporter(DiagnosticsSnapshot snapshot, PrivateFolder::Options folderOptions)
    : snapshot_(std::move(snapshot)), folderOptions_(std::move(folderOptions)) {}

void DiagnosticsExporter::exportTo(const std::filesystem::path& target) const {
  // Nothing is created when this fails, so nothing is removed.
  const PrivateFolder folder = PrivateFolder::createNew(target, Durability::fileAndFolder, folderOptions_);
  try {
    folder.replace(recordName, snapshot_.json(), Durability::fileAndFolder);
    folder.replace(readmeName, readmeText, Durability::fileAndFolder);
  } catch (...) {
    discard(folder);
    throw;
  }
}

}  // namespace korvanite
