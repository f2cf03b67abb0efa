// A tray host's requests to the status menu, as any program on the session bus may send them: a sequence
// of the program's own changes of the entries and of requests with any ids, depths, property names and
// events. Every answer must hold to the menu: an id the menu does not hold is refused, an answer names only
// the properties asked for and each entry once, a click chooses only an enabled entry, the last choice
// stands only while its entry is held, enabled and with the same check mark, and an entry keeps its id.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/StatusNotifier/ExportedMenu.h"

namespace {

using namespace korvanite::platform;

// Hands out the fuzzer's bytes in order, each read at most once; past the end every byte reads as
// 0, so a request can always be built in full even when the input runs out.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return used_ >= size_; }
  std::uint8_t byte() { return used_ < size_ ? data_[used_++] : 0; }
  // Four bytes taken high byte first and reinterpreted as signed, so FF FF FF FF gives -1 and 00
  // 00 01 00 gives 256; missing bytes count as 0.
  std::int32_t number() {
    std::uint32_t value = 0;
    for (int index = 0; index < 4; ++index) {
      value = (value << 8) | byte();
    }
    std::int32_t result = 0;
    std::memcpy(&result, &value, sizeof result);
    return result;
  }
  // Small ids are the ones the menu holds; the others must be refused.
  std::int32_t id() { return byte() % 2 == 0 ? static_cast<std::int32_t>(byte() % 12) - 1 : number(); }
  // Up to 23 characters, cut short if the input ends first.
  std::string text() {
    const std::size_t length = byte() % 24;
    std::string value;
    for (std::size_t index = 0; index < length && !empty(); ++index) {
      value += static_cast<char>(byte());
    }
    return value;
  }
  // Zero to three names, each either one of the seven known property names, chosen by (choice / 2)
  // % 7 when choice is even, or arbitrary text when it is odd.
  std::vector<std::string> names() {
    static const char* const known[] = {
        "label", "enabled", "toggle-type", "toggle-state", "children-display", "visible", "type"};
    std::vector<std::string> result(byte() % 4);
    for (std::string& name : result) {
      const std::uint8_t choice = byte();
      name = choice % 2 == 0 ? known[(choice / 2) % 7] : text();
    }
    return result;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t used_ = 0;
};

// Aborts so the fuzzer records the input that broke a rule.
void check(bool holds) {
  if (!holds) {
    std::abort();
  }
}

// An empty list of names asks for every property, so anything passes; otherwise each returned
// property must be among the names asked for.
bool onlyNamed(const MenuProperties& properties, const std::vector<std::string>& names) {
  for (const auto& [name, value] : properties) {
    bool named = names.empty();
    for (const std::string& asked : names) {
      named = named || asked == name;
    }
    if (!named) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  ExportedMenu menu;
  // The first id seen for each key; every later update must give that key the same id.
  std::map<std::string, std::int32_t> ids;
  std::optional<MenuEntry> lastChosen;
  // At most 64 steps, so one input stays quick; the low byte picks the kind of step.
  for (int step = 0; step < 64 && !input.empty(); ++step) {
    switch (input.byte() % 5) {
      case 0: {
        std::vector<MenuEntry> entries(input.byte() % 7);
        for (MenuEntry& entry : entries) {
          // Keys come only from 'a' to 'h', so a list of up to six entries often repeats a key,
          // which exercises the rejected-update path.
          entry.key = std::string(1, static_cast<char>('a' + input.byte() % 8));
          entry.label = input.text();
          const std::uint8_t flags = input.byte();
          entry.enabled = (flags & 1) != 0;
          // When bit 2 is clear, checked keeps its default, so entries without a check mark are
          // generated as well.
          if ((flags & 2) != 0) {
            entry.checked = (flags & 4) != 0;
          }
        }
        const auto before = menu.entries();
        const auto revision = menu.revision();
        try {
          const MenuUpdate update = menu.setEntries(entries);
          check(menu.entries() == entries);
          // The revision moves up by exactly one when the layout changed, and stays put otherwise.
          check(update.layoutChanged == (menu.revision() == revision + 1));
          for (const MenuEntry& entry : entries) {
            const auto id = menu.idOf(entry.key);
            check(id.has_value() && *id > 0);
            const auto [known, fresh] = ids.emplace(entry.key, *id);
            check(fresh || known->second == *id);
          }
          // After an update, an earlier choice stands only if an entry with its key is still
          // enabled and carries the same check mark.
          if (lastChosen) {
            bool stands = false;
            for (const MenuEntry& entry : entries) {
              stands = stands || (entry.key == lastChosen->key && entry.enabled &&
                                  entry.checked == lastChosen->checked);
            }
            check(menu.stillChooses(*lastChosen) == stands);
          }
        } catch (const std::invalid_argument&) {
          // A rejected list must leave both the entries and the revision as they were.
          check(menu.entries() == before && menu.revision() == revision);
        }
        break;
      }
      case 1: {
        const std::int32_t id = input.id();
        // Like the ids: mostly -1 to 2, sometimes any 32-bit depth.
        const std::int32_t depth =
            input.byte() % 2 == 0 ? static_cast<std::int32_t>(input.byte() % 4) - 1 : input.number();
        const auto names = input.names();
        try {
          const MenuNode node = menu.layout(id, depth, names);
          check(menu.holds(id) && node.id == id && onlyNamed(node.properties, names));
          // Only the root has children, one per entry, and only when the depth is not 0; a child
          // never carries children of its own.
          const bool withEntries = id == ExportedMenu::rootId && depth != 0;
          check(node.children.size() == (withEntries ? menu.entries().size() : 0));
          for (const MenuNode& child : node.children) {
            check(child.children.empty() && onlyNamed(child.properties, names) && menu.holds(child.id));
          }
        } catch (const MenuRequestError&) {
          check(!menu.holds(id));
        }
        break;
      }
      case 2: {
        std::vector<std::int32_t> asked(input.byte() % 5);
        for (std::int32_t& id : asked) {
          id = input.id();
        }
        const auto names = input.names();
        const auto group = menu.groupProperties(asked, names);
        // An empty list of ids answers for every entry; each answered id appears once and is held.
        check(!asked.empty() || group.size() == menu.entries().size());
        std::set<std::int32_t> answered;
        for (const auto& [id, properties] : group) {
          check(menu.holds(id) && onlyNamed(properties, names) && answered.insert(id).second);
        }
        break;
      }
      case 3: {
        const std::int32_t id = input.id();
        const auto names = input.names();
        const std::string name = names.empty() ? std::string("label") : names.front();
        try {
          const MenuValue value = menu.property(id, name);
          // A single property must match what a depth-0 layout of the same id reports; a refusal
          // means the id is not held or the layout lacks that name.
          check(menu.layout(id, 0, {name}).properties.at(name) == value);
        } catch (const MenuRequestError&) {
          check(!menu.holds(id) || !menu.layout(id, 0, {name}).properties.contains(name));
        }
        break;
      }
      default: {
        const std::int32_t id = input.id();
        const std::uint8_t choice = input.byte();
        // Half the events are "clicked" and the rest arbitrary text, which must never choose
        // anything.
        const std::string event = choice % 2 == 0 ? std::string("clicked") : input.text();
        try {
          const auto chosen = menu.chosenBy(id, event);
          check(menu.holds(id));
          if (chosen) {
            check(event == "clicked" && menu.idOf(chosen->key) == id && chosen->enabled);
            check(menu.stillChooses(*chosen));
            lastChosen = chosen;
          }
        } catch (const MenuRequestError&) {
          check(!menu.holds(id));
        }
        break;
      }
    }
  }
  return 0;
}
