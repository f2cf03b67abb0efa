/*
 * Tests for the bundle layer. They check how a program's path maps to its bundle folder, which
 * paths open as bundles, and where resources and modules are looked up. They also check which
 * loaded image holds a code address, whole-file reads and their refusals, flat JSON string tables,
 * and how languages are chosen from candidates or from the locale environment. Each test builds
 * its own files in a TemporaryFolder. The language tests pass the environment through a reader
 * function, so each row, not the process, supplies the values.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <system_error>
#include <vector>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Bundle/Localization.h"
#include "Platform/Bundle/StringsTable.h"
#include "Platform/Foundation/SafeFileError.h"
#include "Platform/Log/Logger.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TemporaryFolder;

TEST(Bundle, LocationOfAProgram) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"/opt/Korvanite.app/Contents/MacOS/Korvanite", "/opt/Korvanite.app"},
      {"/opt/Korvanite.app/Contents/Helpers/Tandrel", "/opt/Korvanite.app"},
      {"/opt/Korvanite.app/Contents/Resources/tool", "/opt/Korvanite.app/Contents/Resources"},
      {"/opt/Korvanite.app/Contents/MacOS/sub/tool", "/opt/Korvanite.app/Contents/MacOS/sub"},
      {"/opt/Korvanite/Contents/MacOS/Korvanite", "/opt/Korvanite/Contents/MacOS"},
      {"/opt/Korvanite.app/MacOS/Korvanite", "/opt/Korvanite.app/MacOS"},
      {"/usr/bin/korvanite", "/usr/bin"},
  };
  for (const auto& [program, bundle] : cases) {
    EXPECT_EQ(Bundle::locationOfProgram(program), fs::path(bundle)) << program;
  }
}

// A missing path, a regular file and the empty path all fail to open. A trailing slash and a ".."
// step are folded away, so both spellings give the same path.
TEST(Bundle, OpensFoldersOnly) {
  TemporaryFolder folder;
  folder.makeFolder("Plain.bundle");
  folder.write("file.bundle", "x");
  EXPECT_FALSE(Bundle::open(folder / "missing.bundle"));
  EXPECT_FALSE(Bundle::open(folder / "file.bundle"));
  EXPECT_FALSE(Bundle::open(""));
  EXPECT_EQ(Bundle::open(folder / "Plain.bundle/")->path(), folder / "Plain.bundle");
  EXPECT_EQ(Bundle::open(folder / "Plain.bundle/../Plain.bundle")->path(), folder / "Plain.bundle");

  // A relative path is fixed when the bundle is opened.
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  const auto relative = Bundle::open("Plain.bundle");
  // The previous working folder is restored before any ASSERT runs. A failed check therefore
  // cannot leave the rest of the test program inside a temporary folder that is about to be
  // removed.
  fs::current_path(previous);
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->path(), folder / "Plain.bundle");
}

// Four folders cover an application with Contents/Resources, one without it, a plain data bundle
// and a bare localization folder.
TEST(Bundle, ResourceFolders) {
  TemporaryFolder folder;
  folder.makeFolder("With.app/Contents/Resources");
  folder.makeFolder("Without.app/Contents");
  folder.makeFolder("Data.bundle/Contents/Resources");
  folder.makeFolder("de.lproj");

  EXPECT_EQ(Bundle::open(folder / "With.app")->resourcePath(), folder / "With.app/Contents/Resources");
  EXPECT_TRUE(Bundle::open(folder / "With.app")->isApplication());
  EXPECT_FALSE(Bundle::open(folder / "Without.app")->resourcePath());
  // Only an application keeps its resources below Contents.
  EXPECT_EQ(Bundle::open(folder / "Data.bundle")->resourcePath(), folder / "Data.bundle");
  EXPECT_EQ(Bundle::open(folder / "de.lproj")->resourcePath(), folder / "de.lproj");
  // Modules lie beside the resources, whether or not their folder was made.
  EXPECT_EQ(Bundle::open(folder / "Without.app")->builtInPlugInsPath(),
            folder / "Without.app/Contents/PlugIns");
  EXPECT_EQ(Bundle::open(folder / "Data.bundle")->builtInPlugInsPath(), folder / "Data.bundle/PlugIns");
}

// Lookups are exact. A resource in a subfolder is found only when that subfolder is named, and the
// extension must match in case. An empty extension matches a file without one, an empty name
// matches nothing, and a folder such as de.lproj counts as a resource.
TEST(Bundle, FindsResourcesByNameExtensionAndSubfolder) {
  TemporaryFolder folder;
  folder.write("Data.bundle/Data/product.json", "{}");
  folder.write("Data.bundle/AppCopyMetadata.json", "{}");
  folder.write("Data.bundle/README", "");
  folder.makeFolder("Data.bundle/de.lproj");
  folder.write("Korvanite.app/Contents/Resources/BuildMetadata.json", "{}");
  const Bundle data = *Bundle::open(folder / "Data.bundle");
  const Bundle application = *Bundle::open(folder / "Korvanite.app");

  EXPECT_EQ(data.pathForResource("product", "json", "Data"), folder / "Data.bundle/Data/product.json");
  EXPECT_FALSE(data.pathForResource("product", "json"));
  EXPECT_FALSE(data.pathForResource("product", "JSON", "Data"));
  EXPECT_EQ(data.pathForResource("AppCopyMetadata", "json"), folder / "Data.bundle/AppCopyMetadata.json");
  EXPECT_EQ(data.pathForResource("de", "lproj"), folder / "Data.bundle/de.lproj");
  EXPECT_FALSE(data.pathForResource("en", "lproj"));
  EXPECT_EQ(data.pathForResource("README", ""), folder / "Data.bundle/README");
  EXPECT_FALSE(data.pathForResource("", "json"));
  // In an application the search starts in Contents/Resources, not at the bundle's top.
  EXPECT_EQ(application.pathForResource("BuildMetadata", "json"),
            folder / "Korvanite.app/Contents/Resources/BuildMetadata.json");
  // Opening Resources/.. gives the Contents folder as a plain bundle. No Info.plist was written,
  // so the lookup finds nothing.
  EXPECT_FALSE(
      Bundle::open(folder / "Korvanite.app/Contents/Resources/..")->pathForResource("Info", "plist"));
}

// Its address lies in the test program's own image, which gives a code address whose owning file
// is known.
void codeOfThisProgram() {}

TEST(Bundle, MainBundleAndCodeBundleOfThisProgram) {
  const auto program = executablePath();
  ASSERT_TRUE(program);
  EXPECT_TRUE(program->is_absolute());
  // Comparing canonical forms ignores symbolic links, so the check holds however the test was
  // started. Reading /proc/self/exe ties this test to Linux.
  EXPECT_EQ(fs::canonical(*program), fs::canonical("/proc/self/exe"));

  const auto main = Bundle::main();
  ASSERT_TRUE(main);
  // The test binary is not inside an .app, so by the rule tested above its main bundle is the
  // folder that holds it.
  EXPECT_EQ(main->path(), program->parent_path());
  EXPECT_EQ(imagePathContaining(reinterpret_cast<const void*>(&codeOfThisProgram)), program);
  // A code address in the program resolves to a bundle that compares equal to the main bundle.
  EXPECT_EQ(Bundle::containing(reinterpret_cast<const void*>(&codeOfThisProgram)), main);
}

TEST(Bundle, CodeBundleOfASharedLibrary) {
  // getpid comes from the C library, so its address lies in a shared object rather than in the
  // program.
  const auto library = imagePathContaining(reinterpret_cast<const void*>(&::getpid));
  ASSERT_TRUE(library);
  EXPECT_TRUE(library->is_absolute());
  // rfind with position 0 can only match at the start, so this asks whether the file name begins
  // with libc.so, whatever version suffix follows.
  EXPECT_EQ(library->filename().string().rfind("libc.so", 0), 0u) << *library;
  EXPECT_EQ(Bundle::containing(reinterpret_cast<const void*>(&::getpid))->path(), library->parent_path());
  // A null address belongs to no image.
  EXPECT_FALSE(imagePathContaining(nullptr));
}

// A 100000-byte file comes back whole, and an empty one as an empty string. A missing file throws
// std::system_error carrying ENOENT with a message naming the file. A folder read as a file also
// throws.
TEST(Bundle, ReadsWholeFilesOrFailsWithTheReason) {
  TemporaryFolder folder;
  const std::string large(100000, 'k');
  EXPECT_EQ(readFileContents(folder.write("large.txt", large)), large);
  EXPECT_EQ(readFileContents(folder.write("empty.txt", "")), "");
  try {
    readFileContents(folder / "missing.json");
    FAIL() << "a missing file was read";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(error.what()).find("missing.json"), std::string::npos);
  }
  folder.makeFolder("folder.json");
  EXPECT_THROW(readFileContents(folder / "folder.json"), std::system_error);
}

TEST(Bundle, AFifoOrAnOverLargeFileIsRefusedWithoutWaitingOrReading) {
  TemporaryFolder folder;
  // An ordinary blocking open for reading waits until a writer appears, so the read must turn the
  // pipe down without such an open.
  ASSERT_EQ(::mkfifo((folder / "pipe.json").c_str(), 0600), 0);
  EXPECT_THROW(readFileContents(folder / "pipe.json"), SafeFileError);  // never blocks on the FIFO
  const auto large = folder.write("large.json", "");
  // resize_file grows the file without writing data, which gives 16 MiB plus one byte cheaply. The
  // expected reason is tooLarge.
  std::filesystem::resize_file(large, 16 * 1024 * 1024 + 1);
  try {
    readFileContents(large);
    FAIL() << "an over-large file was read";
  } catch (const SafeFileError& error) {
    EXPECT_EQ(error.reason(), SafeFileError::Reason::tooLarge);
  }
}

// A flat object maps keys to texts. An empty text is kept as a real value instead of falling back,
// while an absent key returns the fallback. A table with no file ("Other") loads as empty without
// throwing.
TEST(StringsTable, LoadsAFlatObjectOfTexts) {
  TemporaryFolder folder;
  folder.write("de.lproj/AppCopy.json", R"({"action.retry": "Erneut versuchen", "blank": ""})");
  const StringsTable table = StringsTable::load(*Bundle::open(folder / "de.lproj"), "AppCopy");
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.localizedString("action.retry", "fallback"), "Erneut versuchen");
  EXPECT_EQ(table.localizedString("blank", "fallback"), "");
  EXPECT_EQ(table.localizedString("absent", "fallback"), "fallback");
  EXPECT_EQ(StringsTable::load(*Bundle::open(folder / "de.lproj"), "Other").size(), 0u);
}

TEST(StringsTable, AnUnusableTableIsEmptyAndLogged) {
  TemporaryFolder folder;
  testsupport::LogCapture log;
  // The four documents are a non-string value, a top-level array, truncated JSON and a nested
  // object. The first shows that one bad entry throws away the valid "a" as well.
  for (const char* contents : {R"({"a": "A", "b": 2})", R"(["a"])", R"({"a": )", R"({"a": {"b": "c"}})"}) {
    SCOPED_TRACE(contents);
    folder.write("en.lproj/AppCopy.json", contents);
    const StringsTable table = StringsTable::load(*Bundle::open(folder / "en.lproj"), "AppCopy", log);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.localizedString("a", "fallback"), "fallback");
  }
  const std::vector<LogEntry> entries = log.entries();
  // There is one log entry per failed load, four in all. The first is an error that names the
  // file.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].level, LogLevel::error);
  EXPECT_NE(entries[0].message.find("AppCopy.json"), std::string::npos);
}

// A region picks the script variant: TW, HK and MO give Hant, CN and SG give Hans. Underscores and
// lower case are accepted, an explicit script beats the region, an exact candidate wins over a
// script match, and subtags after a match (en-GB-oxendict) are ignored. A bare language, an
// unmatched region, an empty preference or no candidates give nothing.
TEST(Localization, PreferredAmongOneLanguagesLocalizations) {
  struct Row {
    std::vector<std::string> candidates;
    const char* preference;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows = {
      {{"zh-Hans", "zh-Hant"}, "zh-TW", "zh-Hant"},
      {{"zh-Hans", "zh-Hant"}, "zh_hk", "zh-Hant"},
      {{"zh-Hans", "zh-Hant"}, "zh-MO", "zh-Hant"},
      {{"zh-Hant", "zh-Hans"}, "zh-CN", "zh-Hans"},
      {{"zh-Hant", "zh-Hans"}, "zh-SG", "zh-Hans"},
      {{"zh-Hans", "zh-Hant"}, "zh-Hant-CN", "zh-Hant"},
      {{"zh-Hans", "zh-TW", "zh-Hant"}, "zh-TW", "zh-TW"},
      {{"zh-Hans", "zh-Hant"}, "zh", std::nullopt},
      {{"zh-Hans", "zh-Hant"}, "zh-US", std::nullopt},
      {{"pt-BR", "pt-PT"}, "pt", std::nullopt},
      {{"pt-BR", "pt-PT"}, "pt_PT", "pt-PT"},
      {{"pt-BR", "pt-PT"}, "pt-AO", std::nullopt},
      {{"en-US", "en-GB"}, "en-GB-oxendict", "en-GB"},
      {{"es-ES", "es-419"}, "es-419", "es-419"},
      {{"sr-Cyrl", "sr-Latn"}, "sr-Latn-RS", "sr-Latn"},
      {{"de"}, "", std::nullopt},
      {{}, "zh-TW", std::nullopt},
  };
  for (const auto& [candidates, preference, expected] : rows) {
    EXPECT_EQ(preferredLocalization(candidates, preference), expected) << preference;
  }
}

// The rows show that LC_ALL, then LC_MESSAGES, then LANG supply one locale, and an empty variable
// is skipped. C and POSIX give no languages, even from LC_ALL. A non-empty LANGUAGE list comes
// first, without empty items or repeats, with the locale appended. Text after "." or "@" is
// removed and "_" becomes "-".
TEST(Localization, SystemPreferredLanguagesFromTheEnvironment) {
  struct Row {
    std::map<std::string, std::string> environment;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {{}, {}},
      {{{"LANG", "de_DE.UTF-8"}}, {"de-DE"}},
      {{{"LANG", "C.UTF-8"}}, {}},
      {{{"LANG", "POSIX"}}, {}},
      {{{"LANG", "fr_FR@euro"}}, {"fr-FR"}},
      {{{"LANG", "de_DE.ISO-8859-15@euro"}}, {"de-DE"}},
      {{{"LANGUAGE", "de_AT:de:en"}, {"LANG", "en_US.UTF-8"}}, {"de-AT", "de", "en", "en-US"}},
      {{{"LANGUAGE", "de::en:de"}, {"LANG", "de"}}, {"de", "en"}},
      {{{"LANGUAGE", ""}, {"LC_MESSAGES", "pt_BR.UTF-8"}, {"LANG", "en_US"}}, {"pt-BR"}},
      {{{"LC_ALL", "zh_TW.UTF-8"}, {"LC_MESSAGES", "pt_BR"}, {"LANG", "en_US"}}, {"zh-TW"}},
      {{{"LC_ALL", ""}, {"LANG", "sv_SE"}}, {"sv-SE"}},
      {{{"LC_ALL", "C"}, {"LANG", "sv_SE"}}, {}},
  };
  for (const auto& [environment, expected] : rows) {
    // The init-capture binds the row's map by reference. The returned pointer stays valid because
    // the map outlives the call.
    const auto read = [&environment = environment](const char* name) -> const char* {
      const auto found = environment.find(name);
      return found == environment.end() ? nullptr : found->second.c_str();
    };
    // Builds a name=value list for the failure message.
    std::string trace;
    for (const auto& [name, value] : environment) {
      trace += name + "=" + value + " ";
    }
    EXPECT_EQ(systemPreferredLanguages(read), expected) << trace;
  }
}

}  // namespace
}  // namespace korvanite::platform
