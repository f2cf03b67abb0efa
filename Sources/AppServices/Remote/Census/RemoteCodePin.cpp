/*
 * Builds the signing requirement and the version check for the two pinned builds. requirement
 * splices the bundle and team identifiers into fixed requirement text, and supportsVersion
 * compares a property list against the pinned strings. The pins are function-local statics
 * returned by reference.
 */
#include "Sources/AppServices/Remote/Census/RemoteCodePin.h"

namespace korvanite {

std::string RemoteCodePin::requirement() const {
  std::string text = "anchor apple generic and identifier \"";
  text += bundleIdentifier;
  text += "\" and certificate leaf[subject.OU] = \"";
  text += teamIdentifier;
  text +=
      "\" and certificate 1[field.1.2.840.113635.100.6.2.6] and certificate "
      "leaf[field.1.2.840.113635.100.6.1.13]";
  return text;
}

bool RemoteCodePin::supportsVersion(const std::map<std::string, std::string>& propertyList) const {
  const auto shortEntry = propertyList.find("CFBundleShortVersionString");
  // Both entries must exist and match exactly: with the RustDesk pin, a list holding "1.5.0" and
  // "68" passes, while "1.5.0" with "69" or with no build entry fails.
  if (shortEntry == propertyList.end() || shortEntry->second != shortVersion) {
    return false;
  }
  const auto buildEntry = propertyList.find("CFBundleVersion");
  return buildEntry != propertyList.end() && buildEntry->second == build;
}

const RemoteCodePin& RemoteCodePin::rustDesk() {
  static const RemoteCodePin pin{.bundleIdentifier = "com.carriez.rustdesk",
                                 .teamIdentifier = "HZF9JMC8YN",
                                 .shortVersion = "1.5.0",
                                 .build = "68"};
  return pin;
}

const RemoteCodePin& RemoteCodePin::anyDesk() {
  static const RemoteCodePin pin{.bundleIdentifier = "com.philandro.anydesk",
                                 .teamIdentifier = "KHRWM533LU",
                                 .shortVersion = "9.8.1",
                                 .build = "9.8.1"};
  return pin;
}

}  // namespace korvanite
