/*
 * Keeps one suite of typed settings in memory and, unless it is in-memory only, mirrors it to
 * "<suite>.json" in a private folder. Each change builds a new map, writes it through
 * FileBacking::store and only then replaces values_, so a failed write leaves memory as it was.
 * suite() hands out one shared instance per name from a mutex-guarded registry, while openUnshared
 * builds an independent one. An unreadable file starts the suite empty and is moved aside on the
 * first write.
 */
#include "Platform/Defaults/UserDefaults.h"

#include <cctype>
#include <mutex>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Defaults/DefaultsFile.h"
#include "Platform/Foundation/PrivateFolder.h"
#include "Platform/Foundation/SafeFileError.h"
#include "Platform/Foundation/StandardDirectories.h"
#include "Platform/Log/Logger.h"

namespace korvanite::platform {

namespace {

// A settings file larger than this is not ours; it reads as unreadable instead of filling memory.
constexpr std::size_t kMaximumFileSize = 16 * 1024 * 1024;

// Created on first use; a function-local static is initialised once even when callers race.
const Logger& logger() {
  static const Logger instance = appLogger("UserDefaults");
  return instance;
}

// Every file-system failure while storing surfaces as a persistence DefaultsError that carries the
// original message.
[[noreturn]] void failPersistence(const SafeFileError& error) {
  throw DefaultsError(DefaultsError::Reason::persistence, error.what());
}

// The folder of the suites: created when missing, made private when found open.
PrivateFolder::Options folderOptions() {
  return {.permissions = PrivateFolder::Permissions::makePrivate, .syncFolder = {}};
}

}  // namespace

// Where one suite lives on disk; the unreadable flag carries state from load to the first store.
struct UserDefaults::FileBacking {
  std::filesystem::path folder;
  std::string fileName;  // "<suite>.json"
  // The file on disk could not be read; it is moved aside before it is first replaced.
  bool unreadable = false;

  std::filesystem::path path() const { return folder / fileName; }

  Values load();
  void store(const Values& values);
  // Starts the suite empty and remembers to move the file aside before it is first replaced.
  Values unreadableFile(const std::string& problem);
};

// When openExisting or read yields nothing, the suite starts empty and nothing is flagged, so the
// next write simply creates the file.
UserDefaults::Values UserDefaults::FileBacking::load() {
  std::optional<std::string> text;
  try {
    if (const auto opened = PrivateFolder::openExisting(folder, folderOptions())) {
      // A file larger than kMaximumFileSize (16 MiB) is refused by the read instead of being
      // loaded.
      text = opened->read(fileName, FileTrust::own, kMaximumFileSize);
    }
  } catch (const SafeFileError& error) {
    return unreadableFile(error.what());
  }
  if (!text) {
    return {};
  }
  try {
    return defaults::decodeDocument(*text);
  } catch (const json::DecodingError& error) {
    return unreadableFile(error.what());
  }
}

UserDefaults::Values UserDefaults::FileBacking::unreadableFile(const std::string& problem) {
  logger().error("settings file " + path().string() + " is unreadable (" + problem +
                 "); starting empty and keeping the file until the next write");
  // The flag stays set until store moves the file aside, so the first save does not overwrite the
  // bad content.
  unreadable = true;
  return {};
}

void UserDefaults::FileBacking::store(const Values& values) {
  std::string text;
  try {
    // Encoding runs before the folder is touched, so an invalid value, such as a NaN double, fails
    // as invalidValue without any change on disk.
    text = defaults::encodeDocument(values);
  } catch (const json::EncodingError& error) {
    throw DefaultsError(DefaultsError::Reason::invalidValue, error.what());
  }
  try {
    // The folder and its parents are created on the first write and made private.
    const PrivateFolder directory = PrivateFolder::create(folder, PrivateFolder::Creation::folderAndParents,
                                                          Durability::file, folderOptions());
    if (unreadable) {
      const std::string aside = fileName + ".corrupt";
      // If the rename does not happen, the flag is still cleared, and the replace below writes
      // over the old file.
      if (directory.rename(fileName, aside)) {
        logger().notice("moved the unreadable settings file aside to " + (folder / aside).string());
      }
      unreadable = false;
    }
    // Every store writes the whole document; there is no partial update.
    directory.replace(fileName, text, Durability::file);
  } catch (const SafeFileError& error) {
    failPersistence(error);
  }
}

// The file is loaded only here; this instance has no code that rereads it later.
UserDefaults::UserDefaults(std::string suiteName, std::unique_ptr<FileBacking> backing)
    : suiteName_(std::move(suiteName)), backing_(std::move(backing)) {
  if (backing_) {
    values_ = backing_->load();
  }
}

UserDefaults::~UserDefaults() = default;

// A name must start with an ASCII letter or digit and otherwise use only ASCII letters, digits,
// '.', '_' and '-'. It therefore cannot hold '/' or start with '.', and "<name>.json" stays a
// single file in the folder. For example, "com.example.app" passes, while ".hidden" and "a/b"
// fail.
bool UserDefaults::isValidSuiteName(std::string_view name) {
  if (name.empty() || !std::isalnum(static_cast<unsigned char>(name.front()))) {
    return false;
  }
  for (const char character : name) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte > 0x7F || !(std::isalnum(byte) || character == '.' || character == '_' || character == '-')) {
      return false;
    }
  }
  return true;
}

