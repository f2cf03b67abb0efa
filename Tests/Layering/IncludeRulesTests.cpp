// The include direction docs/ARCHITECTURE.md documents, checked on the tree, and the check itself on a
// fixture tree whose every wrong include it must find.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "Tests/Layering/IncludeCheck.h"
#include "Tests/Layering/IncludeRules.h"

namespace korvanite::layering {

void PrintTo(const IncludeViolation& violation, std::ostream* out) {
  *out << violation.file << ":" << violation.line << " " << violation.include << " [kind "
       << static_cast<int>(violation.kind) << ", row " << violation.ruleFolder << ":" << violation.ruleLine
       << "]";
}

namespace {

namespace fs = std::filesystem;
using Kind = IncludeViolation::Kind;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

std::string readText(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

const std::string documentName = "docs/ARCHITECTURE.md";

TEST(IncludeRules, TheTreeKeepsTheDirectionItsDocumentStates) {
  const fs::path root = KRV_SOURCE_DIR;
  const IncludeRules rules = IncludeRules::parse(readText(root / documentName), documentName);
  const IncludeReport report = checkIncludes(root, rules, documentName);

  std::string found;
  for (const IncludeViolation& violation : report.violations) {
    found += describe(violation, rules, documentName) + "\n";
  }
  EXPECT_TRUE(report.violations.empty()) << found;
  // Not vacuous: the tables name the tree's top folders and their files were read.
  EXPECT_THAT(rules.topFolders(), ::testing::UnorderedElementsAre("Sources", "Platform", "Product"));
  EXPECT_GT(report.files, 0u);
  EXPECT_GT(report.projectIncludes, report.files);
}

TEST(IncludeRules, FindsEveryWrongIncludeOfAFixtureTreeWithItsFileLineAndRow) {
  const fs::path root = fs::path(KRV_TEST_FIXTURES_DIR) / "layering";
  const IncludeRules rules = IncludeRules::parse(readText(root / documentName), documentName);
  const IncludeReport report = checkIncludes(root, rules, documentName);

  const IncludeViolation expected[] = {
      {Kind::includeNotAllowed, "Platform/Updates/Engine.h", 2, "\"Platform/Updates/Windows/Prompt.h\"",
       "Platform", 15},
      {Kind::includeNotAllowed, "Sources/Core/Control/Controller.h", 5, "\"Tests/Support/Fake.h\"",
       "Sources/Core/Control", 13},
      {Kind::headerBanned, "Sources/Core/Control/Helper.h", 2, "<unistd.h>", "Sources", 21},
      {Kind::headerBanned, "Sources/Core/Model/Value.cpp", 4, "<sys/stat.h>", "Sources", 21},
      {Kind::includeNotAllowed, "Sources/Core/Model/Value.cpp", 7, "\"../Control/Controller.h\"",
       "Sources/Core/Model", 12},
      {Kind::headerBanned, "Sources/Core/Model/Value.h", 2, "<QString>", "Sources/Core/Model", 22},
      {Kind::includeNotAllowed, "Sources/Core/Model/Value.h", 7, "\"Product/Other.h\"", "Sources/Core/Model",
       12},
      {Kind::includeNotAllowed, "Sources/Core/Model/Value.h", 9, "\"Sources/Core/Control/Controller.h\"",
       "Sources/Core/Model", 12},
      {Kind::fileOutsideRows, "Sources/Stray/Loose.cpp", 0, "", "", 0},
      {Kind::missingPath, documentName, 14, "Sources/Gone", "Sources/Gone", 14},
      {Kind::missingPath, documentName, 16, "Platform/Missing", "Platform/Updates/Windows", 16},
  };
  EXPECT_THAT(report.violations, ElementsAreArray(expected));
  // Every source of the three top folders was read, and nothing of Tests/.
  EXPECT_EQ(report.files, 11u);

  // What a person reads names the place, the include and the row with its line.
  EXPECT_EQ(
      describe(expected[7], rules, documentName),
      "Sources/Core/Model/Value.h:9: #include \"Sources/Core/Control/Controller.h\" is not allowed by the "
      "row of Sources/Core/Model (docs/ARCHITECTURE.md:12), which allows its own files, Platform/Foundation, "
      "Platform/Json, Product/Catalog.h");
  EXPECT_EQ(describe(expected[2], rules, documentName),
            "Sources/Core/Control/Helper.h:2: #include <unistd.h> is banned by the row of Sources "
            "(docs/ARCHITECTURE.md:21)");
}

TEST(IncludeRules, ReadsRowsWithTheirLinesAndBraceGroups) {
  const IncludeRules rules = IncludeRules::parse(
      "Text\n"
      "\n"
      "| Folder | May include |\n"
      "|:---|---|\n"
      "| `A/B/` | `C/{D,E}/F`, `G.h` |\n"
      "| `{H,I}` | — |\n"
      "\n"
      "| Folder | Never includes |\n"
      "| --- | --- |\n"
      "| `A` | `<sys/*>`, `<{x,y}.h>` |\n",
      documentName);

  ASSERT_EQ(rules.folderRules().size(), 3u);
  EXPECT_EQ(rules.folderRules()[0].folder, "A/B");
  EXPECT_THAT(rules.folderRules()[0].entries, ::testing::ElementsAre("C/D/F", "C/E/F", "G.h"));
  EXPECT_EQ(rules.folderRules()[0].line, 5u);
  EXPECT_EQ(rules.folderRules()[1].folder, "H");
  EXPECT_EQ(rules.folderRules()[2].folder, "I");
  EXPECT_TRUE(rules.folderRules()[2].entries.empty());
  EXPECT_EQ(rules.folderRules()[2].line, 6u);
  ASSERT_EQ(rules.headerBans().size(), 1u);
  EXPECT_THAT(rules.headerBans()[0].patterns, ::testing::ElementsAre("sys/*", "x.h", "y.h"));
  EXPECT_EQ(rules.headerBans()[0].line, 10u);

  // The longest row that holds a path is its row; an entry names a folder with everything below it, or one
  // file.
  EXPECT_EQ(rules.ruleFor("A/B/x.h"), &rules.folderRules()[0]);
  EXPECT_EQ(rules.ruleFor("A/Bx/x.h"), nullptr);
  EXPECT_TRUE(rules.allows(rules.folderRules()[0], "A/B/Deeper/x.h"));
  EXPECT_TRUE(rules.allows(rules.folderRules()[0], "C/D/F/Deeper/x.h"));
  EXPECT_TRUE(rules.allows(rules.folderRules()[0], "G.h"));
  EXPECT_FALSE(rules.allows(rules.folderRules()[0], "G.hpp"));
  EXPECT_FALSE(rules.allows(rules.folderRules()[0], "C/D/x.h"));
  EXPECT_FALSE(rules.allows(rules.folderRules()[1], "I/x.h"));
  EXPECT_NE(rules.banFor("A/B/x.cpp", "sys/socket.h"), nullptr);
  EXPECT_EQ(rules.banFor("H/x.cpp", "sys/socket.h"), nullptr);
  EXPECT_EQ(rules.banFor("A/x.cpp", "sys.h"), nullptr);
}

TEST(IncludeRules, MatchesHeaderPatternsWithStars) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  const Case cases[] = {
      {"unistd.h", "unistd.h", true},
      {"unistd.h", "unistd", false},
      {"sys/stat.h", "sys/*", true},
      {"sys/net/if.h", "sys/*", true},
      {"sysfoo.h", "sys/*", false},
      {"QString", "Q*", true},
      {"QtQml/qqml.h", "Q*", true},
      {"queue", "Q*", false},
      {"qglobal.h", "q*.h", true},
      {"queue", "q*.h", false},
      {"a/b/c.h", "*/c.h", true},
      {"abcbc", "a*bc", true},
      {"abcbd", "a*bc", false},
      {"", "*", true},
      {"", "?", false},
  };
  for (const Case& testCase : cases) {
    EXPECT_EQ(matchesPattern(testCase.name, testCase.pattern), testCase.matches)
        << testCase.name << " against " << testCase.pattern;
  }
}

TEST(IncludeRules, RefusesATableItCannotReadAndSaysWhere) {
  const std::string heading = "| Folder | May include |\n| --- | --- |\n";
  struct Case {
    const char* what;
    std::string markdown;
    const char* message;
  };
  const Case cases[] = {
      {"no table", "| Folder | Depends on |\n| --- | --- |\n",
       "docs/ARCHITECTURE.md: no \"Folder | May include\""},
      {"no separator", "| Folder | May include |\n| `A` | — |\n", ":2: the table's heading is not followed"},
      {"heading at the end", "Text\n| Folder | May include |", ":2: the table's heading is not followed"},
      {"a third cell", heading + "| `A` | `B` | `C` |\n", ":3: a row of the table has 3 cells instead of 2"},
      {"no backticks", heading + "| `A` | B |\n", ":3: expected a name in backticks"},
      {"an empty entry cell", heading + "| `A` | |\n", ":3: expected a name in backticks"},
      {"no comma", heading + "| `A` | `B` `C` |\n", ":3: names are separated by commas"},
      {"open backtick", heading + "| `A` | `B |\n", ":3: a backtick is not closed"},
      {"no folder", heading + "| — | `B` |\n", ":3: a row names no folder"},
      {"a folder twice", heading + "| `A` | — |\n| `A/` | — |\n", ":4: a second row for A"},
      {"a second table", heading + "| `A` | — |\n\n" + heading,
       ":5: a second \"Folder | May include\" table"},
      {"a path upwards", heading + "| `A` | `../B` |\n", ":3: \"../B\" is not a folder or file"},
      {"an absolute path", heading + "| `/A` | — |\n", ":3: \"/A\" is not a folder or file"},
      {"a header as entry", heading + "| `A` | `<B.h>` |\n", ":3: \"<B.h>\" is not a folder or file"},
      {"two brace groups", heading + "| `A` | `{B,C}/{D,E}` |\n",
       ":3: \"{B,C}/{D,E}\" needs exactly one brace"},
      {"an unopened brace", heading + "| `A` | `B}` |\n", ":3: a brace is not opened"},
      {"an empty brace name", heading + "| `A` | `B/{C,}` |\n", ":3: an empty name in the braces"},
      {"a ban without brackets",
       heading + "| `A` | — |\n\n| Folder | Never includes |\n| - | - |\n| `A` | `B.h` |\n",
       ":7: \"B.h\" is not a header in angle brackets"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.what);
    try {
      IncludeRules::parse(testCase.markdown, documentName);
      ADD_FAILURE() << "read without complaint";
    } catch (const IncludeRulesError& error) {
      EXPECT_THAT(error.what(), HasSubstr(testCase.message));
      EXPECT_THAT(error.what(), ::testing::StartsWith(documentName));
    }
  }
}

}  // namespace
}  // namespace korvanite::layering
