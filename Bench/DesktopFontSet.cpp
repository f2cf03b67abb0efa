/*
 * Prepares a folder of desktop fonts from distribution packages and counts the fonts fontconfig
 * sees. prepare takes a file lock beside the folder and returns at once when the ready mark
 * exists. Otherwise it clears the folder and builds the set: it downloads the packages with
 * apt-get, unpacks each with dpkg-deb, writes a fontconfig configuration that puts the set's cache
 * first, runs fc-cache and checks the count before writing the mark. A failed build removes the
 * folder so that a later call starts afresh, and every failure reaches the caller as one
 * FontSetError that names the folder.
 */
#include "Bench/DesktopFontSet.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "Platform/Foundation/UniqueFd.h"
#include "Tests/DesktopHarness/Programs/ProgramEnvironment.h"
#include "Tests/DesktopHarness/Programs/Spawn.h"

namespace korvanite::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The packages build downloads; it requires exactly one .deb archive for each entry.
const std::vector<std::string> DesktopFontSet::packages{"fonts-noto-core", "fonts-noto-extra",
                                                        "fonts-liberation2", "fonts-cantarell"};

namespace {

// A download of some hundred megabytes on a slow line, or a tool that hangs.
constexpr auto kToolLimit = 20min;
// The file whose presence means the set is complete; build writes it only after every other step
// succeeded.
constexpr char kReady[] = "ready";

// Separates the words with single spaces; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) {
    text += (text.empty() ? "" : " ") + word;
  }
  return text;
}

// What a tool said last: its last error line ("E: …" from apt), else its last line.
std::string lastSaid(const fs::path& output) {
  std::ifstream in(output);
  std::string line, last, lastError;
  while (std::getline(in, line)) {
    // Blank lines are skipped, so trailing whitespace cannot hide the tool's last real message.
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      continue;
    }
    last = line;
    // Error lines from apt or dpkg-deb win over ordinary output; among several, the last one is
    // kept.
    if (line.rfind("E: ", 0) == 0 || line.rfind("dpkg-deb: error", 0) == 0) {
      lastError = line;
    }
  }
  std::string said = lastError.empty() ? last : lastError;
  // Cut at 200 bytes so that a long message still fits the bench's one failure line.
  return said.size() > 200 ? said.substr(0, 200) + "…" : said;
}

// Runs command (its program found through PATH) in folder with environment added to this process's (less
// the desktop session's: no tool needs a session bus), its output going to output; throws FontSetError
// unless it ends with status 0.
void runTool(const std::vector<std::string>& command, const fs::path& folder,
             const std::vector<std::string>& environment, const fs::path& output) {
  pid_t pid;
  try {
    // Both streams go to one truncated file, so lastSaid reads only what this run of the tool
    // wrote.
    const platform::UniqueFd log = testsupport::openOutput(output, testsupport::OutputFile::truncate);
    pid = testsupport::spawn(
        {command, testsupport::programEnvironment(testsupport::unreachableSessionBus(folder), environment),
         folder, log.get(), log.get()});
  } catch (const testsupport::SpawnError& error) {
    throw FontSetError(command[0] + " " + error.what());
  }
  const auto begin = std::chrono::steady_clock::now();
  int status = 0;
  pid_t ended;
  // Polls every 20 ms instead of blocking in waitpid, so that the time limit can be enforced.
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0) {
    if (std::chrono::steady_clock::now() - begin > kToolLimit) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      // The tool is killed and reaped before throwing, so none outlives the failed preparation.
      throw FontSetError(joined(command) + " did not end within 20 minutes");
    }
    std::this_thread::sleep_for(20ms);
  }
  if (ended < 0) {
    throw FontSetError(joined(command) + " cannot be waited for: " + std::strerror(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return;
  }
  const std::string said = lastSaid(output);
  // Example: apt-get ending with status 100 after printing "E: Unable to locate package x" gives
  // "apt-get download … failed with status 100 (E: Unable to locate package x)".
  throw FontSetError(joined(command) + " failed with " +
                     (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                        : "signal " + std::to_string(WTERMSIG(status))) +
                     (said.empty() ? "" : " (" + said + ")"));
}

// The path as XML text.
std::string xmlText(const std::string& text) {
  // Only &, < and > are escaped, since the paths go into element content, where quotes need no
  // escaping.
  std::string escaped;
  for (const char character : text) {
    switch (character) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += character;
    }
  }
  return escaped;
}

