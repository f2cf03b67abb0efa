#include "Platform/Bundle/InfoPlist.h"

#include <pugixml.hpp>

#include "Platform/Foundation/SafeFileError.h"
#include "Platform/Foundation/SafeRead.h"
#include "Platform/Log/Logger.h"

namespace korvanite::platform {

namespace {

// An Info.plist of this application holds a few dozen keys; a larger file is not ours.
constexpr std::size_t maximumSize = 1 << 20;

}  // namespace

InfoPlist InfoPlist::parse(std::string_view text) {
  pugi::xml_document document;
  // The default parse options neither expand entities beyond the predefined five nor read a DTD.
  const pugi::xml_parse_result result = document.load_buffer(text.data(), text.size(), pugi::parse_default);
  if (!result) {
    throw InfoPlistError(std::string("Info.plist is not well-formed XML: ") + result.description());
  }
  const pugi::xml_node plist = document.child("plist");
  const pugi::xml_node dictionary = plist.child("dict");
  if (!plist || !dictionary) {
    throw InfoPlistError("Info.plist has no dictionary at its top");
  }
  InfoPlist info;
  for (pugi::xml_node key = dictionary.child("key"); key; key = key.next_sibling("key")) {
    const pugi::xml_node value = key.next_sibling();
    const std::string name = key.child_value();
    const std::string_view type = value ? value.name() : "";
    if (type.empty() || type == "key") {
      continue;  // a key without a value
    }
    // A key given twice holds its last value, whatever the type of the earlier one.
    info.keys_.insert(name);
    info.strings_.erase(name);
    info.booleans_.erase(name);
    if (type == "string") {
      info.strings_.emplace(name, value.child_value());
    } else if (type == "true" || type == "false") {
      info.booleans_.emplace(name, type == "true");
    }
  }
  return info;
}

InfoPlist InfoPlist::read(const std::filesystem::path& applicationFolder) {
  const std::filesystem::path file = applicationFolder / "Contents" / "Info.plist";
  // A file of the installed program, read as the bundle's other files are.
  std::optional<std::string> text;
  try {
    text = readIfSafe(file, FileTrust::shipped, maximumSize);
  } catch (const SafeFileError& error) {
    if (error.reason() == SafeFileError::Reason::tooLarge) {
      throw InfoPlistError("Info.plist is too large: " + file.string());
    }
    throw InfoPlistError(std::string("Info.plist cannot be read: ") + error.what());
  }
  if (!text) {
    throw InfoPlistError("Info.plist cannot be opened: " + file.string());
  }
  return parse(*text);
}

std::optional<std::string> InfoPlist::string(std::string_view key) const {
  const auto found = strings_.find(key);
  if (found == strings_.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::optional<bool> InfoPlist::boolean(std::string_view key) const {
  const auto found = booleans_.find(key);
  if (found == booleans_.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::optional<std::string> InfoPlist::stringValue(const std::filesystem::path& applicationFolder,
                                                  std::string_view key, const LogSink& log) {
  try {
    return read(applicationFolder).string(key);
  } catch (const InfoPlistError& error) {
    appLogger("Bundle", log)
        .error(std::string("infoPlistUnreadable key=") + std::string(key) + " reason=" + error.what());
    return std::nullopt;
  }
}

}  // namespace korvanite::platform
