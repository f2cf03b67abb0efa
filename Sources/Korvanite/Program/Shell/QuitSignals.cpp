/*
 * Connects the signal pipe to the main loop: a socket notifier on the pipe's read end calls drain,
 * which tells the guard the signals were taken and emits quitRequested.
 */
#include "Sources/Korvanite/Program/Shell/QuitSignals.h"

#include <string>

namespace korvanite {

QuitSignals::QuitSignals(std::chrono::milliseconds guardLimit, const platform::LogSink& log, QObject* parent)
    : QObject(parent),
      pipe_(platform::SignalPipe::quitSignals()),
      logger_("io.korvanite.Korvanite", "application", log),
      guard_(pipe_, guardLimit,
             [this, guardLimit](int signalNumber) {
               logger_.error("Quit signal " + std::to_string(signalNumber) + " was not taken up within " +
                             std::to_string(guardLimit.count()) +
                             " ms, the main thread being held: the program ends as after a kill, and the "
                             "display helper puts the display arrangement back as its input closes");
               platform::QuitSignalGuard::endAsSignalled(signalNumber);
             }),
      notifier_(std::make_unique<QSocketNotifier>(pipe_.readDescriptor(), QSocketNotifier::Read)) {
  connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::drain);
}

QuitSignals::~QuitSignals() = default;

void QuitSignals::drain() {
  // Read before the pipe: every signal counted then is in the pipe already.
  const std::uint64_t seen = platform::SignalPipe::arrivals();
  const int last = pipe_.takeLastSignal();
  // The guard gets the count read before the pipe was emptied, so a signal arriving after that
  // read is not yet counted as taken and stays under the guard.
  guard_.taken(seen);
  // A zero means no signal was taken from the pipe, so nothing is emitted.
  if (last != 0) {
    emit quitRequested(last);
  }
}

}  // namespace korvanite