// The set's own cache comes first, so that the caches fc-cache builds go there and not into the system's
// folder; the system's configuration, with its fonts and caches, follows as on the desktop.
void writeConfiguration(const fs::path& file, const fs::path& fonts, const fs::path& cache) {
  std::ofstream out(file, std::ios::trunc);
  out << "<?xml version=\"1.0\"?>\n"
         "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
         "<fontconfig>\n"
         "  <cachedir>"
      << xmlText(cache.string())
      << "</cachedir>\n"
         "  <include ignore_missing=\"no\">/etc/fonts/fonts.conf</include>\n"
         "  <dir>"
      << xmlText(fonts.string())
      << "</dir>\n"
         "</fontconfig>\n";
  // Closing first makes a failed final flush show up in the stream state checked next.
  out.close();
  if (!out) {
    throw FontSetError("cannot write " + file.string());
  }
}

// Lets Config destroy the configuration on every path, including when countIn throws.
struct ConfigRelease {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using Config = std::unique_ptr<FcConfig, ConfigRelease>;

FontCount countIn(FcConfig* config, const fs::path& folder) {
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* fonts = FcFontList(config, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  if (!fonts) {
    throw FontSetError("fontconfig lists no fonts");
  }
  // The trailing separator means a folder /a/fonts matches /a/fonts/x.ttf but not /a/fonts2/x.ttf;
  // an empty folder leaves inSet at 0.
  const std::string prefix = folder.empty() ? std::string() : (folder / "").string();
  FontCount count{fonts->nfont, 0};
  for (int index = 0; index < fonts->nfont; ++index) {
    FcChar8* file = nullptr;
    if (!prefix.empty() && FcPatternGetString(fonts->fonts[index], FC_FILE, 0, &file) == FcResultMatch &&
        std::string(reinterpret_cast<const char*>(file)).rfind(prefix, 0) == 0) {
      ++count.inSet;
    }
  }
  FcFontSetDestroy(fonts);
  return count;
}

// Holds the lock beside the folder while it lives.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder) {
    // The lock file lies beside the folder, not in it, so remove_all on the folder never deletes
    // the lock that is held.
    const fs::path file = folder.string() + ".lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      throw FontSetError("cannot open " + file.string() + ": " + std::strerror(errno));
    }
    int locked;
    // Blocks until any other holder releases the lock, retrying when a signal interrupts the wait,
    // so concurrent benches build the set only once.
    do {
      locked = ::flock(fd_, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      const int error = errno;
      ::close(fd_);
      throw FontSetError("cannot lock " + file.string() + ": " + std::strerror(error));
    }
  }
  // Closing the descriptor releases the lock.
  ~FolderLock() { ::close(fd_); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

// Downloads, unpacks and caches the set into folder, which holds nothing before; the ready mark comes last.
void build(const DesktopFontSet& set, const fs::path& folder) {
  const fs::path packages = folder / "packages";
  const fs::path unpacked = folder / "unpacked";
  // One log file serves every tool in turn; it is removed only after all tools succeeded.
  const fs::path output = folder / "output";
  fs::create_directories(packages);
  std::vector<std::string> download{"apt-get", "download"};
  download.insert(download.end(), DesktopFontSet::packages.begin(), DesktopFontSet::packages.end());
  runTool(download, packages, {}, output);
  std::vector<fs::path> archives;
  for (const auto& entry : fs::directory_iterator(packages)) {
    if (entry.path().extension() == ".deb") {
      archives.push_back(entry.path());
    }
  }
  // A download that exits with status 0 but yields too few archives still fails here.
  if (archives.size() != DesktopFontSet::packages.size()) {
    throw FontSetError(joined(download) + " gave " + std::to_string(archives.size()) + " of " +
                       std::to_string(DesktopFontSet::packages.size()) + " packages");
  }
  // Sorting fixes the unpack order, so that files shipped by two packages end the same way on
  // every build.
  std::sort(archives.begin(), archives.end());
  for (const auto& archive : archives) {
    runTool({"dpkg-deb", "-x", archive.string(), unpacked.string()}, folder, {}, output);
  }
  const fs::path shipped = unpacked / "usr" / "share" / "fonts";
  if (!fs::is_directory(shipped)) {
    throw FontSetError("the packages hold no folder usr/share/fonts");
  }
  // After the fonts are moved out, the downloaded and unpacked files are removed; only the fonts,
  // the configuration and the cache remain.
  fs::rename(shipped, set.fonts());
  fs::remove_all(unpacked);
  fs::remove_all(packages);
  writeConfiguration(set.configuration(), set.fonts(), folder / "cache");
  // FONTCONFIG_FILE points fc-cache at the set's configuration, so that the caches it builds go
  // into the set's own cache folder.
  runTool({"fc-cache", set.fonts().string()}, folder, {"FONTCONFIG_FILE=" + set.configuration().string()},
          output);
  fs::remove(output);
  // A fresh configuration loaded from the written file checks that fontconfig can read it and
  // finds at least one font of the set before the set is marked ready.
  const Config config(FcConfigCreate());
  if (!config ||
      !FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8*>(set.configuration().c_str()),
                            FcTrue) ||
      !FcConfigBuildFonts(config.get())) {
    throw FontSetError("fontconfig cannot read " + set.configuration().string());
  }
  const FontCount count = countIn(config.get(), set.fonts());
  if (count.inSet == 0) {
    throw FontSetError("fontconfig finds no font of the packages in " + set.fonts().string());
  }
  std::ofstream mark(folder / kReady, std::ios::trunc);
  // The mark records how many fonts of the set fontconfig found.
  mark << count.inSet << "\n";
  mark.close();
  if (!mark) {
    throw FontSetError("cannot write " + (folder / kReady).string());
  }
}

}  // namespace

