/*
 * Turns the feed text into AppcastRelease values with pugixml. parse checks the size, the XML and
 * the rss/channel frame, then passes each item to readItem, which keeps the item's elements and
 * has readEnclosure read its single enclosure. Names are compared through localName, so prefixes
 * never matter. The first bad item throws, and no partial list is returned.
 */
#include "Platform/Updates/Feed/AppcastFeed.h"

#include <charconv>
#include <map>
#include <pugixml.hpp>

#include "Platform/Updates/Feed/HttpsAddress.h"

namespace korvanite::platform {

namespace {

// Everything after the first colon, or the whole name when it has none: "sparkle:version" gives
// "version".
std::string_view localName(const char* name) {
  const std::string_view text(name);
  const std::size_t colon = text.find(':');
  return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

// The first element child with that local name, or a null node (which tests false) when there is
// none; later ones are ignored.
pugi::xml_node childNamed(const pugi::xml_node& parent, std::string_view name) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && localName(child.name()) == name) {
      return child;
    }
  }
  return {};
}

// The text of an element: its character data and CDATA sections, markup inside left out.
std::string textOf(const pugi::xml_node& element) {
  std::string text;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    }
  }
  return text;
}

// Strips spaces, tabs, CR and LF at both ends, so " 12\n" becomes "12"; all-blank text gives an
// empty string.
std::string trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

// Nothing both when the element is missing and when its trimmed text is empty, so <channel>
// </channel> counts as no channel.
std::optional<std::string> optionalText(const pugi::xml_node& item, std::string_view name) {
  const pugi::xml_node element = childNamed(item, name);
  if (!element) {
    return std::nullopt;
  }
  std::string text = trimmed(textOf(element));
  if (text.empty()) {
    return std::nullopt;
  }
  return text;
}

std::uint64_t parseLength(std::string_view text, const std::string& where) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits that fit in 64 bits. from_chars takes no sign or blanks here, so
  // "-5", " 1024" (the attribute is not trimmed) and "12kB" all fail, as do 0 and anything above
  // 512 MiB.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
      value > AppcastFeed::maximumArchiveSize) {
    throw AppcastError(where + ": the enclosure's length \"" + std::string(text) +
                       "\" is not a number of bytes from 1 to 536870912");
  }
  return value;
}

AppcastEnclosure readEnclosure(const pugi::xml_node& item, const std::string& where,
                               std::map<std::string, std::string>& properties) {
  pugi::xml_node enclosure;
  for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && localName(child.name()) == "enclosure") {
      if (enclosure) {
        throw AppcastError(where + " has more than one enclosure");
      }
      enclosure = child;
    }
  }
  if (!enclosure) {
    throw AppcastError(where + " has no enclosure");
  }
  for (const pugi::xml_attribute& attribute : enclosure.attributes()) {
    // Attributes are keyed by local name; insert_or_assign lets a later attribute with the same
    // local name replace an earlier one.
    properties.insert_or_assign(std::string(localName(attribute.name())), attribute.value());
  }
  AppcastEnclosure result;
  result.url = properties.count("url") != 0 ? properties.at("url") : std::string();
  if (!isHttpsAddress(result.url)) {
    throw AppcastError(where + ": the enclosure's address \"" + result.url + "\" is not an https address");
  }
  result.length =
      parseLength(properties.count("length") != 0 ? properties.at("length") : std::string(), where);
  result.edSignature =
      properties.count("edSignature") != 0 ? trimmed(properties.at("edSignature")) : std::string();
  // Here the signature only has to be non-blank; its Base64 is not decoded.
  if (result.edSignature.empty()) {
    throw AppcastError(where + ": the enclosure has no signature");
  }
  return result;
}

AppcastRelease readItem(const pugi::xml_node& item, std::size_t index) {
  const std::string where = "item " + std::to_string(index + 1);
  AppcastRelease release;
  for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && localName(child.name()) != "enclosure") {
      // Each element other than the enclosure is stored trimmed; a repeated element keeps its last
      // value.
      release.item.properties.insert_or_assign(std::string(localName(child.name())), trimmed(textOf(child)));
    }
  }
  release.enclosure = readEnclosure(item, where, release.item.enclosureProperties);

  // The enclosure's attributes may carry the versions as well; the item's own elements come second.
  const auto property = [&](const char* key) -> std::optional<std::string> {
    // A blank value is passed over, so version="" on the enclosure falls back to a <version>
    // element.
    for (const auto* map : {&release.item.enclosureProperties, &release.item.properties}) {
      const auto found = map->find(key);
      if (found != map->end() && !trimmed(found->second).empty()) {
        return trimmed(found->second);
      }
    }
    return std::nullopt;
  };
  const std::optional<std::string> version = property("version");
  if (!version) {
    throw AppcastError(where + " has no version");
  }
  release.item.versionText = *version;
  release.item.displayVersionText = property(AppcastItem::shortVersionKey).value_or(*version);
  // These three read the first element of each name through childNamed, while the property map
  // above holds the last one.
  release.channel = optionalText(item, "channel");
  release.minimumSystemVersion = optionalText(item, "minimumSystemVersion");
  release.releaseNotes = optionalText(item, "description").value_or(std::string());
  return release;
}

}  // namespace

std::vector<AppcastRelease> AppcastFeed::parse(std::string_view document) {
  if (document.size() > maximumFeedSize) {
    throw AppcastError("the update feed is larger than 1 MiB");
  }
  pugi::xml_document xml;
  const pugi::xml_parse_result result =
      xml.load_buffer(document.data(), document.size(), pugi::parse_default);
  if (!result) {
    throw AppcastError(std::string("the update feed is not well-formed XML: ") + result.description());
  }
  const pugi::xml_node rss = xml.document_element();
  // The root must be rss under any prefix, and only its first channel is read.
  if (!rss || localName(rss.name()) != "rss") {
    throw AppcastError("the update feed is not an RSS document");
  }
  const pugi::xml_node channel = childNamed(rss, "channel");
  if (!channel) {
    throw AppcastError("the update feed has no channel");
  }
  std::vector<AppcastRelease> releases;
  for (pugi::xml_node child = channel.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && localName(child.name()) == "item") {
      // Any failing item throws, so releases.size() is the number of items already read, which is
      // this item's zero-based position.
      releases.push_back(readItem(child, releases.size()));
    }
  }
  return releases;
}

}  // namespace korvanite::platform
