/*
 * Maps each vendor process role to its pin and turns a fully pinned role into a signing
 * requirement that fixes identifier, team and code-directory hash. validRunningCode asks the
 * platform only when such a requirement exists. As the table stands every hash is empty, so
 * requirement returns nothing and validRunningCode is false for each role.
 */
#include "Sources/AppServices/Remote/Census/VendorCodePin.h"

#include <algorithm>

#include "Platform/CodeSigning/RunningCodeSignature.h"

namespace korvanite {

VendorCodePin VendorCodePin::of(VendorProcessRole role) {
  // The code-directory hashes name the vendor builds that were checked and accepted; none is pinned
  // yet, so every vendor process stays unverified until one is.
  switch (role) {
    case VendorProcessRole::teamViewerDesktop:
      return {"com.teamviewer.Desktop", "H7UGFBUGV6", ""};
    case VendorProcessRole::splashtopDaemon:
      return {"com.splashtop.Splashtop-Streamer.daemon", "", ""};
    case VendorProcessRole::splashtopUser:
      return {"com.splashtop.Splashtop-Streamer", "", ""};
    case VendorProcessRole::realVNCServer:
      return {"com.realvnc.rvncserver", "ZNCQ8JEH7X", ""};
    case VendorProcessRole::realVNCAgent:
      return {"com.realvnc.rvncagent", "ZNCQ8JEH7X", ""};
  }
  // This is reached only for a value outside the listed roles; its empty fields fail every check
  // in requirement.
  return {};
}

std::optional<std::string> VendorCodePin::requirement(VendorProcessRole role) {
  const VendorCodePin pin = of(role);
  const bool hexadecimal =
      std::all_of(pin.codeDirectoryHash.begin(), pin.codeDirectoryHash.end(),
                  [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  // The team identifier must be exactly 10 characters and the hash 40 lowercase hexadecimal
  // digits. An empty field or an uppercase digit rejects the role.
  if (pin.teamIdentifier.size() != 10 || pin.codeDirectoryHash.size() != 40 || !hexadecimal) {
    return std::nullopt;
  }
  std::string text = "anchor apple generic and identifier \"";
  text += pin.signingIdentifier;
  text += "\" and certificate leaf[subject.OU] = \"";
  text += pin.teamIdentifier;
  text += "\" and cdhash H\"";
  text += pin.codeDirectoryHash;
  text += "\"";
  return text;
}

bool VendorCodePin::validRunningCode(std::int32_t processID, VendorProcessRole role) {
  const auto text = requirement(role);
  return text && platform::RunningCodeSignature::satisfies(processID, *text);
}

}  // namespace korvanite
