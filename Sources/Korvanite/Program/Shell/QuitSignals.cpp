#include "Sources/Korvanite/Program/Shell/QuitSignals.h"

namespace korvanite {

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent),
      pipe_(platform::SignalPipe::quitSignals()),
      notifier_(std::make_unique<QSocketNotifier>(pipe_.readDescriptor(), QSocketNotifier::Read)) {
  connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::drain);
}

QuitSignals::~QuitSignals() = default;

void QuitSignals::drain() {
  if (const int last = pipe_.takeLastSignal(); last != 0) {
    emit quitRequested(last);
  }
}

}  // namespace korvanite
