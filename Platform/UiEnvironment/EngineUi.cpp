#include "Platform/UiEnvironment/EngineUi.h"

#include <QObject>
#include <QQmlEngine>

namespace korvanite::platform {

namespace {

// Held by the engine as a child, so it ends with the engine.
class AttachedUi final : public QObject {
 public:
  AttachedUi(EngineUi ui, QQmlEngine& engine) : QObject(&engine), ui(ui) {}
  const EngineUi ui;
};

AttachedUi* attachedTo(const QQmlEngine& engine) {
  for (QObject* child : engine.children()) {
    if (auto* attached = dynamic_cast<AttachedUi*>(child)) {
      return attached;
    }
  }
  return nullptr;
}

}  // namespace

void EngineUi::attachTo(QQmlEngine& engine) const {
  delete attachedTo(engine);
  new AttachedUi(*this, engine);
}

std::optional<EngineUi> EngineUi::of(const QQmlEngine* engine) {
  if (engine == nullptr) {
    return std::nullopt;
  }
  if (const AttachedUi* attached = attachedTo(*engine)) {
    return attached->ui;
  }
  return std::nullopt;
}

}  // namespace korvanite::platform
