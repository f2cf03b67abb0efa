/*
 * Forwards a window's choice to the engine's handler at most once, and tells the windows when the
 * offered versions or notes change.
 */
#include "Platform/Updates/Windows/UpdatePrompt.h"

namespace korvanite::platform {

void UpdatePrompt::choose(int choice) {
  if (!handler_ || choice < 0 || choice > 2) {
    return;
  }
  // A moved-from std::function is only valid, not guaranteed empty, so it is cleared explicitly; a
  // second call before the queued one runs then finds no handler.
  auto handler = std::move(handler_);
  handler_ = nullptr;
  const UpdateChoice chosen = choice == 0   ? UpdateChoice::install
                              : choice == 1 ? UpdateChoice::dismiss
                                            : UpdateChoice::skip;
  // Queued with this as context, so the handler does not run if the prompt is destroyed first.
  QMetaObject::invokeMethod(
      this, [handler = std::move(handler), chosen] { handler(chosen); }, Qt::QueuedConnection);
}

void UpdatePrompt::setOffer(const QString& newVersion, const QString& currentVersion,
                            const QString& releaseNotes) {
  // Unchanged values emit nothing, so bound texts are not reevaluated.
  if (newVersion == newVersion_ && currentVersion == currentVersion_ && releaseNotes == releaseNotes_) {
    return;
  }
  newVersion_ = newVersion;
  currentVersion_ = currentVersion;
  releaseNotes_ = releaseNotes;
  emit offerChanged();
}

}  // namespace korvanite::platform
