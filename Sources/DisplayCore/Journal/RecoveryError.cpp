/*
 * Builds each RecoveryError's message from its case, so what() always carries that case's
 * user-facing German text.
 */
#include "Sources/DisplayCore/Journal/RecoveryError.h"

namespace korvanite {

// description is static and reads only its argument, so it can run before case_ is set.
RecoveryError::RecoveryError(Case errorCase) : std::runtime_error(description(errorCase)), case_(errorCase) {}

std::string RecoveryError::description(Case errorCase) {
  switch (errorCase) {
    case Case::invalidJournal:
      return "Gespeicherte Display-Wiederherstellung ist beschädigt oder nicht unterstützt.";
    case Case::unsafeIdentity:
      return "Ein ursprüngliches Display fehlt oder ist nicht eindeutig zuzuordnen.";
    case Case::unavailableMode:
      return "Der ursprüngliche Displaymodus ist nicht verfügbar.";
    case Case::locked:
      return "Eine andere App-Instanz verwaltet bereits die Display-Wiederherstellung.";
    case Case::unsafeStorage:
      return "Der private Wiederherstellungsordner ist nicht sicher zugänglich.";
    case Case::persistence:
      return "Die Display-Wiederherstellung konnte nicht dauerhaft gespeichert werden.";
    case Case::liveOwner:
      return "Ein von dieser App verwaltetes Display gehört einer anderen oder nicht bestätigten Sitzung. "
             "Bitte diese Sitzung zuerst beenden.";
  }
  // Reached only for a value outside the listed cases, for example an integer cast to Case.
  return "Display-Wiederherstellung fehlgeschlagen.";
}

}  // namespace korvanite
