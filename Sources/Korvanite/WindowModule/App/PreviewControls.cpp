/*
 * Carries the preview's error request to the model: the fake backend, when present, is put into
 * recovery before the menu page is shown.
 */
#include "Sources/Korvanite/WindowModule/App/PreviewControls.h"

namespace korvanite {

PreviewControls::PreviewControls(AppModel& model, QObject* parent) : QObject(parent), model_(model) {}

void PreviewControls::simulateError() {
  if (FakeBackend* backend = model_.previewBackend()) {
    backend->simulateRecovery();
  }
  model_.setPreviewPage("popover");
}

}  // namespace korvanite
