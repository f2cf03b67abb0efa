/*
 * Keeps the menu's entries in order and gives each key a numeric id, handed out from nextId_ the
 * first time the key is seen. ids_ never drops a key, so a key that comes back gets its old id.
 * setEntries() compares the new list with the last one by key order: a layout change raises the
 * revision, while entries that only changed are listed one by one with their new and vanished
 * properties. The queries build properties from the current entries on each call and throw
 * MenuRequestError for ids the menu does not hold.
 */
#include "Platform/StatusNotifier/ExportedMenu.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace korvanite::platform {

namespace {

MenuRequestError unknownId(std::int32_t id) {
  return MenuRequestError("the menu holds no entry " + std::to_string(id));
}

}  // namespace

// Doubles each underscore, so a label such as "a_b" reaches the host as "a__b" and is shown as
// written rather than taken as an access-key marker.
std::string ExportedMenu::escapedLabel(std::string_view label) {
  std::string escaped;
  escaped.reserve(label.size());
  for (const char character : label) {
    escaped += character;
    if (character == '_') {
      escaped += '_';
    }
  }
  return escaped;
}

MenuUpdate ExportedMenu::setEntries(std::vector<MenuEntry> entries) {
  // Every key is checked before any id is handed out, so a list with a repeated key throws without
  // changing the menu.
  std::set<std::string_view> keys;
  for (const MenuEntry& entry : entries) {
    if (!keys.insert(entry.key).second) {
      throw std::invalid_argument("the menu's key \"" + entry.key + "\" is given twice");
    }
  }
  for (const MenuEntry& entry : entries) {
    if (!ids_.contains(entry.key)) {
      ids_.emplace(entry.key, nextId_++);
    }
  }
  MenuUpdate update;
  // The same keys in the same order keep the layout, and any addition, removal or reordering
  // changes it; going from [a, b] to [b, a] raises the revision.
  update.layoutChanged =
      !std::equal(entries.begin(), entries.end(), entries_.begin(), entries_.end(),
                  [](const MenuEntry& one, const MenuEntry& other) { return one.key == other.key; });
  if (update.layoutChanged) {
    // The host reads the whole layout again, with every property in it.
    ++revision_;
  } else {
    // Both lists have the same length here, since their key sequences are equal.
    for (std::size_t index = 0; index < entries.size(); ++index) {
      const MenuProperties before = propertiesOf(entries_[index]);
      const MenuProperties after = propertiesOf(entries[index]);
      const std::int32_t id = ids_.find(entries[index].key)->second;
      MenuProperties changed;
      for (const auto& [name, value] : after) {
        const auto earlier = before.find(name);
        // A new property or one with a different value is sent in full; enabling a disabled entry
        // drops "enabled" and so lands in removed, not updated.
        if (earlier == before.end() || earlier->second != value) {
          changed.emplace(name, value);
        }
      }
      std::vector<std::string> gone;
      for (const auto& [name, value] : before) {
        if (!after.contains(name)) {
          gone.push_back(name);
        }
      }
      if (!changed.empty()) {
        update.updated.emplace_back(id, std::move(changed));
      }
      if (!gone.empty()) {
        update.removed.emplace_back(id, std::move(gone));
      }
    }
  }
  entries_ = std::move(entries);
  return update;
}

std::optional<std::int32_t> ExportedMenu::idOf(std::string_view key) const {
  // The current entries are searched first because ids_ still holds keys that have left, and those
  // must not resolve.
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const MenuEntry& entry) { return entry.key == key; });
  if (found == entries_.end()) {
    return std::nullopt;
  }
  return ids_.find(key)->second;
}

const MenuEntry* ExportedMenu::entryWith(std::int32_t id) const {
  for (const MenuEntry& entry : entries_) {
    // This lookup cannot fail: every held key was given an id in setEntries().
    if (ids_.find(entry.key)->second == id) {
      return &entry;
    }
  }
  return nullptr;
}

bool ExportedMenu::holds(std::int32_t id) const {
  return id == rootId || entryWith(id) != nullptr;
}

