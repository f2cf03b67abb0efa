// build/Bench/krv_app_start_bench [ROUNDS] [--program PATH] [--bare PATH] [--wait SECONDS]
//                                 [--idle SECONDS] [--fonts machine|desktop] [--busy LOOPS]
// The menu-bar program against a bare Qt tray program, medians of ROUNDS (default 5):
//   start          time from the process start to the first request answered on the instance socket
//                  (the main loop runs and the status item was made); goal: at most 1.3 times the bare
//                  program on an X server with a tray (Xvfb and trayer, say), where both programs embed
//                  their icon in it. The request is a line that is not a reopen request: the bare program
//                  answers it, the menu-bar program reads it and closes the connection, and neither opens
//                  a window;
//   idle memory    resident memory once the started program is quiet (no thread woken for 300 ms),
//                  without a window and before its menu ever opened; goal: at most 1.2 times the bare
//                  program on an X server, 1.3 times offscreen. Offscreen either ratio gets a verdict
//                  only where both programs did the same work (below); otherwise both figures are printed
//                  without one;
//   wake-ups       context switches of all the program's threads over --idle seconds (default 10) of
//                  idleness, in the first round; goal: none;
//   settings       time from a reopen request, which opens the settings window by the same path as the
//                  menu's "Settings…", to the window's first frame as the program logs it, the first
//                  time (the cold path) and, after the window was closed, the second time; and, on an X
//                  server, to the window's content on the screen as a person sees it: the window's
//                  pixels, read from the server, show the design's background, its cards' surface and
//                  text (a window that shows only its background, or what lay under it, does not count).
//                  Goal: the first within 100 ms on an idle machine. The bare program opens no window.
//                  Closing the window from outside needs an X server: without DISPLAY the second time is
//                  not measured.
//   after the menu the first settings window as above, in a program of its own whose status menu was
//                  opened first with a click on its icon and kept open for 1 s, about the time a person
//                  takes to choose an entry, as a person opens the menu and chooses "Settings…"; when
//                  the windows were ready after the click (as the program logs it, within that second),
//                  and the memory then;
//   the menu       how long after the click on the icon the menu was drawn on the screen (goal: at most
//                  25 ms, and at most 1.2 times the bare program, whose plain menu has as many text
//                  entries and opens at its icon on the same click); and, while it is open, how soon its
//                  highlight follows the pointer: the pointer moves between the settings and the quit
//                  entries every 100 ms of the first second after the click, at other moments in every
//                  round, and each move counts until the entry under the pointer shows the highlight on
//                  the screen; the worst and the median of both programs (goal: at most 50 ms). A menu
//                  is drawn when one colour, its surface, covers a quarter of it with text on it, and an
//                  entry is highlighted when less than half of its text's rows is that surface: the same
//                  reading for the program's palette and the plain menu's style;
//   chosen early   the first settings window, in a program of its own, chosen with a click on
//                  "Settings…" 150 ms after the click on the icon, while the program still gets its
//                  windows ready (rounds in which it said they were ready before do not count), beside
//                  the cold path above; goal: neither its median nor its worst above the cold path's.
//                  The menu, "after the menu" and "chosen early" need a tray host on the X server and its
//                  XTEST extension, which gives the clicks, the moves and the key; without them they are
//                  not measured;
//   memory with the settings window open, once the program is quiet again.
// Each run has a home, a runtime folder and a display world of its own, and never the session bus of the
// desktop the bench runs in, whose tray host would take both programs' items away from the X tray; the
// setup counts as done so that no window opens by itself, and the interface is in the light scheme, whose
// colours the pictures are checked for. On an X server the programs get a session bus that cannot be
// reached. Without DISPLAY they run on the offscreen platform, with the tray a desktop without an X server
// has (a program whose status item shows nowhere opens a window in its place): a session bus of the
// bench's own with a StatusNotifierItem host on it (SessionBusTray.h), started before the programs and
// ended with the bench. Qt's tray icon, which the bare program shows, looks only for an X tray there and
// shows nowhere, while the menu-bar program registers its item with the host; the bench says in how many
// rounds each program's item was on the host, and judges the start's and the idle memory's ratios only
// when both programs' items were there in every round, since the start and the idle memory of a program
// whose item was not there hold no status item.
// --fonts desktop gives both programs the fonts of a desktop, about 2,000 (DesktopFontSet.h), beside the
// machine's own; it is prepared the first time (a download of about 90 MB) and reused. --fonts machine,
// the default, leaves them the machine's own. The bench prints how many fonts they see.
// --busy runs that many busy loops, a process each, for the whole run, as on a loaded machine.
// --program and --bare replace the two programs; --wait is how long a program may take to answer or to
// paint (default 30), and how long the session bus and its host may take to start. When either program
// cannot be measured (it does not start, exits, or does not answer in time), the font set cannot be
// prepared, or the session bus or its host cannot be started, the bench says so in one line on standard
// error and exits with 1; a missed goal is printed, never a failure.
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QLocalSocket>
#include <QPoint>
#include <QRect>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Bench/BusyLoops.h"
#include "Bench/DesktopFontSet.h"
#include "Bench/MenuPicture.h"
#include "Bench/SessionBusTray.h"
#include "Platform/Bundle/Bundle.h"
#include "Platform/Bundle/InfoPlist.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Displays/Tool/DisplaysTool.h"
#include "Product/ProductCatalog.h"
#include "Product/ProductResources.h"
#include "Sources/AppServices/Launch/AppRuntimeConfiguration.h"
#include "Sources/DisplayCore/Control/DisplayPreferences.h"
#include "Sources/Korvanite/Program/Palette/Palette.h"
#include "Tests/DesktopHarness/Pictures/WindowPixels.h"
#include "Tests/DesktopHarness/Programs/LastLine.h"
#include "Tests/DesktopHarness/Programs/ProgramEnvironment.h"
#include "Tests/DesktopHarness/Programs/Spawn.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using korvanite::testsupport::lastLine;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

const fs::path kApp = KRV_APP_DIR;
const fs::path kTrayHost = KRV_TRAY_HOST;
constexpr char kBenchName[] = "krv_app_start_bench";
// What the program logs when a window shows its first frame after an opening.
constexpr char kWindowPainted[] = "Window painted: ";
constexpr char kSettingsPainted[] = "Window painted: settings";
// What the program logs once its open menu has got the windows ready.
constexpr char kWindowsPrepared[] = "Windows prepared";
constexpr char kJournalSocket[] = "/run/systemd/journal/socket";
constexpr xcb_keysym_t kEscape = 0xff1b;
// How long a program asked to end may take before it is killed.
constexpr std::chrono::milliseconds kEnding = 10s;

// A program that cannot be measured: the message names it and says what went wrong.
struct Unmeasurable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Program {
  std::string name;  // as the output names it
  std::string path;
  bool answersWithToken;  // takes the instance socket's path as its last argument

  std::string described() const { return name + " (" + path + ")"; }
};

