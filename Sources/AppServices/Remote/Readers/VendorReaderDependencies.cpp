/*
 * Builds the live operations for the vendor reader: the live inspection without its own signature
 * check, per-role pinned signature checks through VendorCodePin, the vendors' root-owned log
 * files, and TeamViewer's entries from the shared log store.
 */
#include "Sources/AppServices/Remote/Readers/VendorReaderDependencies.h"

#include "Platform/Log/LogStore.h"
#include "Platform/Remote/VendorLocations.h"
#include "Sources/AppServices/Remote/Census/RemoteLiveInspection.h"
#include "Sources/AppServices/Remote/Census/VendorCodePin.h"
#include "Sources/AppServices/Remote/Readers/TeamViewerLogSource.h"
#include "Sources/AppServices/Remote/Readers/VendorLogFile.h"

namespace korvanite {

VendorReaderDependencies VendorReaderDependencies::live(const platform::VendorLocations& locations,
                                                        std::shared_ptr<const platform::LogStore> store) {
  VendorReaderDependencies dependencies;
  dependencies.inspection = RemoteLiveInspection::withoutSignature();
  dependencies.signatureIsValid = [](std::int32_t processID, VendorProcessRole role) {
    return VendorCodePin::validRunningCode(processID, role);
  };
  // locations is copied into the closure; both logs must be owned by root (0), Splashtop's may be
  // writable, RealVNC's may not.
  dependencies.fileLog = [locations](RemoteVendor vendor, Deadline deadline) {
    return vendor == RemoteVendor::splashtop
               ? VendorLogFile::read(locations.splashtopLog(), 0, true, deadline)
               : VendorLogFile::read(locations.realVNCLog(), 0, false, deadline);
  };
  // The closure holds the shared store, keeping it alive as long as the dependencies.
  dependencies.systemLog = [store](const std::vector<RemoteProcess>& processes, RemoteDate start,
                                   Deadline deadline) {
    return TeamViewerLogSource::read(*store, processes, start, deadline);
  };
  return dependencies;
}

}  // namespace korvanite