MenuProperties ExportedMenu::propertiesOf(const MenuEntry& entry) {
  // A property at its default value is left out, as hosts expect.
  MenuProperties properties{{"label", escapedLabel(entry.label)}};
  if (!entry.enabled) {
    properties.emplace("enabled", false);
  }
  // checked is optional: unset means no check mark at all, while false still gives a checkmark
  // toggle shown unchecked.
  if (entry.checked) {
    properties.emplace("toggle-type", std::string("checkmark"));
    properties.emplace("toggle-state", std::int32_t{*entry.checked ? 1 : 0});
  }
  return properties;
}

MenuProperties ExportedMenu::propertiesOf(std::int32_t id) const {
  if (id == rootId) {
    return {{"children-display", std::string("submenu")}};
  }
  const MenuEntry* entry = entryWith(id);
  if (!entry) {
    throw unknownId(id);
  }
  return propertiesOf(*entry);
}

MenuProperties ExportedMenu::only(const MenuProperties& properties, const std::vector<std::string>& names) {
  // An empty list of names gives every property.
  if (names.empty()) {
    return properties;
  }
  MenuProperties chosen;
  for (const std::string& name : names) {
    if (const auto found = properties.find(name); found != properties.end()) {
      chosen.insert(*found);
    }
  }
  return chosen;
}

MenuNode ExportedMenu::layout(std::int32_t parentId, std::int32_t depth,
                              const std::vector<std::string>& names) const {
  // propertiesOf() throws for a parent the menu does not hold, so the whole layout request fails.
  MenuNode node{parentId, only(propertiesOf(parentId), names), {}};
  // Only the root has entries below it, so any depth other than 0 reaches all of them.
  if (parentId == rootId && depth != 0) {
    // Entries are leaves, each with an empty list of children.
    for (const MenuEntry& entry : entries_) {
      node.children.push_back({ids_.find(entry.key)->second, only(propertiesOf(entry), names), {}});
    }
  }
  return node;
}

std::vector<MenuItemProperties> ExportedMenu::groupProperties(const std::vector<std::int32_t>& ids,
                                                              const std::vector<std::string>& names) const {
  std::vector<MenuItemProperties> result;
  // No ids gives every entry, but not the root.
  if (ids.empty()) {
    for (const MenuEntry& entry : entries_) {
      result.emplace_back(ids_.find(entry.key)->second, only(propertiesOf(entry), names));
    }
    return result;
  }
  // A host may name an id any number of times; the answer holds at most the entries and the root.
  std::set<std::int32_t> answered;
  for (const std::int32_t id : ids) {
    // Ids the menu does not hold are skipped without an error; ids [3, 3, 99] with only 3 held
    // give one item, for 3.
    if (holds(id) && answered.insert(id).second) {
      result.emplace_back(id, only(propertiesOf(id), names));
    }
  }
  return result;
}

MenuValue ExportedMenu::property(std::int32_t id, const std::string& name) const {
  const MenuProperties properties = propertiesOf(id);
  const auto found = properties.find(name);
  if (found == properties.end()) {
    throw MenuRequestError("the entry " + std::to_string(id) + " has no property \"" + name + "\"");
  }
  return found->second;
}

std::optional<MenuEntry> ExportedMenu::chosenBy(std::int32_t id, std::string_view eventId) const {
  if (id == rootId) {
    return std::nullopt;
  }
  const MenuEntry* entry = entryWith(id);
  if (!entry) {
    throw unknownId(id);
  }
  // Only a click on an enabled entry chooses it; any other event on a held entry is accepted and
  // ignored.
  if (eventId != "clicked" || !entry->enabled) {
    return std::nullopt;
  }
  return *entry;
}

bool ExportedMenu::stillChooses(const MenuEntry& chosen) const {
  const auto now = std::find_if(entries_.begin(), entries_.end(),
                                [&](const MenuEntry& entry) { return entry.key == chosen.key; });
  // A key that is gone, disabled or whose check state changed since the click no longer counts as
  // chosen.
  return now != entries_.end() && now->enabled && now->checked == chosen.checked;
}

}  // namespace korvanite::platform