std::string secondsText(Seconds value) {
  std::ostringstream text;
  text << value.count() << " s";
  return text.str();
}

// A run's home, runtime folder, display world and session bus.
struct Home {
  fs::path root;
  // The address of the session bus its programs are on.
  std::string sessionBus;
  // Its programs are on bus, or on a bus that cannot be reached when bus is empty: never on the bus of the
  // desktop session the bench runs in.
  Home(const std::string& name, const std::string& bus)
      : root(fs::temp_directory_path() / ("krv-bench-" + name + "-" + std::to_string(::getpid()))),
        sessionBus(bus.empty() ? korvanite::testsupport::unreachableSessionBus(root) : bus) {
    fs::remove_all(root);
    fs::create_directories(root / "runtime");
    ::chmod((root / "runtime").c_str(), 0700);
    using namespace korvanite;
    const AppRuntimeConfiguration configuration(
        {}, platform::InfoPlist::read(kApp).string("KorvaniteBuildEnvironment"), "unused");
    auto defaults = platform::UserDefaults::openUnshared(root / "config" / "korvanite" / "defaults",
                                                         *configuration.preferencesSuiteName());
    const auto bundle =
        platform::Bundle::open(kApp / "Contents" / "Resources" / std::string(kProductBundleName)).value();
    DisplayPreferences(*defaults, ProductCatalog::load(bundle))
        .completeOnboarding(DisplaySelection{"ipad-pro-13-m4", DisplaySize::roomy});
    // The world is there before the program starts: its first read would otherwise make it, and a change
    // of the world closes an open menu, perhaps while the pointer moves over it.
    std::ostringstream out, err;
    if (platform::displays::runDisplaysTool({"--world", world().string(), "show"}, out, err) != 0) {
      std::string said = err.str();
      said.erase(said.find_last_not_of("\n") + 1);
      throw std::runtime_error("the display world " + world().string() + " cannot be made: " + said);
    }
  }
  ~Home() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;
  std::string socket() const { return (root / "runtime" / "io.korvanite.Korvanite.instance").string(); }
  fs::path log() const { return root / "log"; }
  fs::path world() const { return root / "world"; }
  fs::path journal() const { return root / "journal"; }
};

// Starts command with the home's environment and session bus, on the X server of DISPLAY when it is set,
// its standard error going to path. Throws when it cannot be executed.
pid_t spawn(const Home& home, const std::vector<std::string>& command, const fs::path& output,
            const std::string& name) {
  std::vector<std::string> entries{
      "HOME=" + home.root.string(), "XDG_CONFIG_HOME=" + (home.root / "config").string(),
      "XDG_DATA_HOME=" + (home.root / "data").string(), "XDG_RUNTIME_DIR=" + (home.root / "runtime").string(),
      "KRV_DISPLAY_WORLD=" + home.world().string(),
      // The colours the pictures are checked for, whatever the desktop around
      // the bench is in.
      "KRV_UI_COLOR_SCHEME=light"};
  if (const char* display = std::getenv("DISPLAY")) {
    entries.push_back(std::string("DISPLAY=") + display);
  } else {
    entries.push_back("QT_QPA_PLATFORM=offscreen");
  }
  try {
    const korvanite::platform::UniqueFd log = korvanite::testsupport::openOutput(output);
    return korvanite::testsupport::spawn(
        {command, korvanite::testsupport::programEnvironment(home.sessionBus, entries), {}, -1, log.get()});
  } catch (const korvanite::testsupport::SpawnError& error) {
    throw Unmeasurable(name + " " + error.what());
  }
}

// The lines of files that grow while it reads them.
class LogWatch {
 public:
  explicit LogWatch(std::vector<fs::path> files) : files_(std::move(files)), offsets_(files_.size()) {}

  // How many of the lines written so far hold text.
  int count(const std::string& text) {
    readNewLines();
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    }));
  }

 private:
  void readNewLines() {
    for (std::size_t index = 0; index < files_.size(); ++index) {
      std::ifstream in(files_[index], std::ios::binary);
      if (!in) {
        continue;
      }
      in.seekg(static_cast<std::streamoff>(offsets_[index]));
      std::string line;
      // An unfinished last line is read again next time.
      while (std::getline(in, line) && !in.eof()) {
        offsets_[index] += line.size() + 1;
        lines_.push_back(std::move(line));
      }
    }
  }

  std::vector<fs::path> files_;
  std::vector<std::size_t> offsets_;
  std::vector<std::string> lines_;
};

