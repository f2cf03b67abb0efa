// The freedesktop Desktop Entry format as far as autostart entries need it: reading the keys of the
// "[Desktop Entry]" group, splitting an Exec value into its arguments, and quoting a program path for
// an Exec value so that blanks, quotes, backslashes and "%" stay part of the path.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvanite::platform {

class DesktopEntryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DesktopEntry {
 public:
  // The keys of the "[Desktop Entry]" group, values with the string escapes (\s \n \t \r \\) undone;
  // localised keys ("Name[de]") are kept under their full name. Throws DesktopEntryError when the text
  // is not UTF-8, has no such group, holds a line that is neither a group, a comment nor a key, or
  // repeats a key of the group.
  static DesktopEntry parse(std::string_view text);

  std::optional<std::string> value(std::string_view key) const;
  // "true" or "false"; nothing when absent. Throws DesktopEntryError for any other text.
  std::optional<bool> boolean(std::string_view key) const;

  // The arguments of an Exec value (string escapes already undone): words split at blanks, double
  // quotes grouping, "\" inside quotes escaping " ` $ \, "%%" a literal "%", field codes (%f %u ...)
  // dropped. Throws DesktopEntryError for an unterminated quote, a reserved character outside quotes,
  // or an unknown field code.
  static std::vector<std::string> execArguments(std::string_view exec);

  // A program path as one quoted Exec argument, with the string escapes applied, ready to follow
  // "Exec=". Throws DesktopEntryError for a path with control characters or that is not UTF-8: such a
  // path cannot be written as one line.
  static std::string quotedExecValue(std::string_view program);

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace korvanite::platform