fs::path DesktopFontSet::defaultFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // Only absolute values are taken: XDG_CACHE_HOME=/tmp/c gives
  // /tmp/c/korvanite-bench/desktop-fonts, while a relative value falls back to HOME/.cache.
  const fs::path base = cache && *cache == '/' ? fs::path(cache)
                        : home && *home == '/' ? fs::path(home) / ".cache"
                                               : fs::path();
  if (base.empty()) {
    throw FontSetError("neither XDG_CACHE_HOME nor HOME names a folder for the desktop font set");
  }
  return base / "korvanite-bench" / "desktop-fonts";
}

DesktopFontSet DesktopFontSet::prepare(const fs::path& folder) {
  const std::string where = "the desktop font set cannot be prepared in " + folder.string() + ": ";
  try {
    // The parent must exist before the lock file beside the folder can be created.
    fs::create_directories(folder.parent_path());
    const FolderLock lock(folder);
    DesktopFontSet set(folder);
    // Checked under the lock, so a set that another process finished building is reused rather
    // than rebuilt.
    if (fs::exists(folder / kReady)) {
      return set;
    }
    // Removes what an interrupted build left, since build expects an empty folder.
    fs::remove_all(folder);
    try {
      build(set, folder);
    } catch (...) {
      // The error_code form keeps a failure during cleanup from replacing the exception being
      // rethrown.
      std::error_code ignored;
      fs::remove_all(folder, ignored);
      throw;
    }
    return set;
  } catch (const FontSetError& error) {
    // Both error kinds get the folder prefix, as in "the desktop font set cannot be prepared in
    // FOLDER: apt-get download … failed with status 100 (…)"; other exceptions pass through
    // unchanged.
    throw FontSetError(where + error.what());
  } catch (const fs::filesystem_error& error) {
    throw FontSetError(where + error.code().message() + " (" + error.path1().string() + ")");
  }
}

FontCount countFonts(const fs::path& folder) {
  // Loads fontconfig's default configuration, which follows FONTCONFIG_FILE when it is set in the
  // environment.
  const Config config(FcInitLoadConfigAndFonts());
  if (!config) {
    throw FontSetError("fontconfig cannot be set up");
  }
  return countIn(config.get(), folder);
}

}  // namespace korvanite::bench
