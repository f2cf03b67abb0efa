/*
 * Tests the user defaults store: typed getters that read only their own kind, the looser boolean
 * conversion, and refusal of values the file cannot hold. It also covers suite names and the
 * shared per-name suites under the configuration folder. The file tests open a store directly on a
 * temporary folder through openUnshared. They check that each set writes an owner-only file by
 * rename and that a damaged or foreign file stays untouched until the next write moves it aside.
 * They also check that a failed write leaves both memory and disk as they were.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>

#include "Platform/Defaults/DefaultsFile.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Tests/Support/ScopedFileSystem.h"

namespace korvanite::platform {
namespace {

using testing::entriesOf;
using testing::permissionsOf;
using testing::readFile;
using testing::ScopedEnvironment;
using testing::TemporaryDirectory;
using testing::writeFile;

TEST(UserDefaultsValues, TypedReadsNeverConvert) {
  // An in-memory store has no file, so these sets touch no disk.
  auto store = UserDefaults::inMemory();
  store->set("text", "true");
  store->set("flag", true);
  store->set("count", 7);
  store->set("rate", 2.5);
  store->set("blob", DefaultsValue::Data{1, 2});
  store->set("list", DefaultsValue::Array{DefaultsValue("a")});
  store->set("map", DefaultsValue::Dictionary{{"a", DefaultsValue(1)}});

  struct Row {
    const char* key;
    bool text, flag, integer, real, data, array, dictionary;
  };
  // Each row lists which typed getters should return a value. Only the integer row has two, since
  // an integer can also be read as a real.
  const Row rows[] = {
      {"text", true, false, false, false, false, false, false},
      {"flag", false, true, false, false, false, false, false},
      {"count", false, false, true, true, false, false, false},  // an integer is also a number
      {"rate", false, false, false, true, false, false, false},
      {"blob", false, false, false, false, true, false, false},
      {"list", false, false, false, false, false, true, false},
      {"map", false, false, false, false, false, false, true},
      {"missing", false, false, false, false, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    // object returns any stored value whatever its kind, so only the missing key gives nothing.
    EXPECT_EQ(store->object(row.key).has_value(), std::string_view(row.key) != "missing");
    EXPECT_EQ(store->string(row.key).has_value(), row.text);
    EXPECT_EQ(store->boolean(row.key).has_value(), row.flag);
    EXPECT_EQ(store->integer(row.key).has_value(), row.integer);
    EXPECT_EQ(store->real(row.key).has_value(), row.real);
    EXPECT_EQ(store->data(row.key).has_value(), row.data);
    EXPECT_EQ(store->array(row.key).has_value(), row.array);
    EXPECT_EQ(store->dictionary(row.key).has_value(), row.dictionary);
  }
  EXPECT_EQ(store->real("count"), 7.0);
  EXPECT_EQ(store->data("blob"), (DefaultsValue::Data{1, 2}));
  // keys come back sorted by name, not in the order they were set.
  EXPECT_EQ(store->keys(),
            (std::vector<std::string>{"blob", "count", "flag", "list", "map", "rate", "text"}));
}

// convertedBoolean treats a non-zero number as true and also reads strings. " 007" and "+0y" are
// true, so leading blanks, a sign and zeros are skipped before the next character decides. "000",
// "maybe", data and arrays give false.
TEST(UserDefaultsValues, OrdinaryBooleanConversion) {
  const std::pair<DefaultsValue, bool> cases[] = {
      {DefaultsValue(true), true},     {DefaultsValue(false), false},   {DefaultsValue(0), false},
      {DefaultsValue(-3), true},       {DefaultsValue(0.0), false},     {DefaultsValue(0.5), true},
      {DefaultsValue("YES"), true},    {DefaultsValue("yes"), true},    {DefaultsValue("true"), true},
      {DefaultsValue("T"), true},      {DefaultsValue("no"), false},    {DefaultsValue("false"), false},
      {DefaultsValue(""), false},      {DefaultsValue("0"), false},     {DefaultsValue("000"), false},
      {DefaultsValue(" 007"), true},   {DefaultsValue("-1"), true},     {DefaultsValue("+0y"), true},
      {DefaultsValue("maybe"), false}, {DefaultsValue::Data{1}, false}, {DefaultsValue::Array{}, false},
  };
  auto store = UserDefaults::inMemory();
  // An absent key gives an empty optional, not false.
  EXPECT_FALSE(store->convertedBoolean("absent"));
  for (const auto& [value, expected] : cases) {
    store->set("key", value);
    EXPECT_EQ(store->convertedBoolean("key"), expected) << ::testing::PrintToString(store->string("key"));
  }
}

TEST(UserDefaultsValues, IntegersOutsideTheSignedRangeAreRefused) {
  // 9223372036854775807 is the largest signed 64-bit value, so it is kept. One more cannot be held
  // as a signed integer, and the constructor throws std::out_of_range.
  EXPECT_EQ(DefaultsValue(std::uint64_t{9223372036854775807ULL}).integer(), 9223372036854775807LL);
  EXPECT_THROW(DefaultsValue(std::uint64_t{9223372036854775808ULL}), std::out_of_range);
}

// NaN, infinity, invalid UTF-8, and a non-finite value nested in a dictionary are each refused
// with invalidValue. The earlier 1.0 stays in place each time.
TEST(UserDefaultsValues, UnwritableValuesChangeNothing) {
  auto store = UserDefaults::inMemory();
  store->set("rate", 1.0);
  for (const DefaultsValue& bad :
       {DefaultsValue(std::nan("")), DefaultsValue(INFINITY), DefaultsValue(std::string("\xff")),
        DefaultsValue(DefaultsValue::Dictionary{{"k", DefaultsValue(-INFINITY)}})}) {
    try {
      store->set("rate", bad);
      ADD_FAILURE() << "accepted an unwritable value";
    } catch (const DefaultsError& error) {
      EXPECT_EQ(error.reason(), DefaultsError::Reason::invalidValue);
    }
    EXPECT_EQ(store->real("rate"), 1.0);
  }
}

TEST(UserDefaultsSuites, NamesThatCannotBeFileNamesAreRefused) {
  // The accepted names begin with a letter or digit and use only letters, digits, ".", "-" and
  // "_". The refused ones include an empty name, a leading ".", "-" or "_", a slash or backslash,
  // "..", a space, non-ASCII bytes and an embedded NUL.
  for (const char* good : {"io.korvanite.Korvanite", "a", "A-b_c.1", "9.preview"}) {
    EXPECT_TRUE(UserDefaults::isValidSuiteName(good)) << good;
  }
  for (std::string_view bad :
       {std::string_view(""), std::string_view(".hidden"), std::string_view("-x"), std::string_view("_x"),
        std::string_view("a/b"), std::string_view(".."), std::string_view("a b"),
        std::string_view("caf\xc3\xa9"), std::string_view("a\0b", 3), std::string_view("a\\b")}) {
    EXPECT_FALSE(UserDefaults::isValidSuiteName(bad)) << bad;
    try {
      // suite applies the same check and throws invalidSuiteName instead of opening anything.
      UserDefaults::suite(bad);
      ADD_FAILURE() << "opened suite " << bad;
    } catch (const DefaultsError& error) {
      EXPECT_EQ(error.reason(), DefaultsError::Reason::invalidSuiteName);
    }
  }
}

TEST(UserDefaultsSuites, OneObjectPerSuiteUnderTheConfigurationFolder) {
  TemporaryDirectory home;
  // XDG_CONFIG_HOME points into the temporary folder for this test only, so the suite file lands
  // there.
  ScopedEnvironment config("XDG_CONFIG_HOME", (home.path() / "cfg").string());
  UserDefaults& first = UserDefaults::suite("registry.test");
  // suite keeps one object per name: a second call returns the same address, and a different name
  // returns a different object.
  EXPECT_EQ(&UserDefaults::suite("registry.test"), &first);
  EXPECT_NE(&UserDefaults::suite("registry.test.other"), &first);
  // The file path is the configuration folder, then korvanite/defaults, then the suite name with
  // .json.
  EXPECT_EQ(first.file(), home.path() / "cfg/korvanite/defaults/registry.test.json");
  EXPECT_EQ(first.suiteName(), "registry.test");
  first.set("key", 1);
  // A value set through one reference is seen by a later suite call because both refer to the same
  // object.
  EXPECT_EQ(UserDefaults::suite("registry.test").integer("key"), 1);
  EXPECT_FALSE(UserDefaults::inMemory()->file());
}

TEST(UserDefaultsSuites, WithoutAnyHomeFolderNoSuiteOpens) {
  // Both variables hold relative paths, so the environment offers no usable folder.
  ScopedEnvironment config("XDG_CONFIG_HOME", "relative/cfg");
  ScopedEnvironment home("HOME", "relative");
  if (UserDefaults::defaultFolder()) {
    // The account's password entry still names a home folder; the relative values were ignored.
    EXPECT_TRUE(UserDefaults::defaultFolder()->is_absolute());
    return;
  }
  // With no folder at all, opening a suite throws DefaultsError instead of writing somewhere
  // relative.
  EXPECT_THROW(UserDefaults::suite("no.home"), DefaultsError);
}

// Each test gets its own temporary folder. The defaults folder sits two levels below config, so
// the permissions of both created levels can be checked.
class UserDefaultsFile : public ::testing::Test {
 protected:
  std::filesystem::path folder() const { return temporary_.path() / "config/korvanite/defaults"; }
  std::filesystem::path file() const { return folder() / "suite.json"; }
  // Each call builds a new store that reads the file afresh, so what was written can be compared
  // with what is read back.
  std::unique_ptr<UserDefaults> open() const { return UserDefaults::openUnshared(folder(), "suite"); }

  TemporaryDirectory temporary_;
};

TEST_F(UserDefaultsFile, WritesPrivatelyAndReadsBackEveryType) {
  {
    // The store is destroyed at the end of this block, and everything checked afterwards must
    // already be on disk.
    auto store = open();
    EXPECT_TRUE(store->keys().empty());
    EXPECT_FALSE(std::filesystem::exists(file()));  // opening alone writes nothing
    store->set("displayPreferences", DefaultsValue::Data{'{', '}'});
    store->set("appAppearance", "dark");
    store->set("autoActivateOnLaunch", true);
    store->set("rate", 60.0);
    store->set("gone", 1);
    store->remove("gone");
    store->remove("never-there");
  }
  // The file is owner-only, and so are the defaults folder and its parent.
  EXPECT_EQ(permissionsOf(file()), 0600);
  EXPECT_EQ(permissionsOf(folder()), 0700);
  EXPECT_EQ(permissionsOf(folder().parent_path()), 0700);
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{"suite.json"});  // no temporary file left

  auto reopened = open();
  EXPECT_EQ(reopened->data("displayPreferences"), (DefaultsValue::Data{'{', '}'}));
  EXPECT_EQ(reopened->string("appAppearance"), "dark");
  EXPECT_EQ(reopened->boolean("autoActivateOnLaunch"), true);
  // 60.0 comes back as a real, so the kind survives the file.
  EXPECT_EQ(reopened->object("rate")->kind(), DefaultsValue::Kind::real);
  // The removed key is gone from the file. Removing a key that never existed raised nothing.
  EXPECT_FALSE(reopened->contains("gone"));
}

// The three damaged files are truncated JSON, an unknown format number, and a tag holding the
// wrong type. Each one opens as an empty store.
TEST_F(UserDefaultsFile, AnUnreadableFileStartsEmptyAndIsMovedAsideOnlyByTheNextWrite) {
  std::filesystem::create_directories(folder());
  const std::string cases[] = {"{\"format\":1,\"values\":", R"({"format":9,"values":{}})",
                               R"({"format":1,"values":{"k":{"boolean":"yes"}}})"};
  for (const std::string& damaged : cases) {
    SCOPED_TRACE(damaged);
    writeFile(file(), damaged);
    auto store = open();
    EXPECT_TRUE(store->keys().empty());
    EXPECT_EQ(readFile(file()), damaged);  // opening leaves it alone

    store->set("key", "value");
    // The first write renames the damaged file to suite.json.corrupt and then writes the new
    // values.
    EXPECT_EQ(readFile(folder() / "suite.json.corrupt"), damaged);
    EXPECT_EQ(open()->string("key"), "value");
    store->set("key", "again");  // moved aside once only
    // The second write finds a readable suite.json, so the .corrupt copy still holds the damaged
    // text.
    EXPECT_EQ(readFile(folder() / "suite.json.corrupt"), damaged);
  }
}

// Each case plants something at suite.json that is not the store's own regular file: a symbolic
// link or hard link to an outside file, a FIFO, or a folder.
TEST_F(UserDefaultsFile, OnlyItsOwnRegularFileIsRead) {
  const auto outside = temporary_.path() / "outside.json";
  const std::string outsideText = defaults::encodeDocument({{"key", DefaultsValue("outside")}});
  struct Hostile {
    const char* name;
    std::function<void()> plant;
  };
  const Hostile cases[] = {
      {"symbolic link", [&] { std::filesystem::create_symlink(outside, file()); }},
      {"hard link", [&] { std::filesystem::create_hard_link(outside, file()); }},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }},
      {"folder", [&] { std::filesystem::create_directory(file()); }},
  };
  for (const Hostile& hostile : cases) {
    SCOPED_TRACE(hostile.name);
    // The folder is rebuilt for each case, so nothing planted earlier, such as a .corrupt entry,
    // carries over.
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    writeFile(outside, outsideText);
    hostile.plant();
    auto store = open();  // a FIFO must not hold the opening up
    // The outside file holds "key", so not seeing it shows the planted entry was not read.
    EXPECT_FALSE(store->contains("key"));
    store->set("key", "inside");
    // symlink_status looks at the entry itself, so a moved-aside link counts without following it.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(folder() / "suite.json.corrupt")));
    EXPECT_EQ(open()->string("key"), "inside");
    // The outside file keeps its text. Even the hard link, which shares that file, was replaced by
    // name rather than written into.
    EXPECT_EQ(readFile(outside), outsideText);
  }
}

TEST_F(UserDefaultsFile, AFolderThatIsALinkIsNeitherReadNorWrittenThrough) {
  const auto elsewhere = temporary_.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(folder().parent_path());
  // The defaults folder itself is a symbolic link to another folder that holds a valid suite.json.
  std::filesystem::create_directory_symlink(elsewhere, folder());
  writeFile(elsewhere / "suite.json", defaults::encodeDocument({{"key", DefaultsValue("elsewhere")}}));
  auto store = open();
  EXPECT_FALSE(store->contains("key"));
  try {
    store->set("key", "inside");
    ADD_FAILURE() << "the write went through a linked folder";
  } catch (const DefaultsError& error) {
    // The write fails with persistence, and its message names the symbolic link.
    EXPECT_EQ(error.reason(), DefaultsError::Reason::persistence);
    EXPECT_NE(std::string(error.what()).find("symbolic link"), std::string::npos) << error.what();
  }
  // Nothing was written into or moved out of the linked-to folder, and the failed set left the
  // value out of memory too.
  EXPECT_EQ(entriesOf(elsewhere), std::vector<std::string>{"suite.json"});
  EXPECT_FALSE(store->contains("key"));
}

TEST_F(UserDefaultsFile, AnOpenFolderIsMadePrivateAgain) {
  std::filesystem::create_directories(folder());
  ::chmod(folder().c_str(), 0755);
  open()->set("key", "value");
  EXPECT_EQ(permissionsOf(folder()), 0700);
}

TEST_F(UserDefaultsFile, AFailedWriteChangesNothing) {
  auto store = open();
  store->set("key", "before");
  // A non-empty folder under the file's name makes the rename fail.
  std::filesystem::remove(file());
  std::filesystem::create_directories(file() / "blocker");
  try {
    store->set("key", "after");
    ADD_FAILURE() << "the write was reported as done";
  } catch (const DefaultsError& error) {
    EXPECT_EQ(error.reason(), DefaultsError::Reason::persistence);
  }
  // The failed set leaves the old value in memory.
  EXPECT_EQ(store->string("key"), "before");
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{"suite.json"});  // temporary file removed
}

TEST_F(UserDefaultsFile, ARelativeFolderIsRefused) {
  // A relative folder is refused, and so is a suite name containing "..", which would reach
  // outside the folder.
  EXPECT_THROW(UserDefaults::openUnshared("relative/defaults", "suite"), DefaultsError);
  EXPECT_THROW(UserDefaults::openUnshared(folder(), "../escape"), DefaultsError);
}

}  // namespace
}  // namespace korvanite::platform
