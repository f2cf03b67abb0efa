// A flat menu as the desktop's tray host reads it over com.canonical.dbusmenu and draws it itself: the
// entries under ids that stay with them, the properties the host draws each with, the layout's revision,
// what changed between two states of the menu, and the answers to the host's requests. Every request
// comes from another program and is checked here before anything is used: an id the menu does not hold is
// refused, any depth and any list of property names are answered. Plain C++, so that the fuzz build
// covers it; DBusMenuExporter only converts values to and from D-Bus.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace korvanite::platform {

// One property value of an entry: a flag, a number or a text.
using MenuValue = std::variant<bool, std::int32_t, std::string>;
// Property values by name ("label", "enabled", "toggle-type", "toggle-state", "children-display").
using MenuProperties = std::map<std::string, MenuValue>;

// One entry as the program describes it.
struct MenuEntry {
  // Names the entry across updates: the entry of a key keeps its id for as long as the menu lives.
  std::string key;
  // The text as shown; an underscore in it is shown as it is.
  std::string label;
  // A disabled entry is drawn faded and cannot be chosen.
  bool enabled = true;
  // A check mark beside the label and whether it is set; none for a plain entry.
  std::optional<bool> checked;

  bool operator==(const MenuEntry&) const = default;
};

// A part of the layout: an entry (or the root, id 0) with its properties and the entries below it.
struct MenuNode {
  std::int32_t id = 0;
  MenuProperties properties;
  std::vector<MenuNode> children;

  bool operator==(const MenuNode&) const = default;
};

// The properties of one entry, by its id.
using MenuItemProperties = std::pair<std::int32_t, MenuProperties>;
// The names of properties an entry no longer has (they have their default values again), by its id.
using MenuItemRemovedProperties = std::pair<std::int32_t, std::vector<std::string>>;

// What a change of the entries means for a host that already read the menu.
struct MenuUpdate {
  // Entries came, went or moved: the layout has a new revision and is read again.
  bool layoutChanged = false;
  // Entries that stayed and changed, with their changed or new properties and the ones now default.
  std::vector<MenuItemProperties> updated;
  std::vector<MenuItemRemovedProperties> removed;

  bool operator==(const MenuUpdate&) const = default;
};

// A request that names what the menu does not hold; what() says what.
class MenuRequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ExportedMenu {
 public:
  static constexpr std::int32_t rootId = 0;

  // Makes entries the menu's, in their order, and says what changed. Keys are unique; a repeated key is
  // refused (std::invalid_argument) and the menu stays as it was.
  MenuUpdate setEntries(std::vector<MenuEntry> entries);
  const std::vector<MenuEntry>& entries() const { return entries_; }
  // Counts the changes of the layout, from 1.
  std::uint32_t revision() const { return revision_; }
  // The id of the entry of that key; none while the menu does not hold it.
  std::optional<std::int32_t> idOf(std::string_view key) const;

  // The part below parentId, depth levels deep (a negative depth: all of it; 0: the part alone), with
  // only the properties named (every property when none is). Throws MenuRequestError for an unknown id.
  MenuNode layout(std::int32_t parentId, std::int32_t depth, const std::vector<std::string>& names) const;
  // The named properties (all when none is) of the entries named (all entries when none is), each entry
  // once, in the order first named; ids the menu does not hold are left out.
  std::vector<MenuItemProperties> groupProperties(const std::vector<std::int32_t>& ids,
                                                  const std::vector<std::string>& names) const;
  // One property; throws MenuRequestError for an unknown id or a property the entry does not have.
  MenuValue property(std::int32_t id, const std::string& name) const;
  // The entry that an event chooses, as it is then: a "clicked" on an enabled entry. Every other event,
  // and one on the root, chooses nothing. Throws MenuRequestError for an unknown id.
  std::optional<MenuEntry> chosenBy(std::int32_t id, std::string_view eventId) const;
  // Whether an entry chosen earlier may still be acted on: the menu holds the entry of its key, enabled
  // and with the check mark it had when it was chosen. A host's choice is carried out only after its call
  // has been answered, and the entries may have changed in between.
  bool stillChooses(const MenuEntry& chosen) const;
  bool holds(std::int32_t id) const;

  // The label as a host reads it: an underscore there marks the next letter as the entry's access key,
  // so one that is meant as text is doubled.
  static std::string escapedLabel(std::string_view label);

 private:
  MenuProperties propertiesOf(std::int32_t id) const;
  static MenuProperties propertiesOf(const MenuEntry& entry);
  static MenuProperties only(const MenuProperties& properties, const std::vector<std::string>& names);
  const MenuEntry* entryWith(std::int32_t id) const;

  std::vector<MenuEntry> entries_;
  std::map<std::string, std::int32_t, std::less<>> ids_;
  std::int32_t nextId_ = 1;
  std::uint32_t revision_ = 1;
};

}  // namespace korvanite::platform