// A program running in its own home until it is stopped. Every wait checks that it still runs.
class Run {
 public:
  Run(const Home& home, const Program& program, Seconds wait)
      : home_(home), program_(program), wait_(wait), begin_(Clock::now()) {
    std::vector<std::string> command{program.path};
    if (program.answersWithToken) {
      command.push_back(home.socket());
    }
    pid_ = spawn(home, command, home.log(), program.described());
    // Where the system journal takes the program's log, its entries are followed into the home.
    std::vector<fs::path> logs{home.log()};
    if (fs::exists(kJournalSocket) && fs::exists("/usr/bin/journalctl")) {
      try {
        journal_ =
            spawn(home,
                  {"/bin/sh", "-c",
                   "exec /usr/bin/journalctl --follow --lines=all --output=cat _PID=" + std::to_string(pid_) +
                       " 2>/dev/null >>\"$1\"",
                   "sh", home.journal().string()},
                  "/dev/null", "journalctl");
        logs.push_back(home.journal());
      } catch (const std::exception&) {
        // Without it the windows' frames are not seen: the wait for them says where the log went.
      }
    }
    watch_ = std::make_unique<LogWatch>(std::move(logs));
  }
  ~Run() {
    stop();
    if (journal_ > 0) {
      korvanite::testsupport::endSpawned(journal_, kEnding);
    }
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  pid_t pid() const { return pid_; }
  const Program& program() const { return program_; }

  // Throws when the program has ended.
  void checkRunning(const std::string& before) {
    int status = 0;
    if (pid_ <= 0 || !korvanite::testsupport::hasEnded(pid_, status)) {
      return;
    }
    pid_ = 0;
    const std::string last = lastLine(home_.log());
    throw Unmeasurable(program_.described() + " " + korvanite::testsupport::endingText(status) + " before " +
                       before + (last.empty() ? "" : " (its last output: " + last + ")"));
  }

  [[noreturn]] void timedOut(const std::string& what) const {
    const std::string last = lastLine(home_.log());
    throw Unmeasurable(program_.described() + " did not " + what + " within " + secondsText(wait_) +
                       (last.empty() ? "" : " (its last output: " + last + ")"));
  }

  // Seconds from the start to the first answered request on the instance socket.
  Seconds untilAnswered() {
    while (!answers(false)) {
      checkRunning("it answered");
      if (Clock::now() - begin_ > wait_) {
        timedOut("answer");
      }
      std::this_thread::sleep_for(2ms);
    }
    return Clock::now() - begin_;
  }

  // Throws when the program has shown a window although nobody asked for one.
  void checkNoWindow() {
    if (watch_->count(kWindowPainted) > 0) {
      throw Unmeasurable(program_.described() +
                         " opened a window by itself, so its idle figures would not be without a window");
    }
  }

  // How long an opening of the settings window took, from the request.
  struct Opening {
    // To the first frame, as the program logs it.
    Seconds painted;
    // To the window's content on the screen, where asked for.
    std::optional<Seconds> onScreen;
  };

  // Sends a reopen request and waits for the frame of the window it opens and, when shown is given, until
  // it says that the window's content is on the screen.
  Opening openSettings(const std::function<bool()>& shown = {}) {
    const int before = watch_->count(kSettingsPainted);
    const auto asked = Clock::now();
    if (!answers(true)) {
      checkRunning("it answered a reopen request");
      timedOut("answer a reopen request");
    }
    return settingsShown(asked, before, shown);
  }

  // How many times the program has logged the settings window's first frame so far.
  int settingsPaintings() { return watch_->count(kSettingsPainted); }

  // Waits, after the settings window was asked for at asked and the program had logged before frames of
  // it, for its next frame and, when shown is given, until it says that the window's content is on the
  // screen.
  Opening settingsShown(Clock::time_point asked, int before, const std::function<bool()>& shown = {}) {
    std::optional<Seconds> painted;
    std::optional<Seconds> onScreen;
    while (!painted || (shown && !onScreen)) {
      checkRunning("it showed the settings window");
      if (!onScreen && shown && shown()) {
        onScreen = Clock::now() - asked;
      }
      if (!painted && watch_->count(kSettingsPainted) > before) {
        painted = Clock::now() - asked;
      }
      if (Clock::now() - asked > wait_) {
        timedOut(painted ? std::string("show the settings window's content on the X server")
                 : journal_ > 0
                     ? "paint the settings window (its log goes to the system journal, read with journalctl)"
                     : "paint the settings window");
      }
      std::this_thread::sleep_for(1ms);
    }
    return {*painted, onScreen};
  }

  // Whether the program's log holds text so far.
  bool logged(const std::string& text) { return watch_->count(text) > 0; }

  // Waits at most limit until the program's log holds text: seconds from the call, none when it did
  // not come.
  std::optional<Seconds> loggedWithin(const std::string& text, Seconds limit) {
    const auto begin = Clock::now();
    while (watch_->count(text) == 0) {
      checkRunning("it logged \"" + text + "\"");
      if (Clock::now() - begin > limit) {
        return std::nullopt;
      }
      std::this_thread::sleep_for(1ms);
    }
    return Clock::now() - begin;
  }

  // Waits until no thread of the program has woken for 300 ms, at most limit.
  void settle(Seconds limit) {
    settle(limit, [this] { return contextSwitches(); });
  }

  // Waits until neither the program nor a helper it started has woken for 300 ms, at most the wait: its
  // start has ended, as for a person who clicks its icon some seconds after starting it (a slow or busy
  // machine takes longer than those seconds).
  void settleStarted() {
    settle(wait_, [this] { return familySwitches(); });
  }

  // Resident memory in MB.
  double residentMegabytes() {
    checkRunning("it was measured");
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("VmRSS:", 0) == 0) {
        return std::stol(line.substr(6)) / 1024.0;
      }
    }
    throw Unmeasurable(program_.described() + " has no resident memory to read");
  }

  // Context switches of all its threads so far.
  long contextSwitches() const { return switchesOf(pid_); }

  // Asks it to end and waits; one that does not end in time is killed.
  void stop() {
    if (pid_ <= 0) {
      return;
    }
    korvanite::testsupport::endSpawned(pid_, kEnding);
    pid_ = 0;
  }

 private:
  // Waits until switches (a count of context switches) has not grown for 300 ms, at most limit.
  void settle(Seconds limit, const std::function<long()>& switches) {
    const auto begin = Clock::now();
    long last = switches();
    auto quietSince = Clock::now();
    while (Clock::now() - quietSince < 300ms && Clock::now() - begin < limit) {
      std::this_thread::sleep_for(20ms);
      checkRunning("it was measured");
      const long now = switches();
      if (now != last) {
        last = now;
        quietSince = Clock::now();
      }
    }
  }

  // Context switches of all threads of a process so far.
  static long switchesOf(pid_t pid) {
    long total = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      std::ifstream in(task.path() / "status");
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
          total += std::stol(line.substr(line.find(':') + 1));
        }
      }
    }
    return total;
  }

  // Context switches of the program and of every process below it so far.
  long familySwitches() const {
    long total = 0;
    std::vector<pid_t> pending{pid_};
    while (!pending.empty()) {
      const pid_t pid = pending.back();
      pending.pop_back();
      total += switchesOf(pid);
      std::error_code error;
      for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "children");
        pid_t child;
        while (in >> child) {
          pending.push_back(child);
        }
      }
    }
    return total;
  }

  // Sends one line on the instance socket: a reopen request, or a line that asks for nothing. True once
  // the program has answered or, having read the line, closed the connection.
  bool answers(bool reopen) const {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(home_.socket()));
    if (!socket.waitForConnected(50)) {
      return false;
    }
    socket.write(reopen ? "reopen\n" : "ready?\n");
    socket.waitForBytesWritten(1000);
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(wait_).count();
    if (socket.waitForReadyRead(static_cast<int>(std::min<long long>(limit, 5000)))) {
      return reopen ? socket.readAll().startsWith("ok") : true;
    }
    return !reopen && socket.state() == QLocalSocket::UnconnectedState;
  }

  const Home& home_;
  const Program& program_;
  Seconds wait_;
  Clock::time_point begin_;
  pid_t pid_ = 0;
  pid_t journal_ = 0;
  std::unique_ptr<LogWatch> watch_;
};

// The program's windows on the X server of DISPLAY, closed as a person closes them.
class XServer {
 public:
  XServer() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~XServer() { xcb_disconnect(connection_); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool usable() const { return xcb_connection_has_error(connection_) == 0; }

  // Whether the server takes clicks and keys from a client (its XTEST extension).
  bool takesInput() {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_test_id);
    return extension && extension->present;
  }

  // The pointer moved to a point of the root window, as a person moves it.
  void moveTo(int x, int y) {
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, rootWindow(),
                        static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
    xcb_flush(connection_);
  }

