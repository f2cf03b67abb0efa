// The user-defaults store: typed settings by key, grouped in suites. A persistent suite lives in one
// file, $XDG_CONFIG_HOME/korvanite/defaults/<suite>.json (see DefaultsFile.h for its format), with
// mode 0600 in a folder with mode 0700. An in-memory store serves tests and interface previews.
//
// Persistence: every set() and remove() rewrites the suite file at once, through a fresh temporary
// file that is flushed and then renamed into place; the file on disk is the old or the new state,
// never a mixture. The folder is not flushed: after a machine crash a setting may be back at its
// previous value, never damaged. A failed write throws DefaultsError and leaves the store as it was,
// in memory and on disk. The folder is opened without following a link, must be the user's own and
// is made private (0700) again when it is found open.
//
// A suite file that cannot be read or decoded (damaged, foreign, a link, hard-linked, not a regular
// file, over 16 MiB, unreadable) makes the suite start empty; the problem is logged and the file is
// left exactly as it is. Only the next successful write
// replaces it, and before doing so it moves the unreadable file aside to "<suite>.json.corrupt"
// (replacing an earlier such copy), so nothing the user had is destroyed without a trace.
//
// The store reads its file once, when the suite is opened; changes that another process makes later
// are not seen. Not thread-safe: all of the application's settings are read and written on its main
// thread. Only opening suites (the registry) may happen from any thread.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Defaults/DefaultsValue.h"

namespace korvanite::platform {

class DefaultsError : public std::runtime_error {
 public:
  enum class Reason {
    invalidSuiteName,       // the name is empty or has characters outside [A-Za-z0-9._-]
    noConfigurationFolder,  // neither $XDG_CONFIG_HOME nor a home folder is known
    invalidValue,           // a non-finite double or text that is not UTF-8
    persistence,            // the suite file could not be written
  };
  DefaultsError(Reason reason, const std::string& message) : std::runtime_error(message), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

class UserDefaults {
 public:
  // The standard store of the application: the suite named after the application identifier.
  static UserDefaults& standard();
  // The persistent store of a suite. Every call with one name gives the same object, which lives as
  // long as the process. Throws DefaultsError (invalidSuiteName, noConfigurationFolder).
  static UserDefaults& suite(std::string_view name);
  // A store that keeps its values in memory only, starting empty.
  static std::unique_ptr<UserDefaults> inMemory();
  // A persistent store over folder/<name>.json outside the registry, read afresh from the file. For
  // tests and tools; two such objects over one file overwrite each other's changes.
  static std::unique_ptr<UserDefaults> openUnshared(const std::filesystem::path& folder,
                                                    std::string_view name);

  // A suite name becomes a file name, so only [A-Za-z0-9][A-Za-z0-9._-]* is accepted.
  static bool isValidSuiteName(std::string_view name);
  // $XDG_CONFIG_HOME/korvanite/defaults (or its fallback under the home folder), or nothing.
  static std::optional<std::filesystem::path> defaultFolder();

  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;
  ~UserDefaults();

  // Empty for an in-memory store.
  const std::string& suiteName() const { return suiteName_; }
  // The suite file, or nothing for an in-memory store.
  std::optional<std::filesystem::path> file() const;

  // Any value under key, whatever its type.
  std::optional<DefaultsValue> object(std::string_view key) const;
  bool contains(std::string_view key) const;
  std::vector<std::string> keys() const;

  // Typed reads give nothing unless the stored value has exactly that type.
  std::optional<std::string> string(std::string_view key) const;
  std::optional<bool> boolean(std::string_view key) const;
  std::optional<std::int64_t> integer(std::string_view key) const;
  // A stored double; a stored integer is also accepted as a number here.
  std::optional<double> real(std::string_view key) const;
  std::optional<DefaultsValue::Data> data(std::string_view key) const;
  std::optional<DefaultsValue::Array> array(std::string_view key) const;
  std::optional<DefaultsValue::Dictionary> dictionary(std::string_view key) const;

  // The store's ordinary Boolean conversion, for settings that accept loosely typed values: a
  // Boolean as it is; a number is true when not zero; a text is true when, after leading white
  // space, an optional sign and leading zeros, it starts with Y, y, T, t or a digit 1 to 9; anything
  // else, and an absent key, is false.
  bool convertedBoolean(std::string_view key) const;

  // Throw DefaultsError (invalidValue, persistence); on failure nothing changes.
  void set(std::string_view key, DefaultsValue value);
  void remove(std::string_view key);

 private:
  struct FileBacking;
  UserDefaults(std::string suiteName, std::unique_ptr<FileBacking> backing);
  using Values = std::map<std::string, DefaultsValue, std::less<>>;
  void commit(Values values);

  std::string suiteName_;
  std::unique_ptr<FileBacking> backing_;
  Values values_;
};

}  // namespace korvanite::platform
