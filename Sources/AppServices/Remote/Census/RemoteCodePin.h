// The builds of RustDesk and AnyDesk whose running code a source trusts: a signing requirement and
// the exact short version and build, compared as strings and never ordered.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace korvanite {

struct RemoteCodePin {
  std::string_view bundleIdentifier;
  std::string_view teamIdentifier;
  std::string_view shortVersion;  // "CFBundleShortVersionString"
  std::string_view build;         // "CFBundleVersion"

  // "anchor apple generic and identifier "…" and certificate leaf[subject.OU] = "…" and certificate
  // 1[field.1.2.840.113635.100.6.2.6] and certificate leaf[field.1.2.840.113635.100.6.1.13]"
  std::string requirement() const;
  // Both version entries of the code's property list hold exactly the pinned texts.
  bool supportsVersion(const std::map<std::string, std::string>& propertyList) const;

  static const RemoteCodePin& rustDesk();
  static const RemoteCodePin& anyDesk();
};

}  // namespace korvanite
