// The display helper's single owner of the virtual Retina display. It creates the virtual display from
// a display configuration, waits until the system offers the configuration's 2x mode, makes every
// attached target display mirror it in one configuration committed for the helper process only,
// verifies the result, switches between the four modes, repairs the mirroring on request, and on
// stop restores the recorded arrangement before it lets the virtual display go. The virtual display
// and the helper-only configuration both end with the helper process; the recovery journal covers
// that case.
//
// Every changing operation returns false with the reason in lastError(). One thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Displays/VirtualDisplay.h"
#include "Platform/Json/StrictJson.h"
#include "Sources/DisplayNative/KRVDisplayModes.h"

namespace korvanite {

class KRVMirrorSession {
 public:
  // Works on system, which must outlive the session.
  explicit KRVMirrorSession(const KRVDisplaySystem& system);
  // Stops first (its result is ignored).
  ~KRVMirrorSession();
  KRVMirrorSession(const KRVMirrorSession&) = delete;
  KRVMirrorSession& operator=(const KRVMirrorSession&) = delete;

  // The user-facing text of the last failure; none after a success.
  const std::optional<std::string>& lastError() const { return lastError_; }
  void setLastError(std::optional<std::string> lastError) { lastError_ = std::move(lastError); }

  // The virtual display's number, 0 when there is none.
  std::uint32_t displayID() const;
  // The virtual display's current mode; 0 without a virtual display or when unreadable.
  std::uint32_t width() const;
  std::uint32_t height() const;
  std::uint32_t pixelWidth() const;
  std::uint32_t pixelHeight() const;
  // The targets, when every one of them mirrors the virtual display; otherwise empty.
  std::vector<std::uint32_t> mirroredTargetIDs();
  // The configuration's "geometryID" while a virtual display exists.
  std::optional<std::string> geometryID() const;
  // The current mode's refresh rate, 0 when unreadable.
  double refreshRate() const;

  // The displays the caller allows as mirror targets (none: no restriction).
  const std::optional<std::vector<std::uint32_t>>& targetDisplayIDs() const { return targetDisplayIDs_; }
  void setTargetDisplayIDs(std::optional<std::vector<std::uint32_t>> ids) {
    targetDisplayIDs_ = std::move(ids);
  }
  // The displays the caller observed online; when set they replace the system's list.
  const std::optional<std::vector<std::uint32_t>>& observedDisplayIDs() const { return observedDisplayIDs_; }
  void setObservedDisplayIDs(std::optional<std::vector<std::uint32_t>> ids) {
    observedDisplayIDs_ = std::move(ids);
  }
  // The committed recovery journal (JSON). Nothing is created or changed before it is set.
  const std::optional<std::string>& recoveryJournalJSON() const { return recoveryJournalJSON_; }
  void setRecoveryJournalJSON(std::optional<std::string> journal) {
    recoveryJournalJSON_ = std::move(journal);
  }

  // Creates the virtual display of the configuration (a display configuration in its JSON form) and
  // mirrors the targets to its selected mode. With a virtual display already present, the same
  // configuration selects its mode again and any other configuration is refused.
  bool activateConfigurationJSON(std::string_view configurationJSON);
  // Switches to another of the configuration's modes; falls back to the previous mode on failure and
  // stops entirely when even that fails.
  bool setWidth(std::uint32_t width, std::uint32_t height);
  // Detaches and mirrors all current targets again unless the mode and the mirroring are as requested.
  bool reconcile();
  // Restores the journal's arrangement, then releases the virtual display and forgets the journal. A
  // failed restore keeps everything as it is, so a later stop can try again.
  bool stop();

 private:
  // The virtual display's current mode; none without a virtual display or when unreadable.
  std::optional<KRVDisplayMode> currentMode() const;
  // The mirror targets now: the observed (else online) displays, without the virtual display, limited
  // to targetDisplayIDs. None when the online list cannot be read (lastError says why).
  std::optional<std::vector<std::uint32_t>> targets();
  // The targets, none when they cannot be read or there is no display to mirror (lastError says why).
  std::optional<std::vector<std::uint32_t>> mirrorTargets();
  // The committed recovery journal as JSON; none when none is set or its text is no JSON.
  std::optional<platform::json::Json> committedJournal() const;
  bool isRegisteredWidth(std::uint32_t width, std::uint32_t height) const;
  bool fail(std::string text);
  // Fails with "<operation> fehlgeschlagen (macOS <code>).".
  bool failCode(std::int32_t code, const std::string& operation);
  bool checkSystemInterfaces();
  // The mirroring step: finds the 2x mode, detaches earlier mirrors, sets the mode and mirrors every
  // target in one helper-only configuration, and reads the result back.
  bool configureWidth(std::uint32_t width, std::uint32_t height);

  const KRVDisplaySystem& system_;
  std::unique_ptr<platform::displays::VirtualDisplay> display_;
  std::uint32_t requestedWidth_ = 0;
  std::uint32_t requestedHeight_ = 0;
  std::optional<platform::json::Json> configuration_;
  std::optional<std::string> lastError_;
  std::optional<std::vector<std::uint32_t>> targetDisplayIDs_;
  std::optional<std::vector<std::uint32_t>> observedDisplayIDs_;
  std::optional<std::string> recoveryJournalJSON_;
};

}  // namespace korvanite