  // A click of the first button at a point of the root window, as a person's pointer gives it.
  void click(int x, int y) {
    moveTo(x, y);
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection_);
  }

  // A press and release of the key that types keysym; false when no key types it.
  bool press(xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* mapping = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<uint8_t>(count)),
        nullptr);
    if (!mapping) {
      return false;
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perKey = mapping->keysyms_per_keycode;
    std::optional<xcb_keycode_t> key;
    for (int index = 0; index < count * perKey && !key; ++index) {
      if (keysyms[index] == keysym) {
        key = static_cast<xcb_keycode_t>(setup->min_keycode + index / perKey);
      }
    }
    std::free(mapping);
    if (!key) {
      return false;
    }
    xcb_test_fake_input(connection_, XCB_KEY_PRESS, *key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_KEY_RELEASE, *key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection_);
    return true;
  }

  // The window's pixels as the server holds them; a null image when they cannot be read.
  QImage image(xcb_window_t window) { return korvanite::testsupport::windowPicture(connection_, window); }

  // The pixels of an area of the window; a null image when they cannot be read.
  QImage area(xcb_window_t window, const QRect& area) {
    auto* reply = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(area.x()),
                      static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                      static_cast<uint16_t>(area.height()), ~0u),
        nullptr);
    QImage picture;
    if (reply && xcb_get_image_data_length(reply) == area.width() * area.height() * 4) {
      picture = QImage(xcb_get_image_data(reply), area.width(), area.height(), area.width() * 4,
                       QImage::Format_RGB32)
                    .copy();
    }
    std::free(reply);
    return picture;
  }

  // Where the window's top left corner lies on the root window; none when it is gone.
  std::optional<QPoint> origin(xcb_window_t window) {
    auto* place = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, rootWindow(), 0, 0), nullptr);
    std::optional<QPoint> found;
    if (place) {
      found = QPoint(place->dst_x, place->dst_y);
    }
    std::free(place);
    return found;
  }

  // Rows of the window's pixels, count of them spread evenly from its top to its bottom, one picture row
  // each; a null image when they cannot be read.
  QImage rows(xcb_window_t window, int count) {
    auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (!geometry || geometry->height == 0) {
      std::free(geometry);
      return {};
    }
    const int width = geometry->width;
    const int height = geometry->height;
    std::free(geometry);
    count = std::min(count, height);
    // Asked for all at once, answered in one go.
    std::vector<xcb_get_image_cookie_t> asked;
    for (int index = 0; index < count; ++index) {
      const int y = (2 * index + 1) * height / (2 * count);
      asked.push_back(xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0,
                                    static_cast<int16_t>(y), static_cast<uint16_t>(width), 1, ~0u));
    }
    QImage picture(width, count, QImage::Format_RGB32);
    bool whole = true;
    for (int index = 0; index < count; ++index) {
      auto* reply = xcb_get_image_reply(connection_, asked[static_cast<std::size_t>(index)], nullptr);
      if (reply && xcb_get_image_data_length(reply) == width * 4) {
        std::memcpy(picture.scanLine(index), xcb_get_image_data(reply), static_cast<std::size_t>(width) * 4);
      } else {
        whole = false;
      }
      std::free(reply);
    }
    return whole ? picture : QImage();
  }

  // The program's menu once it shows; none while it does not.
  std::optional<xcb_window_t> menu(pid_t pid) {
    const xcb_window_t root = rootWindow();
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr);
    if (!tree) {
      return std::nullopt;
    }
    std::optional<xcb_window_t> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int index = 0; index < xcb_query_tree_children_length(tree) && !found; ++index) {
      auto* attributes = xcb_get_window_attributes_reply(
          connection_, xcb_get_window_attributes(connection_, children[index]), nullptr);
      if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && attributes->override_redirect &&
          ownedBy(children[index], pid)) {
        found = children[index];
      }
      std::free(attributes);
    }
    std::free(tree);
    return found;
  }

  // The centre of its status icon in root coordinates: its shown window inside another one (the tray
  // host's); none while there is none.
  std::optional<std::pair<int, int>> statusIcon(pid_t pid) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    std::vector<xcb_window_t> parents{root};
    while (!parents.empty()) {
      const xcb_window_t parent = parents.back();
      parents.pop_back();
      auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr);
      if (!tree) {
        continue;
      }
      const xcb_window_t* children = xcb_query_tree_children(tree);
      for (int index = 0; index < xcb_query_tree_children_length(tree); ++index) {
        const xcb_window_t window = children[index];
        parents.push_back(window);
        if (parent != root && isShown(window) && ownedBy(window, pid)) {
          auto* geometry =
              xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
          auto* place = xcb_translate_coordinates_reply(
              connection_, xcb_translate_coordinates(connection_, window, root, 0, 0), nullptr);
          std::optional<std::pair<int, int>> centre;
          if (geometry && place) {
            centre =
                std::pair<int, int>(place->dst_x + geometry->width / 2, place->dst_y + geometry->height / 2);
          }
          std::free(geometry);
          std::free(place);
          if (centre) {
            std::free(tree);
            return centre;
          }
        }
      }
      std::free(tree);
    }
    return std::nullopt;
  }

  // Whether a tray host owns the system tray of the first screen.
  bool hasTrayHost() {
    auto* reply = xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atom("_NET_SYSTEM_TRAY_S0")), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
  }

  // Whether a menu of the program shows: a top-level window of its own that the window manager leaves
  // alone.
  bool showsMenu(pid_t pid) { return menu(pid).has_value(); }

  // Its top-level windows that are shown, menus aside.
  std::vector<xcb_window_t> shownWindows(pid_t pid) {
    std::vector<xcb_window_t> found;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr);
    if (!tree) {
      return found;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int index = 0; index < xcb_query_tree_children_length(tree); ++index) {
      const xcb_window_t window = children[index];
      auto* attributes = xcb_get_window_attributes_reply(
          connection_, xcb_get_window_attributes(connection_, window), nullptr);
      const bool shown =
          attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect;
      std::free(attributes);
      if (!shown) {
        continue;
      }
      auto* property = xcb_get_property_reply(
          connection_, xcb_get_property(connection_, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
      if (property && xcb_get_property_value_length(property) == 4 &&
          *static_cast<const uint32_t*>(xcb_get_property_value(property)) == static_cast<uint32_t>(pid)) {
        found.push_back(window);
      }
      std::free(property);
    }
    std::free(tree);
    return found;
  }

  // The window manager's close request.
  void askToClose(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

 private:
  bool isShown(xcb_window_t window) {
    auto* attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return shown;
  }

  bool ownedBy(xcb_window_t window, pid_t pid) {
    return korvanite::testsupport::ownedByProcess(connection_, window, pid);
  }

  xcb_window_t rootWindow() const { return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root; }

  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t result = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return result;
  }

  xcb_connection_t* connection_;
};

// Closes the program's windows and waits until none is shown.
void closeWindows(XServer& server, Run& run, Seconds wait) {
  const auto begin = Clock::now();
  const auto windows = server.shownWindows(run.pid());
  if (windows.empty()) {
    throw Unmeasurable(run.program().described() + " shows no window to close on the X server");
  }
  for (const auto window : windows) {
    server.askToClose(window);
  }
  while (!server.shownWindows(run.pid()).empty()) {
    run.checkRunning("it closed its window");
    if (Clock::now() - begin > wait) {
      run.timedOut("close its window");
    }
    std::this_thread::sleep_for(5ms);
  }
}

// The design's colours the program draws in (its interface is in the light scheme here).
const korvanite::Palette& lightColours() {
  static const korvanite::Palette colours = korvanite::Palette::current(
      korvanite::platform::ColorScheme::light, korvanite::platform::ColorSchemeContrast::standard);
  return colours;
}

