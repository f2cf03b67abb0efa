// The text and Boolean values of an application's Info.plist, an XML property list. Only the top-level
// dictionary's string, true and false values are read; the reader expands no entities and loads no
// document type.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Platform/Log/Logger.h"

namespace korvanite::platform {

class InfoPlistError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class InfoPlist {
 public:
  // Reads Contents/Info.plist of the application folder as the bundle's other shipped files are read
  // (readIfSafe: a regular file, not a link, at most 1 MB). Throws InfoPlistError when it is missing,
  // unreadable, refused or not a property list with a dictionary at its top.
  static InfoPlist read(const std::filesystem::path& applicationFolder);
  // The same from the text of a property list.
  static InfoPlist parse(std::string_view text);

  // Whether the top dictionary has an entry under key, of any type.
  bool contains(std::string_view key) const { return keys_.contains(key); }
  // The string value of key; nothing when absent or of another type.
  std::optional<std::string> string(std::string_view key) const;
  // The Boolean value of key (<true/> or <false/>); nothing when absent or of another type.
  std::optional<bool> boolean(std::string_view key) const;

  // The string value of key in the application's Info.plist; a missing or malformed Info.plist gives
  // nothing and one line in log.
  static std::optional<std::string> stringValue(const std::filesystem::path& applicationFolder,
                                                std::string_view key, const LogSink& log = systemLogSink());

 private:
  std::map<std::string, std::string, std::less<>> strings_;
  std::map<std::string, bool, std::less<>> booleans_;
  std::set<std::string, std::less<>> keys_;
};

}  // namespace korvanite::platform