// Gives <configuration folder>/korvanite/defaults, or nothing when no configuration folder is
// known.
std::optional<std::filesystem::path> UserDefaults::defaultFolder() {
  if (auto configuration = userConfigurationDirectory()) {
    return *configuration / "korvanite" / "defaults";
  }
  return std::nullopt;
}

std::unique_ptr<UserDefaults> UserDefaults::openUnshared(const std::filesystem::path& folder,
                                                         std::string_view name) {
  if (!isValidSuiteName(name)) {
    throw DefaultsError(DefaultsError::Reason::invalidSuiteName,
                        "invalid defaults suite name \"" + std::string(name) + "\"");
  }
  // A relative folder would depend on the working directory at each write, so it is refused, with
  // noConfigurationFolder as the reason.
  if (!folder.is_absolute()) {
    throw DefaultsError(DefaultsError::Reason::noConfigurationFolder,
                        "the defaults folder must be an absolute path: \"" + folder.string() + "\"");
  }
  auto backing = std::make_unique<FileBacking>();
  backing->folder = folder;
  backing->fileName = std::string(name) + ".json";
  // The constructor is private, so make_unique cannot be used; the file is loaded inside the
  // constructor.
  return std::unique_ptr<UserDefaults>(new UserDefaults(std::string(name), std::move(backing)));
}

UserDefaults& UserDefaults::suite(std::string_view name) {
  // Function-local statics give the process one registry, created on the first call.
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<UserDefaults>, std::less<>> registry;
  // The lock covers the lookup, the validation and the first load, so two threads asking for a new
  // suite get the same instance and the file is read only once.
  const std::lock_guard lock(mutex);
  if (auto found = registry.find(name); found != registry.end()) {
    return *found->second;
  }
  // Validation can follow the lookup because an invalid name never enters the registry.
  if (!isValidSuiteName(name)) {
    throw DefaultsError(DefaultsError::Reason::invalidSuiteName,
                        "invalid defaults suite name \"" + std::string(name) + "\"");
  }
  const auto folder = defaultFolder();
  if (!folder) {
    throw DefaultsError(DefaultsError::Reason::noConfigurationFolder,
                        "neither XDG_CONFIG_HOME nor a home folder is known");
  }
  auto store = openUnshared(*folder, name);
  // The reference stays valid after the move, since the registry owns the same heap object and no
  // entry is ever removed.
  UserDefaults& result = *store;
  registry.emplace(std::string(name), std::move(store));
  return result;
}

UserDefaults& UserDefaults::standard() {
  // If applicationIdentifier is not a valid suite name, this throws invalidSuiteName.
  return suite(applicationIdentifier());
}

std::unique_ptr<UserDefaults> UserDefaults::inMemory() {
  // Without a backing, file() gives nothing, and a commit only checks that the values would
  // encode.
  return std::unique_ptr<UserDefaults>(new UserDefaults(std::string(), nullptr));
}

std::optional<std::filesystem::path> UserDefaults::file() const {
  if (!backing_) {
    return std::nullopt;
  }
  return backing_->path();
}

// Returns a copy, so later changes to the suite do not affect it.
std::optional<DefaultsValue> UserDefaults::object(std::string_view key) const {
  if (auto found = values_.find(key); found != values_.end()) {
    return found->second;
  }
  return std::nullopt;
}