bool near(QRgb pixel, const QColor& colour, int tolerance) {
  return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
         std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
         std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// How many pixels of the picture lie near each colour, each counted for the first it is near.
std::vector<int> pixelsNear(const QImage& picture, const std::vector<std::pair<QColor, int>>& colours) {
  std::vector<int> counts(colours.size());
  for (int y = 0; y < picture.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width(); ++x) {
      for (std::size_t index = 0; index < colours.size(); ++index) {
        if (near(line[x], colours[index].first, colours[index].second)) {
          ++counts[index];
          break;
        }
      }
    }
  }
  return counts;
}

// How many rows of the settings window are read to see whether its content shows: the whole window would
// take the server longer to hand over than the window takes to be drawn.
constexpr int kSampledRows = 48;

// The settings window shows its content, in rows sampled across it: its background around the cards, the
// cards' surface and their text (the cores of its glyphs), each in a good part of the picture. Neither the
// background alone nor whatever lay under the window before it was drawn shows that.
bool showsSettingsContent(const QImage& picture) {
  if (picture.isNull()) {
    return false;
  }
  const auto& colours = lightColours();
  const auto counts =
      pixelsNear(picture, {{colours.background, 2}, {colours.surface, 2}, {colours.text, 48}});
  const long area = static_cast<long>(picture.width()) * picture.height();
  return counts[0] * 20L >= area && counts[1] * 20L >= area && counts[2] >= 20;
}

// Whether one of the program's top-level windows shows the settings' content on the screen.
bool showsSettingsOnScreen(XServer& server, pid_t pid) {
  const auto windows = server.shownWindows(pid);
  return std::any_of(windows.begin(), windows.end(), [&](xcb_window_t window) {
    return showsSettingsContent(server.rows(window, kSampledRows));
  });
}

// How long a person takes to choose an entry of the open menu; the menu stays open at most that long.
constexpr Seconds kChoosing{1.0};
// How often the pointer moves to another entry of the open menu in that time.
constexpr Seconds kMoveInterval{0.1};
// When a person who knows the menu chooses "Settings…" after the click: while the program still gets its
// windows ready.
constexpr Seconds kEarlyChoice{0.15};

// A status menu opened with a click on its program's icon.
struct OpenMenu {
  Clock::time_point clicked;
  // From the click to the menu drawn on the screen.
  Seconds drawn;
  xcb_window_t window;
};

// Clicks the program's status icon, once it shows, and waits until the program has drawn its menu.
OpenMenu openMenu(XServer& server, Run& run, Seconds wait) {
  const auto begin = Clock::now();
  std::optional<std::pair<int, int>> icon;
  while (!(icon = server.statusIcon(run.pid()))) {
    run.checkRunning("its status icon showed");
    if (Clock::now() - begin > wait) {
      run.timedOut("show its status icon in the tray");
    }
    std::this_thread::sleep_for(5ms);
  }
  const auto clicked = Clock::now();
  server.click(icon->first, icon->second);
  while (true) {
    if (const auto menu = server.menu(run.pid())) {
      if (korvanite::bench::MenuPicture::read(server.image(*menu))) {
        return {clicked, Clock::now() - clicked, *menu};
      }
    }
    run.checkRunning("it showed its menu");
    if (Clock::now() - clicked > wait) {
      run.timedOut("draw its menu after a click on its icon");
    }
    std::this_thread::sleep_for(1ms);
  }
}

// The open menu as it stands: two readings of its pixels in a row alike, so that a menu that is still
// changing its form (a program whose start ends while its menu is open grows the menu by a row) is read
// in its new form.
struct SettledMenu {
  QImage image;
  korvanite::bench::MenuPicture picture;
  QPoint origin;
  // The settings entry and the quit entry: the last two rows of text in both programs' menus.
  QRect settings;
  QRect quit;
};

SettledMenu settledMenu(XServer& server, Run& run, xcb_window_t window, Seconds wait) {
  const auto begin = Clock::now();
  QImage last;
  while (true) {
    const QImage now = server.image(window);
    if (now.isNull() && !server.showsMenu(run.pid())) {
      throw Unmeasurable(run.program().described() + " closed its menu while the pointer moved over it");
    }
    if (!now.isNull() && now == last) {
      auto picture = korvanite::bench::MenuPicture::read(now);
      const auto origin = server.origin(window);
      // A menu whose window has just grown may stand still for a moment with part of it not yet drawn.
      if (picture && origin && picture->entries().size() >= 2) {
        const auto& entries = picture->entries();
        const QRect settings = entries[entries.size() - 2];
        const QRect quit = entries.back();
        return {now, std::move(*picture), *origin, settings, quit};
      }
    }
    run.checkRunning("its menu stood still");
    if (Clock::now() - begin > wait) {
      run.timedOut("hold its menu, with a settings and a quit entry, in one form");
    }
    last = now;
    std::this_thread::sleep_for(1ms);
  }
}

// Waits until the moment, calling meanwhile while it waits.
void waitUntil(Clock::time_point moment, const std::function<void()>& meanwhile) {
  while (Clock::now() < moment) {
    if (meanwhile) {
      meanwhile();
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(1ms, moment - Clock::now()));
  }
}

// Moves the pointer between the menu's settings and quit entries at moments kMoveInterval apart, from
// phase after the menu was drawn to the end of kChoosing after the click, at least once however late the
// menu was drawn, and measures each time until the entry under the pointer shows the highlight. A move
// that waits for the one before comes as soon as that one showed. Calls meanwhile while it waits. Seconds
// of every move.
std::vector<double> followPointer(XServer& server, Run& run, const OpenMenu& menu, Seconds phase,
                                  Seconds wait, const std::function<void()>& meanwhile = {}) {
  using korvanite::bench::MenuPicture;
  const auto drawnAt = menu.clicked + std::chrono::duration_cast<Clock::duration>(menu.drawn);
  const auto end = menu.clicked + std::chrono::duration_cast<Clock::duration>(kChoosing);
  std::vector<double> moves;
  bool toSettings = true;
  for (auto moment = drawnAt + std::chrono::duration_cast<Clock::duration>(phase);
       moves.empty() || moment < end; moment += std::chrono::duration_cast<Clock::duration>(kMoveInterval)) {
    waitUntil(moment, meanwhile);
    const SettledMenu now = settledMenu(server, run, menu.window, wait);
    const bool onSettings = now.picture.highlighted(now.image.copy(MenuPicture::probe(now.settings)));
    const bool onQuit = now.picture.highlighted(now.image.copy(MenuPicture::probe(now.quit)));
    if (onSettings && onQuit) {
      throw Unmeasurable(run.program().described() + " highlights two entries of its menu at once");
    }
    // To the entry the pointer is not on.
    toSettings = onQuit || (!onSettings && toSettings);
    const QRect probe = MenuPicture::probe(toSettings ? now.settings : now.quit);
    toSettings = !toSettings;
    const QPoint point = now.origin + probe.center();
    const auto moved = Clock::now();
    server.moveTo(point.x(), point.y());
    while (true) {
      const QImage area = server.area(menu.window, probe);
      if (now.picture.highlighted(area)) {
        break;
      }
      run.checkRunning("it highlighted the entry under the pointer");
      if (area.isNull() && !server.showsMenu(run.pid())) {
        throw Unmeasurable(run.program().described() + " closed its menu while the pointer moved over it");
      }
      if (Clock::now() - moved > wait) {
        run.timedOut("highlight the entry of its menu under the pointer");
      }
      if (meanwhile) {
        meanwhile();
      }
      std::this_thread::sleep_for(1ms);
    }
    moves.push_back(Seconds(Clock::now() - moved).count());
  }
  return moves;
}

