#include "Platform/UiEnvironment/EngineUi.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QQmlEngine>

namespace korvanite::platform {

namespace {

// Held by the engine as a child, so it ends with the engine. Qt announces new translations to the
// application object alone, and a plain engine does not listen: this reads the engine's texts again.
class AttachedUi final : public QObject {
 public:
  AttachedUi(EngineUi ui, QQmlEngine& engine) : QObject(&engine), ui(ui), engine_(engine) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
      application->installEventFilter(this);
    }
  }
  const EngineUi ui;

  bool eventFilter(QObject* watched, QEvent* event) override {
    // On the next turn of the loop, once for any number of announcements: one can come from a
    // translator that goes with its owner, while the views' bindings may still read that owner.
    if (event->type() == QEvent::LanguageChange && watched == QCoreApplication::instance() &&
        !retranslationPending_) {
      retranslationPending_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            retranslationPending_ = false;
            engine_.retranslate();
          },
          Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QQmlEngine& engine_;
  bool retranslationPending_ = false;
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
