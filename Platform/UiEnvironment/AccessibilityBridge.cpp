#include "Platform/UiEnvironment/AccessibilityBridge.h"

#include <dlfcn.h>

#include <QAccessible>
#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QtGlobal>
#include <cstring>

namespace korvanite::platform {

namespace {

constexpr const char* kVariable = "AT_SPI_BUS_ADDRESS";

enum class Notice { passed, refused, noBridge };

// Qt 6.4's bridge, made on a given address, connects to it and then loses its own notice that
// accessibility is on: the notice is sent while the bridge is being made, before the bridge listens for it
// (later Qt versions send it again on the next turn of the loop). The program passes it on to the bridge,
// found through Qt's own accessor, only when the object found is that bridge and takes the notice. A
// platform without a bridge (offscreen) has none to pass it to.
Notice passOnEnabledNotice() {
  using Instance = QObject* (*)();
  void* symbol = ::dlsym(RTLD_DEFAULT, "_ZN20QSpiAccessibleBridge8instanceEv");
  if (symbol == nullptr) {
    return Notice::refused;
  }
  QObject* bridge = reinterpret_cast<Instance>(symbol)();
  if (bridge == nullptr) {
    return Notice::noBridge;
  }
  if (std::strcmp(bridge->metaObject()->className(), "QSpiAccessibleBridge") != 0 ||
      bridge->metaObject()->indexOfSlot("enabledChanged(bool)") < 0) {
    return Notice::refused;
  }
  return QMetaObject::invokeMethod(bridge, "enabledChanged", Qt::DirectConnection, Q_ARG(bool, true))
             ? Notice::passed
             : Notice::refused;
}

}  // namespace

void AccessibilityBridge::make(const std::optional<std::string>& address, const LogSink& log) {
  const Logger logger = appLogger("Accessibility", log);
  // An address the process was given is the accessibility bus it asks for, as in Qt.
  const QByteArray given = qgetenv(kVariable);
  if (given.isEmpty()) {
    qputenv(kVariable, QByteArray::fromStdString(address.value_or(offAddress)));
  }
  // Asking makes the bridge, which reads the variable as it is made.
  const bool activeAtOnce = QAccessible::isActive();
  if (given.isEmpty()) {
    qunsetenv(kVariable);
  }
  if ((given.isEmpty() && !address) || activeAtOnce) {
    return;
  }
  switch (passOnEnabledNotice()) {
    case Notice::noBridge:
      break;
    case Notice::passed:
      if (QAccessible::isActive()) {
        logger.info("Accessibility is on, over the desktop's accessibility bus");
        break;
      }
      [[fallthrough]];
    case Notice::refused:
      logger.error("Accessibility is on on the desktop, but Qt's accessibility bridge did not turn on");
      break;
  }
}

}  // namespace korvanite::platform