// What the menu-bar program's menu brought after the click on its icon.
struct MenuOpening {
  // The menu drawn on the screen.
  Seconds drawn;
  // The program said that its windows are ready; none when it did not within kChoosing.
  std::optional<Seconds> ready;
  // Each move's time until the highlight followed the pointer.
  std::vector<double> moves;
};

// Opens the program's status menu with a click on its icon and keeps it open for kChoosing from the
// click, while the pointer moves over its entries, noting when the program logs that its windows are
// ready.
MenuOpening openMenuUntilReady(XServer& server, Run& run, Seconds phase, Seconds wait) {
  const OpenMenu menu = openMenu(server, run, wait);
  MenuOpening opening{menu.drawn, std::nullopt, {}};
  const auto noteReady = [&] {
    if (!opening.ready && run.logged(kWindowsPrepared)) {
      opening.ready = Clock::now() - menu.clicked;
    }
  };
  opening.moves = followPointer(server, run, menu, phase, wait, noteReady);
  if (!opening.ready) {
    const Seconds left =
        std::max(Seconds(0), kChoosing - std::chrono::duration_cast<Seconds>(Clock::now() - menu.clicked));
    if (run.loggedWithin(kWindowsPrepared, left)) {
      opening.ready = Clock::now() - menu.clicked;
    }
  }
  if (opening.ready && *opening.ready > kChoosing) {
    opening.ready.reset();
  }
  return opening;
}

// What choosing "Settings…" in the menu early brought.
struct EarlyChoice {
  // The program had not yet said that its windows were ready when the entry was chosen.
  bool beforeReady;
  // From the click on the entry.
  Run::Opening opening;
};

// Opens the program's status menu with a click on its icon and chooses "Settings…" with a click
// kEarlyChoice later (or once the menu is drawn, when that is later), then waits for the settings window
// as after a reopen request.
EarlyChoice chooseSettingsEarly(XServer& server, Run& run, const std::function<bool()>& shown, Seconds wait) {
  const OpenMenu menu = openMenu(server, run, wait);
  waitUntil(menu.clicked + std::chrono::duration_cast<Clock::duration>(kEarlyChoice), {});
  const SettledMenu now = settledMenu(server, run, menu.window, wait);
  const bool beforeReady = !run.logged(kWindowsPrepared);
  const int before = run.settingsPaintings();
  const QPoint point = now.origin + now.settings.center();
  const auto asked = Clock::now();
  server.click(point.x(), point.y());
  return {beforeReady, run.settingsShown(asked, before, shown)};
}

