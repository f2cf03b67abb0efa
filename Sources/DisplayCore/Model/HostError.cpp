/*
 * Each factory makes a HostError with a fixed German message for the user. Equality compares only
 * messages, so two errors from the same factory are equal.
 */
#include "Sources/DisplayCore/Model/HostError.h"

namespace korvanite {

// Like stillExiting and noResponse, this message asks the user to deactivate again.
HostError HostError::probeTimedOut() {
  return HostError("Die Prüfung des Displayzustands hat zu lange gedauert. Bitte erneut deaktivieren.");
}

HostError HostError::probeFailed() {
  return HostError("Der Displayzustand konnte nicht geprüft werden.");
}

HostError HostError::probeOutputInvalid() {
  return HostError("Ungültige Antwort bei der Displayprüfung.");
}

HostError HostError::readFailed() {
  return HostError("Die Antwort der Displayverwaltung konnte nicht gelesen werden.");
}

HostError HostError::stillExiting() {
  return HostError("Die Displayverwaltung beendet sich noch. Bitte erneut deaktivieren.");
}

// Unlike ended, this covers a helper already gone or closed before the exchange.
HostError HostError::notRunning() {
  return HostError("Die Displayverwaltung läuft nicht mehr.");
}

HostError HostError::noResponse() {
  return HostError("Die Displayverwaltung hat nicht geantwortet. Bitte erneut deaktivieren.");
}

HostError HostError::ended() {
  return HostError("Die Displayverwaltung wurde beendet.");
}

HostError HostError::responseInvalid() {
  return HostError("Ungültige Antwort der Displayverwaltung.");
}

HostError HostError::sendFailed() {
  return HostError("Die Anfrage an die Displayverwaltung konnte nicht gesendet werden.");
}

HostError HostError::setupFailed() {
  return HostError("Die Verbindung zur Displayverwaltung konnte nicht vorbereitet werden.");
}

}  // namespace korvanite