bool UserDefaults::contains(std::string_view key) const {
  return values_.find(key) != values_.end();
}

std::vector<std::string> UserDefaults::keys() const {
  std::vector<std::string> result;
  result.reserve(values_.size());
  for (const auto& [key, value] : values_) {
    result.push_back(key);
  }
  return result;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
  if (auto found = values_.find(key); found != values_.end() && found->second.text()) {
    return *found->second.text();
  }
  return std::nullopt;
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
  if (auto found = values_.find(key); found != values_.end()) {
    return found->second.boolean();
  }
  return std::nullopt;
}

std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const {
  if (auto found = values_.find(key); found != values_.end()) {
    return found->second.integer();
  }
  return std::nullopt;
}

// This is the only typed reader that converts: a stored integer 3 reads as 3.0, but a text "3"
// gives nothing, and integers beyond 2^53 may round.
std::optional<double> UserDefaults::real(std::string_view key) const {
  if (auto found = values_.find(key); found != values_.end()) {
    if (auto number = found->second.real()) {
      return number;
    }
    if (auto number = found->second.integer()) {
      return static_cast<double>(*number);
    }
  }
  return std::nullopt;
}

std::optional<DefaultsValue::Data> UserDefaults::data(std::string_view key) const {
  if (auto found = values_.find(key); found != values_.end() && found->second.data()) {
    return *found->second.data();
  }
  return std::nullopt;
}

std::optional<DefaultsValue::Array> UserDefaults::array(std::string_view key) const {
  if (auto found = values_.find(key); found != values_.end() && found->second.array()) {
    return *found->second.array();
  }
  return std::nullopt;
}

std::optional<DefaultsValue::Dictionary> UserDefaults::dictionary(std::string_view key) const {
  if (auto found = values_.find(key); found != values_.end() && found->second.dictionary()) {
    return *found->second.dictionary();
  }
  return std::nullopt;
}

// Reads any value as a flag. A missing key, data, an array or a dictionary gives false; integers
// and doubles are true when nonzero; texts follow the rule below.
bool UserDefaults::convertedBoolean(std::string_view key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) {
    return false;
  }
  const DefaultsValue& value = found->second;
  if (auto flag = value.boolean()) {
    return *flag;
  }
  if (auto number = value.integer()) {
    return *number != 0;
  }
  if (auto number = value.real()) {
    return *number != 0;
  }
  // After leading white space, one optional sign and any leading zeros, a text is true when the
  // next character is Y, y, T, t or 1–9. So "  +007" and "yes" are true, while "000", "-0", "no",
  // "" and " 0.5" are false.
  if (const std::string* text = value.text()) {
    std::size_t index = 0;
    while (index < text->size() && std::isspace(static_cast<unsigned char>((*text)[index]))) {
      ++index;
    }
    if (index < text->size() && ((*text)[index] == '+' || (*text)[index] == '-')) {
      ++index;
    }
    while (index < text->size() && (*text)[index] == '0') {
      ++index;
    }
    if (index == text->size()) {
      return false;
    }
    const char first = (*text)[index];
    return first == 'Y' || first == 'y' || first == 'T' || first == 't' || (first >= '1' && first <= '9');
  }
  return false;
}

// values_ changes only after the write or the check succeeds; a throw from store leaves the
// earlier values in memory.
void UserDefaults::commit(Values values) {
  if (backing_) {
    backing_->store(values);
  } else {
    // The in-memory store refuses the same values a file would, so previews and tests see the
    // failures the application would.
    try {
      (void)defaults::encodeDocument(values);
    } catch (const json::EncodingError& error) {
      throw DefaultsError(DefaultsError::Reason::invalidValue, error.what());
    }
  }
  values_ = std::move(values);
}

void UserDefaults::set(std::string_view key, DefaultsValue value) {
  // Working on a copy keeps values_ untouched if the commit fails; each set therefore copies the
  // whole suite and rewrites the whole file.
  Values next = values_;
  next.insert_or_assign(std::string(key), std::move(value));
  commit(std::move(next));
}

void UserDefaults::remove(std::string_view key) {
  // Removing an absent key writes nothing.
  if (!contains(key)) {
    return;
  }
  Values next = values_;
  // find cannot give end here, because contains has just found the key in the same map.
  next.erase(next.find(key));
  commit(std::move(next));
}

}  // namespace korvanite::platform