// Closes the open menu with Escape and waits until it is gone.
void closeMenu(XServer& server, Run& run, Seconds wait) {
  if (!server.press(kEscape)) {
    throw Unmeasurable("the X server has no key for Escape");
  }
  const auto begin = Clock::now();
  while (server.showsMenu(run.pid())) {
    run.checkRunning("it closed its menu");
    if (Clock::now() - begin > wait) {
      run.timedOut("close its menu on Escape");
    }
    std::this_thread::sleep_for(1ms);
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A figure that is not positive cannot have been measured.
double measured(double value, const std::string& what) {
  if (!(value > 0)) {
    throw Unmeasurable(what + " was not measured (" + std::to_string(value) + ")");
  }
  return value;
}

const char* verdict(bool met) {
  return met ? "met" : "MISSED";
}

double worst(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

enum class Fonts { machine, desktop };

// The most busy loops --busy takes: a typing error must not fork a machine to a halt.
constexpr int kMostBusyLoops = 1024;

struct Options {
  int rounds = 5;
  Program program{"Korvanite", (kApp / "Contents" / "MacOS" / "Korvanite").string(), false};
  Program bare{"the bare Qt tray program", KRV_BARE_TRAY_APP, true};
  Seconds wait{30};
  Seconds idle{10};
  Fonts fonts = Fonts::machine;
  int busy = 0;
};

// A whole number written in full.
int wholeNumber(const std::string& text) {
  std::size_t used = 0;
  const int value = std::stoi(text, &used);
  if (used != text.size()) {
    throw std::invalid_argument(text);
  }
  return value;
}

std::optional<Options> parse(const std::vector<std::string>& arguments) {
  Options options;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    const bool hasValue = index + 1 < arguments.size();
    try {
      if (argument == "--program" && hasValue) {
        options.program.path = arguments[++index];
      } else if (argument == "--bare" && hasValue) {
        options.bare.path = arguments[++index];
      } else if (argument == "--wait" && hasValue) {
        options.wait = Seconds(std::stod(arguments[++index]));
      } else if (argument == "--idle" && hasValue) {
        options.idle = Seconds(std::stod(arguments[++index]));
      } else if (argument == "--fonts" && hasValue && arguments[index + 1] == "machine") {
        options.fonts = Fonts::machine;
        ++index;
      } else if (argument == "--fonts" && hasValue && arguments[index + 1] == "desktop") {
        options.fonts = Fonts::desktop;
        ++index;
      } else if (argument == "--busy" && hasValue) {
        options.busy = wholeNumber(arguments[++index]);
      } else if (index == 0 && argument.find_first_not_of("0123456789") == std::string::npos) {
        options.rounds = std::stoi(argument);
      } else {
        return std::nullopt;
      }
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if (options.rounds < 1 || !(options.wait.count() > 0) || !(options.idle.count() > 0) || options.busy < 0 ||
      options.busy > kMostBusyLoops) {
    return std::nullopt;
  }
  return options;
}

double loadAverage() {
  double load = -1;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

// Gives both programs, through the environment they inherit, the fonts asked for; what they see, in
// one line.
std::string setUpFonts(Fonts fonts) {
  using korvanite::bench::DesktopFontSet;
  if (fonts == Fonts::machine) {
    const char* configuration = std::getenv("FONTCONFIG_FILE");
    const int count = korvanite::bench::countFonts({}).total;
    return std::to_string(count) + ", the machine's own" +
           (configuration ? std::string(" (FONTCONFIG_FILE=") + configuration + ")" : std::string());
  }
  const DesktopFontSet set = DesktopFontSet::prepare(DesktopFontSet::defaultFolder());
  ::setenv("FONTCONFIG_FILE", set.configuration().c_str(), 1);
  const auto count = korvanite::bench::countFonts(set.fonts());
  return std::to_string(count.total) + ", " + std::to_string(count.inSet) + " of them the desktop set's in " +
         set.folder().string();
}

constexpr char kUsage[] =
    "usage: %s [ROUNDS] [--program PATH] [--bare PATH] [--wait SECONDS] [--idle SECONDS]\n"
    "       [--fonts machine|desktop] [--busy LOOPS]\n";

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  const auto options = parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fprintf(stderr, kUsage, kBenchName);
    return 2;
  }
  const bool onX = std::getenv("DISPLAY") != nullptr;
  try {
    const std::string fonts = setUpFonts(options->fonts);
    const double loadBefore = loadAverage();
    korvanite::bench::BusyLoops busy(options->busy);
    std::unique_ptr<XServer> server;
    std::unique_ptr<korvanite::bench::SessionBusTray> tray;
    if (onX) {
      server = std::make_unique<XServer>();
      if (!server->usable()) {
        throw std::runtime_error(std::string("the X server ") + std::getenv("DISPLAY") +
                                 " cannot be reached");
      }
    } else {
      // The bench's own helpers get their own bound: --wait is how long a measured program may take, and a
      // short one must not make a slow start of the tray host look like the program's failure.
      tray = std::make_unique<korvanite::bench::SessionBusTray>(
          fs::temp_directory_path() / ("krv-bench-tray-" + std::to_string(::getpid())), kTrayHost,
          std::chrono::duration_cast<std::chrono::milliseconds>(std::max(options->wait, Seconds(30))));
    }
    // Offscreen the bench's own bus with its tray host; on an X server none, so that both programs embed
    // their icons in the X tray.
    const std::string sessionBus = tray ? tray->address() : std::string();
    std::vector<double> appStart, bareStart, appIdle, bareIdle, firstPaint, firstOnScreen, secondPaint,
        withWindow;
    std::vector<double> menuFirstPaint, menuOnScreen, menuDrawn, menuReady, menuMemory, menuMoves;
    std::vector<double> bareMenuDrawn, bareMoves, earlyPaint, earlyOnScreen;
    int readyInTime = 0;
    double wakeUps = 0;
    // Rounds in which the program's status item was on the tray host.
    int appItems = 0, bareItems = 0;
    const bool menuPath = server && server->hasTrayHost() && server->takesInput();
    // On the X server the window's content is looked for on the screen as well.
    const auto onScreen = [&](const Run& run) -> std::function<bool()> {
      if (!server) {
        return {};
      }
      return [&server, pid = run.pid()] { return showsSettingsOnScreen(*server, pid); };
    };
    for (int round = 0; round < options->rounds; ++round) {
      // The moves over the menu come at other moments of its first second in every round.
      const Seconds phase = kMoveInterval * round / options->rounds;
      {
        const Home home("bare", sessionBus);
        Run run(home, options->bare, options->wait);
        bareStart.push_back(run.untilAnswered().count());
        run.settle(std::min(options->idle, Seconds(3)));
        bareIdle.push_back(run.residentMegabytes());
        bareItems += tray && tray->holdsItemOf(run.pid()) ? 1 : 0;
        if (menuPath) {
          const OpenMenu menu = openMenu(*server, run, options->wait);
          bareMenuDrawn.push_back(menu.drawn.count());
          const auto moves = followPointer(*server, run, menu, phase, options->wait);
          bareMoves.insert(bareMoves.end(), moves.begin(), moves.end());
          closeMenu(*server, run, options->wait);
        }
      }
      const Home home("app", sessionBus);
      Run run(home, options->program, options->wait);
      appStart.push_back(run.untilAnswered().count());
      run.settle(std::min(options->idle, Seconds(3)));
      appIdle.push_back(run.residentMegabytes());
      if (round == 0) {
        const long before = run.contextSwitches();
        std::this_thread::sleep_for(options->idle);
        run.checkRunning("it was measured");
        wakeUps = static_cast<double>(run.contextSwitches() - before) * 60 / options->idle.count();
      }
      appItems += tray && tray->holdsItemOf(run.pid()) ? 1 : 0;
      run.checkNoWindow();
      const Run::Opening first = run.openSettings(onScreen(run));
      firstPaint.push_back(first.painted.count());
      if (first.onScreen) {
        firstOnScreen.push_back(first.onScreen->count());
      }
      run.settle(std::min(options->idle, Seconds(3)));
      withWindow.push_back(run.residentMegabytes());
      if (server) {
        closeWindows(*server, run, options->wait);
        run.settle(std::min(options->idle, Seconds(3)));
        secondPaint.push_back(run.openSettings().painted.count());
      }
      if (menuPath) {
        const Home menuHome("menu", sessionBus);
        Run menuRun(menuHome, options->program, options->wait);
        menuRun.untilAnswered();
        menuRun.settleStarted();
        const MenuOpening menu = openMenuUntilReady(*server, menuRun, phase, options->wait);
        menuDrawn.push_back(menu.drawn.count());
        menuMoves.insert(menuMoves.end(), menu.moves.begin(), menu.moves.end());
        if (menu.ready) {
          ++readyInTime;
          menuReady.push_back(menu.ready->count());
        }
        menuRun.settle(std::min(options->idle, Seconds(3)));
        menuMemory.push_back(menuRun.residentMegabytes());
        closeMenu(*server, menuRun, options->wait);
        const Run::Opening afterMenu = menuRun.openSettings(onScreen(menuRun));
        menuFirstPaint.push_back(afterMenu.painted.count());
        menuOnScreen.push_back(afterMenu.onScreen.value_or(Seconds(0)).count());

        const Home earlyHome("early", sessionBus);
        Run earlyRun(earlyHome, options->program, options->wait);
        earlyRun.untilAnswered();
        earlyRun.settleStarted();
        const EarlyChoice early = chooseSettingsEarly(*server, earlyRun, onScreen(earlyRun), options->wait);
        if (early.beforeReady) {
          earlyPaint.push_back(early.opening.painted.count());
          earlyOnScreen.push_back(early.opening.onScreen.value_or(Seconds(0)).count());
        }
      }
    }
    const double busyShare = busy.processorShare();
    busy.stop();

    const double app = measured(median(appStart), "Korvanite's start") * 1000;
    const double bare = measured(median(bareStart), "the bare program's start") * 1000;
    const double appMemory = measured(median(appIdle), "Korvanite's idle memory");
    const double bareMemory = measured(median(bareIdle), "the bare program's idle memory");
    const double first = measured(median(firstPaint), "the first settings window") * 1000;
    std::printf("median of %d round%s on %s; load average %.2f at the start and %.2f at the end on %u CPUs\n",
                options->rounds, options->rounds == 1 ? "" : "s",
                onX ? "the X server" : "the offscreen platform", loadBefore, loadAverage(),
                std::thread::hardware_concurrency());
    if (options->busy == 0) {
      std::printf("busy loops beside the bench: none\n");
    } else {
      std::printf("busy loops beside the bench: %d, each on %.0f%% of a CPU\n", options->busy,
                  busyShare * 100);
    }
    std::printf("fonts both programs see: %s\n", fonts.c_str());
    if (tray) {
      const bool everyRound = appItems == options->rounds && bareItems == options->rounds;
      const char* note = everyRound ? ""
                                    : " (a program whose item was not there shows it nowhere: its start and "
                                      "idle memory hold none)";
      std::printf(
          "status item on the tray host of the bench's session bus: Korvanite in %d of %d rounds, "
          "bare Qt tray program in %d of %d rounds%s\n",
          appItems, options->rounds, bareItems, options->rounds, note);
    }
    // On an X server both programs embed their icon in its tray. Offscreen they do the same work only where
    // both showed their item on the bench's tray host in every round: Qt's tray icon looks for an X tray
    // only, while ours registers its item over the bus, so that its start and memory would hold work the
    // bare program's do not. A ratio of different work gets no verdict.
    const bool sameWork = !tray || (appItems == options->rounds && bareItems == options->rounds);
    const auto ratio = [&](double figure, double floor, double goal) {
      if (sameWork) {
        char text[80];
        std::snprintf(text, sizeof text, ", ratio %.2f (goal <= %.1f): %s", figure / floor, goal,
                      verdict(figure / floor <= goal));
        return std::string(text);
      }
      return std::string(
          " (no verdict: the two did different work, since not both showed their status item on the tray "
          "host in every round; the goal is judged on an X server with a tray)");
    };
    std::printf("start to the status item: Korvanite %.1f ms, bare Qt tray program %.1f ms%s\n", app, bare,
                ratio(app, bare, 1.3).c_str());
    // Under X both programs hold the same connection and tray window, so the ratio is closer to 1.
    const double memoryGoal = onX ? 1.2 : 1.3;
    std::printf("idle memory without a window: Korvanite %.1f MB, bare Qt tray program %.1f MB%s\n",
                appMemory, bareMemory, ratio(appMemory, bareMemory, memoryGoal).c_str());
    std::printf("wake-ups while idle: %.0f per minute over %.1f s (goal 0): %s\n", wakeUps,
                options->idle.count(), verdict(wakeUps == 0));
    std::printf("settings window painted, first time: %.1f ms (goal <= 100 on an idle machine): %s\n", first,
                verdict(first <= 100));
    if (server) {
      const double shown = measured(median(firstOnScreen), "the first settings window on the screen") * 1000;
      std::printf("settings window on screen, first time: %.1f ms (goal <= 100 on an idle machine): %s\n",
                  shown, verdict(shown <= 100));
    } else {
      std::printf(
          "settings window on screen, first time: not measured (the screen needs an X server; DISPLAY is "
          "not set)\n");
    }
    if (server) {
      std::printf("settings window painted, second time: %.1f ms (no goal)\n",
                  measured(median(secondPaint), "the second settings window") * 1000);
    } else {
      std::printf(
          "settings window painted, second time: not measured (closing the window needs an X "
          "server; DISPLAY is not set)\n");
    }
    std::printf("memory with the settings window open: %.1f MB (bare Qt tray program: no window)\n",
                measured(median(withWindow), "the memory with the settings window"));
    if (menuPath) {
      const double afterMenu = measured(median(menuFirstPaint), "the settings window after the menu") * 1000;
      std::printf(
          "settings window painted after the menu opened: %.1f ms (goal <= 100 on an idle machine): %s\n",
          afterMenu, verdict(afterMenu <= 100));
      const double shown =
          measured(median(menuOnScreen), "the settings window on the screen after the menu") * 1000;
      std::printf(
          "settings window on screen after the menu opened: %.1f ms (goal <= 100 on an idle machine): %s\n",
          shown, verdict(shown <= 100));
      const double drawn = measured(median(menuDrawn), "the menu on the screen") * 1000;
      std::printf(
          "menu drawn after the click on the status icon: %.1f ms (goal <= 25 on an idle machine): %s\n",
          drawn, verdict(drawn <= 25));
      const double bareDrawn =
          measured(median(bareMenuDrawn), "the bare program's menu on the screen") * 1000;
      std::printf(
          "menu drawn after the click, against the bare Qt tray program: Korvanite %.1f ms, bare Qt tray "
          "program %.1f ms, ratio %.2f (goal <= 1.2): %s\n",
          drawn, bareDrawn, drawn / bareDrawn, verdict(drawn / bareDrawn <= 1.2));
      for (const auto& [name, moves] :
           {std::pair{"Korvanite", &menuMoves}, std::pair{"bare Qt tray program", &bareMoves}}) {
        const double slowest =
            measured(worst(*moves), std::string("the highlight in the menu of ") + name) * 1000;
        std::printf(
            "highlight under the pointer in the first second after the click: %s worst %.1f ms, "
            "median %.1f ms of %zu moves (goal <= 50): %s\n",
            name, slowest, median(*moves) * 1000, moves->size(), verdict(slowest <= 50));
      }
      if (menuReady.empty()) {
        std::printf("windows ready after the click on the status icon: in no round within %.1f s\n",
                    kChoosing.count());
      } else {
        std::printf(
            "windows ready after the click on the status icon: %.1f ms, in %d of %d rounds within %.1f s\n",
            median(menuReady) * 1000, readyInTime, options->rounds, kChoosing.count());
      }
      std::printf("memory after the menu opened, without a window: %.1f MB\n",
                  measured(median(menuMemory), "the memory after the menu"));
    } else {
      std::printf(
          "settings window painted after the menu opened: not measured (it needs an X server with a tray "
          "host and the XTEST extension)\n");
    }
    if (menuPath && earlyPaint.empty()) {
      std::printf(
          "settings window chosen in the menu %.0f ms after the click, before the windows were ready: in no "
          "round (they were ready before)\n",
          kEarlyChoice.count() * 1000);
    } else if (menuPath) {
      const auto beside = [&](const char* what, const std::vector<double>& early,
                              const std::vector<double>& cold) {
        const double earlyMedian = median(early) * 1000;
        const double earlyWorst =
            measured(worst(early), std::string("the settings window ") + what + " when chosen early") * 1000;
        const double coldMedian = median(cold) * 1000;
        const double coldWorst = worst(cold) * 1000;
        std::printf(
            "settings window %s when chosen in the menu %.0f ms after the click, before the windows were "
            "ready: median %.1f ms, worst %.1f ms in %zu of %d rounds; cold: median %.1f ms, worst %.1f ms "
            "(goal: neither above the cold's): %s\n",
            what, kEarlyChoice.count() * 1000, earlyMedian, earlyWorst, early.size(), options->rounds,
            coldMedian, coldWorst, verdict(earlyMedian <= coldMedian && earlyWorst <= coldWorst));
      };
      beside("painted", earlyPaint, firstPaint);
      beside("on screen", earlyOnScreen, firstOnScreen);
    }
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", kBenchName, error.what());
    return 1;
  }
  return 0;
}
