// The menu a tray host reads: the properties each entry is drawn with, ids that stay with their entries,
// what a change of the entries tells the host, and the answers to a host's requests, including the ones
// that name what the menu does not hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Platform/StatusNotifier/ExportedMenu.h"

namespace korvanite::platform {
namespace {

// Fields in order are key, label, enabled and checked. A checked value of false still makes this a
// check-mark entry, drawn with toggle-state 0.
const MenuEntry kSwitch{"display", "iPad Display", true, false};
// A disabled entry with no check mark: its layout carries enabled false and no toggle properties.
const MenuEntry kStatus{"status", "Off", false, std::nullopt};
const MenuEntry kSettings{"settings", "Settings…", true, std::nullopt};
const MenuEntry kQuit{"quit", "Quit Korvanite", true, std::nullopt};

// The switch as later states of the menu show it.
MenuEntry switchWith(void (*change)(MenuEntry&)) {
  // Starts from a copy of kSwitch, so each variant keeps the key display and differs only in the
  // one field the lambda sets.
  MenuEntry entry = kSwitch;
  change(entry);
  return entry;
}
const MenuEntry kSwitchOn = switchWith([](MenuEntry& e) { e.checked = true; });
const MenuEntry kSwitchBlocked = switchWith([](MenuEntry& e) { e.enabled = false; });
const MenuEntry kSwitchPlain = switchWith([](MenuEntry& e) { e.checked.reset(); });

// One setEntries call on an empty menu is one layout change, after which revision() reads 2.
ExportedMenu menuOf(std::vector<MenuEntry> entries) {
  ExportedMenu menu;
  menu.setEntries(std::move(entries));
  return menu;
}

TEST(ExportedMenuTest, EachEntryIsDrawnWithItsNonDefaultPropertiesUnderTheRoot) {
  // Ids follow the entries' order from 1, with the root as 0. Worked: the third label snake_case
  // is sent as snake__case, and its checked true becomes toggle-state 1.
  const ExportedMenu menu = menuOf({kSwitch, kStatus, {"underscored", "snake_case", true, true}, kQuit});
  const MenuNode expected{0,
                          {{"children-display", std::string("submenu")}},
                          {{1,
                            {{"label", std::string("iPad Display")},
                             {"toggle-type", std::string("checkmark")},
                             {"toggle-state", std::int32_t{0}}},
                            {}},
                           {2, {{"label", std::string("Off")}, {"enabled", false}}, {}},
                           {3,
                            {{"label", std::string("snake__case")},
                             {"toggle-type", std::string("checkmark")},
                             {"toggle-state", std::int32_t{1}}},
                            {}},
                           {4, {{"label", std::string("Quit Korvanite")}}, {}}}};
  // Parent 0, a negative depth and no names ask for the whole tree with every property.
  EXPECT_EQ(menu.layout(0, -1, {}), expected);
  EXPECT_EQ(menu.revision(), 2u);
}

TEST(ExportedMenuTest, TheLayoutIsCutToTheDepthAndThePropertiesAsked) {
  const ExportedMenu menu = menuOf({kSwitch, kQuit});
  // The largest int32 depth must give the same children as -1.
  const std::int32_t absurd = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* what;
    std::int32_t parent;
    std::int32_t depth;
    std::vector<std::string> names;
    std::size_t children;
    std::vector<std::string> childProperties;
  };
  // In the fifth case the unknown name and the empty name are dropped, and label, named twice,
  // appears once.
  const Case cases[] = {
      {"the whole menu", 0, -1, {}, 2, {"label", "toggle-state", "toggle-type"}},
      {"any negative depth is the whole menu",
       0,
       std::numeric_limits<std::int32_t>::min(),
       {},
       2,
       {"label", "toggle-state", "toggle-type"}},
      {"depth 0 is the root alone", 0, 0, {}, 0, {}},
      {"an absurd depth", 0, absurd, {"label"}, 2, {"label"}},
      {"unknown and repeated names", 0, 1, {"label", "nonsense", "label", ""}, 2, {"label"}},
      {"an entry has nothing below it", 1, absurd, {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MenuNode node = menu.layout(c.parent, c.depth, c.names);
    EXPECT_EQ(node.id, c.parent);
    ASSERT_EQ(node.children.size(), c.children);
    for (const MenuNode& child : node.children) {
      std::vector<std::string> names;
      // The expected lists are in name order, so a child's properties iterate sorted by name.
      for (const auto& [name, value] : child.properties) {
        names.push_back(name);
      }
      // Only the switch is compared, because quit carries only a label.
      if (child.id == 1) {
        EXPECT_EQ(names, c.childProperties);
      }
      // Entries hold no submenus, so every child is a leaf however deep the request.
      EXPECT_TRUE(child.children.empty());
    }
  }
}

TEST(ExportedMenuTest, RequestsForWhatTheMenuDoesNotHoldAreRefused) {
  const ExportedMenu menu = menuOf({kSwitch, kQuit});
  // With two entries the menu holds ids 0 to 2. 3 lies just past the last entry; -1 and INT32_MIN
  // are never ids.
  for (const std::int32_t id : {-1, 3, 99, std::numeric_limits<std::int32_t>::min()}) {
    SCOPED_TRACE(id);
    EXPECT_THROW(menu.layout(id, -1, {}), MenuRequestError);
    EXPECT_THROW(menu.property(id, "label"), MenuRequestError);
    EXPECT_THROW(menu.chosenBy(id, "clicked"), MenuRequestError);
    EXPECT_FALSE(menu.holds(id));
  }
  // A known id with a name the entry lacks is refused too. A layout or group request instead drops
  // unknown names.
  EXPECT_THROW(menu.property(2, "toggle-state"), MenuRequestError) << "a plain entry has no check mark";
  EXPECT_EQ(menu.property(1, "toggle-state"), MenuValue(std::int32_t{0}));
  // A group leaves unknown ids out and answers the others; none named is every entry.
  const auto group = menu.groupProperties({7, 2, -4}, {"label"});
  ASSERT_EQ(group.size(), 1u);
  EXPECT_EQ(group.front(), MenuItemProperties(2, {{"label", std::string("Quit Korvanite")}}));
  // No ids means every entry but the root. Both entries are enabled, a default that is not sent,
  // so each answers an empty map.
  EXPECT_EQ(menu.groupProperties({}, {"enabled"}), (std::vector<MenuItemProperties>{{1, {}}, {2, {}}}));
}

// However often a host names an id, the answer holds each entry once, in the order first named: its size
// is bound by the menu's, not by the request's.
TEST(ExportedMenuTest, AGroupAnswersEachEntryOnceHoweverOftenItIsNamed) {
  const ExportedMenu menu = menuOf({kSwitch, kStatus, kQuit});
  // Worked: index % 4 + 1 gives 1, 2, 3, 4, 1, and so on. 4 is past the three entries, so the
  // answer is 1, 2, 3.
  std::vector<std::int32_t> many(100000);
  for (std::size_t index = 0; index < many.size(); ++index) {
    many[index] = static_cast<std::int32_t>(index % 4) + 1;
  }
  struct Case {
    const char* what;
    std::vector<std::int32_t> ids;
    std::vector<std::int32_t> answered;
  };
  // In a group the root 0 is answered like an entry, placed where it was first named.
  const Case cases[] = {
      {"repeats, the root among them", {2, 1, 2, 2, 0, 1, 0}, {2, 1, 0}},
      {"repeats of an id the menu does not hold", {9, 9, 3, 9}, {3}},
      {"a hundred thousand ids drawn from 1 to 4", many, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::int32_t> answered;
    for (const auto& [id, properties] : menu.groupProperties(c.ids, {"label"})) {
      answered.push_back(id);
    }
    EXPECT_EQ(answered, c.answered);
  }
}

TEST(ExportedMenuTest, OnlyAClickOnAnEnabledEntryChoosesIt) {
  const ExportedMenu menu = menuOf({kSwitch, kStatus, kQuit});
  struct Case {
    std::int32_t id;
    const char* event;
    std::optional<std::string> chosen;
  };
  // Only the exact word clicked chooses; Clicked and the empty string do not. The disabled status
  // entry 2 and the root 0 give no choice rather than an error.
  const Case cases[] = {
      {1, "clicked", "display"},    {3, "clicked", "quit"},       {2, "clicked", std::nullopt},
      {1, "hovered", std::nullopt}, {1, "opened", std::nullopt},  {1, "", std::nullopt},
      {1, "Clicked", std::nullopt}, {0, "clicked", std::nullopt}, {0, "opened", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.event);
    const auto chosen = menu.chosenBy(c.id, c.event);
    // Compares keys only, mapping a returned entry to its key and no choice to nullopt.
    EXPECT_EQ(chosen ? std::optional(chosen->key) : std::nullopt, c.chosen);
  }
}

// A choice is carried out after the host's call was answered; by then the entries may have changed. It
// stands only while the menu holds the entry, enabled and with the check mark it had when chosen.
TEST(ExportedMenuTest, AChoiceStandsOnlyWhileItsEntryIsHeldEnabledAndUnswitched) {
  // Keeps the key display, so a choice is matched by key, not by label or position.
  const MenuEntry renamed = switchWith([](MenuEntry& e) { e.label = "iPad-Display"; });
  struct Case {
    const char* what;
    std::vector<MenuEntry> then;
    bool stands;
  };
  const Case cases[] = {
      {"nothing changed", {kSwitch, kQuit}, true},
      {"the entries moved and the label changed", {kQuit, renamed}, true},
      {"the entry was disabled", {kSwitchBlocked, kQuit}, false},
      {"the switch was set", {kSwitchOn, kQuit}, false},
      {"the check mark went", {kSwitchPlain, kQuit}, false},
      {"the entry went", {kQuit}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExportedMenu menu = menuOf({kSwitch, kQuit});
    // The choice is the entry as it stood when clicked, compared later against the changed menu.
    const auto chosen = menu.chosenBy(1, "clicked");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, kSwitch);
    menu.setEntries(c.then);
    EXPECT_EQ(menu.stillChooses(*chosen), c.stands);
  }
}

// Each step changes the entries; the host hears of a new layout, of changed properties, or of nothing, and
// every entry keeps its id, also after it was away.
TEST(ExportedMenuTest, AChangeTellsTheHostWhatChangedAndIdsStayWithTheirEntries) {
  ExportedMenu menu;
  struct Step {
    const char* what;
    std::vector<MenuEntry> entries;
    // Whether the layout changed, then per id the properties with new values, then per id the
    // properties that went away.
    MenuUpdate update;
    // Rises only with a layout change; steps that change properties leave it as it was.
    std::uint32_t revision;
  };
  // Same key, new label: only a property change for id 3, not a new layout.
  MenuEntry german = kQuit;
  german.label = "Korvanite beenden";
  const MenuEntry recovery{"recovery", "Restore · Arrangement not restored", true, std::nullopt};
  // In step four, unchecking reports toggle-state 0. In step five, kSwitchPlain is enabled again
  // and has no check mark, so enabled, toggle-state and toggle-type are removed rather than set to
  // defaults.
  const Step steps[] = {
      {"the first entries", {kSwitch, kSettings, kQuit}, {true, {}, {}}, 2},
      {"the same again", {kSwitch, kSettings, kQuit}, {false, {}, {}}, 2},
      {"the switch is set",
       {kSwitchOn, kSettings, kQuit},
       {false, {{1, {{"toggle-state", std::int32_t{1}}}}}, {}},
       2},
      {"another language and a blocked switch",
       {kSwitchBlocked, kSettings, german},
       {false,
        {{1, {{"enabled", false}, {"toggle-state", std::int32_t{0}}}},
         {3, {{"label", std::string("Korvanite beenden")}}}},
        {}},
       2},
      {"the switch loses its check mark and is enabled again",
       {kSwitchPlain, kSettings, german},
       {false, {}, {{1, {"enabled", "toggle-state", "toggle-type"}}}},
       2},
      {"the recovery entry takes the switch's place", {recovery, kSettings, german}, {true, {}, {}}, 3},
      {"the switch comes back", {kSwitch, kSettings, kQuit}, {true, {}, {}}, 4},
      {"entries move", {kSettings, kSwitch, kQuit}, {true, {}, {}}, 5},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(menu.setEntries(step.entries), step.update);
    EXPECT_EQ(menu.revision(), step.revision);
  }
  // After recovery came and went and the entries moved, each entry still has the id it was first
  // given.
  EXPECT_EQ(menu.idOf("display"), 1);
  EXPECT_EQ(menu.idOf("settings"), 2);
  EXPECT_EQ(menu.idOf("quit"), 3);
  EXPECT_EQ(menu.idOf("recovery"), std::nullopt) << "an entry that is away has no id in the menu";
  // Recovery had id 4, but an entry that is away is not held under it.
  EXPECT_FALSE(menu.holds(4));
  menu.setEntries({recovery});
  // Coming back, recovery gets its old id 4 rather than a new one.
  EXPECT_EQ(menu.idOf("recovery"), 4);
}

TEST(ExportedMenuTest, ARepeatedKeyIsRefusedAndTheMenuStaysAsItWas) {
  ExportedMenu menu = menuOf({kSwitch, kQuit});
  // The key display appears twice, so the whole list is refused.
  EXPECT_THROW(menu.setEntries({kSwitch, kQuit, kSwitch}), std::invalid_argument);
  // The refused call leaves the entries and the revision exactly as they were.
  EXPECT_EQ(menu.entries(), (std::vector<MenuEntry>{kSwitch, kQuit}));
  EXPECT_EQ(menu.revision(), 2u);
}

}  // namespace
}  // namespace korvanite::platform
