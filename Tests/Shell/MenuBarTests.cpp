// The status menu offscreen: its icon and the ink it takes for the desktop's panel, what its three entries
// show in each state, the switch row's height rules and input, the keyboard routing while the menu is
// open, and pictures of the open menu: what is painted, how readable it is, which entry is highlighted,
// and its colours in each scheme.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <utility>

#include "Platform/StatusTray/StatusTray.h"
#include "Platform/UiEnvironment/PortalSetting.h"
#include "Platform/UiEnvironment/UiEnvironment.h"
#include "Sources/Korvanite/Program/MenuBar/MenuBarController.h"
#include "Sources/Korvanite/Program/MenuBar/StatusIcon.h"
#include "Sources/Korvanite/Program/Model/ModelSource.h"
#include "Sources/Korvanite/Program/Palette/Palette.h"
#include "Tests/Shell/ShellTestSupport.h"
#include "Tests/Support/ContrastRatio.h"
#include "Tests/Support/Screenshots.h"

namespace korvanite {
namespace {

using platform::ColorScheme;
using platform::ColorSchemeContrast;
using testing::settle;
using testsupport::contrastRatio;

bool near(const QColor& a, const QColor& b, int tolerance = 4) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(const QColor& colour) {
  return colour.name().toStdString();
}

// Probes of a picture of the menu.
struct Picture {
  QImage image;

  QColor at(QPoint point) const { return image.pixelColor(point); }
  // The commonest colour inside the rectangle: what its text or control sits on.
  QColor backgroundIn(const QRect& area) const {
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        ++counts[image.pixel(x, y)];
      }
    }
    const auto commonest =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
    return QColor(commonest->first);
  }
  // The pixel that stands out most from the background: the full-strength ink of a text.
  QColor inkIn(const QRect& area, const QColor& background) const {
    QColor ink = background;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (contrastRatio(pixel, background) > contrastRatio(ink, background)) {
          ink = pixel;
        }
      }
    }
    return ink;
  }
  // The leftmost column inside the rectangle that holds ink of a text (3:1 against the background);
  // none when there is no text.
  std::optional<int> firstInkColumn(const QRect& area, const QColor& background) const {
    for (int x = area.left(); x <= area.right(); ++x) {
      for (int y = area.top(); y <= area.bottom(); ++y) {
        if (contrastRatio(image.pixelColor(x, y), background) >= 3.0) {
          return x;
        }
      }
    }
    return std::nullopt;
  }
  // The picture inside the frame drawn around the menu: less the rings at its edge that hold none of the
  // background's colour (nearly). Qt's Fusion style draws its outline over the edges of the entries while it
  // reports no width for it, so an entry's geometry, or a rectangle taken from a wider menu, reaches into the
  // frame, whose colour says nothing of what the menu shows.
  QRect insideTheFrame(const QColor& background) const {
    QRect inside = image.rect();
    while (inside.width() > 2 && inside.height() > 2 && !ringHolds(inside, background)) {
      inside.adjust(1, 1, -1, -1);
    }
    return inside;
  }
  bool plainIn(const QRect& area, const QColor& background) const {
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        if (image.pixelColor(x, y) != background) {
          return false;
        }
      }
    }
    return true;
  }

 private:
  // Whether a pixel on the rectangle's edge has the colour, or nearly.
  bool ringHolds(const QRect& ring, const QColor& colour) const {
    for (int x = ring.left(); x <= ring.right(); ++x) {
      if (near(image.pixelColor(x, ring.top()), colour) || near(image.pixelColor(x, ring.bottom()), colour)) {
        return true;
      }
    }
    for (int y = ring.top(); y <= ring.bottom(); ++y) {
      if (near(image.pixelColor(ring.left(), y), colour) || near(image.pixelColor(ring.right(), y), colour)) {
        return true;
      }
    }
    return false;
  }
};

// A tray that tells its foreground colour when the test says so.
class TellingTray : public platform::StatusTray {
 public:
  using StatusTray::setForeground;
};

class MenuBarTest : public testing::ModelStage {
 protected:
  void SetUp() override {
    ModelStage::SetUp();
    makeMenu();
  }
  void TearDown() override {
    menu.reset();
    ModelStage::TearDown();
  }
  void makeMenu() {
    menu = std::make_unique<MenuBarController>(*model, std::filesystem::path("/nonexistent/MenuBarIcon.png"),
                                               QString(), environment, tray);
  }
  void useScheme(ColorScheme scheme, ColorSchemeContrast contrast = ColorSchemeContrast::standard) {
    platform::UiOverrides overrides;
    overrides.colorScheme = scheme;
    overrides.contrast = contrast;
    environment.setOverrides(overrides);
    settle();
  }
  static std::filesystem::path shippedStatusIcon() {
    return std::filesystem::path(KRV_APP_DIR) / "Contents" / "Resources" / "MenuBarIcon.png";
  }
  Palette designPalette() const {
    return Palette::current(environment.traits().colorScheme, environment.traits().contrast);
  }

  // Both schemes in both languages, each named like "dark-de"; the model built after this takes the
  // language.
  struct Appearance {
    std::string name;
    ColorScheme scheme;
    std::string language;
  };
  static std::vector<Appearance> appearances() {
    std::vector<Appearance> all;
    for (const std::string language : {"en", "de"}) {
      for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        all.push_back(
            {std::string(scheme == ColorScheme::dark ? "dark" : "light") + "-" + language, scheme, language});
      }
    }
    return all;
  }
  void use(const Appearance& appearance) {
    useScheme(appearance.scheme);
    adjustParts = [language = appearance.language](AppModel::Parts& parts) {
      parts.preferredLanguages = [language] { return std::vector<std::string>{language}; };
    };
  }
  static std::filesystem::path screenshots() {
    const auto folder = testsupport::screenshotFolder();
    std::filesystem::create_directories(folder);
    return folder;
  }
  QMenu& statusMenu() { return menu->menu(); }
  void open() {
    statusMenu().hide();
    settle();
    menu->popUp();
    settle();
    ASSERT_TRUE(statusMenu().isVisible());
  }
  // What the menu's window shows: the painting that reached the screen, not a fresh rendering.
  Picture picture() {
    const QPixmap shown = statusMenu().screen()->grabWindow(statusMenu().winId());
    return {shown.toImage().convertToFormat(QImage::Format_RGB32)};
  }
  // A widget of the menu in the menu's coordinates.
  QRect inMenu(QWidget& widget) { return QRect(widget.mapTo(&statusMenu(), QPoint()), widget.size()); }
  void press(int key) {
    QTest::keyClick(statusMenu().windowHandle(), static_cast<Qt::Key>(key));
    settle();
  }
  // The pointer arrives from a step away: a move to where the pointer already is reaches nobody.
  void point(QPoint at) {
    QTest::mouseMove(statusMenu().windowHandle(), at + QPoint(1, 1));
    QTest::mouseMove(statusMenu().windowHandle(), at);
    settle();
  }
  // A point of the entry's own background: inside it, left of any text.
  QPoint besideTheText(QAction& item) {
    const QRect area = statusMenu().actionGeometry(&item);
    return {area.left() + 4, area.center().y()};
  }
  QColor highlight() { return statusMenu().palette().color(QPalette::Highlight); }
  std::string text(const std::string& key) const { return model->copy().text(key); }
  std::vector<std::string> visibleTitles() {
    std::vector<std::string> titles;
    for (QAction* action : menu->menu().actions()) {
      if (action->isSeparator()) {
        titles.push_back("—");
      } else if (action->isVisible()) {
        titles.push_back(action->text().toStdString());
      }
    }
    return titles;
  }

  platform::UiEnvironment environment{platform::UiOverrides(), platform::UiEnvironment::DesktopSource::none};
  TellingTray tray;
  std::unique_ptr<MenuBarController> menu;
};

TEST_F(MenuBarTest, ThreeEntriesWithoutSeparatorsFollowTheModel) {
  started();
  EXPECT_EQ(visibleTitles(),
            (std::vector<std::string>{text("menu.display"), text("menu.settings"), text("action.quit")}));
  EXPECT_TRUE(menu->displayItem().isEnabled());
  EXPECT_EQ(menu->notifierItem().title().toStdString(), model->catalog().metadata.publicName);
  EXPECT_EQ(menu->switchRow().statusLabel().text().toStdString(), text("state.off"));
  EXPECT_FALSE(menu->switchRow().hasReason());

  // Busy: the row is disabled and gives no reason.
  launch("on", model->setDisplayEnabled(true));
  settle();
  EXPECT_FALSE(menu->displayItem().isEnabled());
  EXPECT_FALSE(menu->switchRow().rowEnabled());
  EXPECT_FALSE(menu->switchRow().switchControl().isEnabled());
  EXPECT_FALSE(menu->switchRow().hasReason());
  backend->answerVerified("activate");
  settle();
  EXPECT_TRUE(menu->switchRow().isOn());
  EXPECT_EQ(menu->switchRow().statusLabel().text().toStdString(), text("state.active"));
  returns.take();
}

// Everything the entries show, for comparing two menus.
std::string shown(MenuBarController& menu) {
  std::string text;
  for (QAction* action : menu.menu().actions()) {
    if (action->isVisible()) {
      text += action->text().toStdString() + (action->isEnabled() ? "" : " (disabled)") + " | ";
    }
  }
  // A hidden row keeps what it last showed until it shows again.
  if (!menu.displayItem().isVisible()) {
    return text;
  }
  auto& row = menu.switchRow();
  return text + row.titleLabel().text().toStdString() + " / " + row.statusLabel().text().toStdString() +
         " / " + (row.hasReason() ? row.reasonLabel().text().toStdString() : "no reason") +
         (row.isOn() ? " / on" : " / off") + (row.rowEnabled() ? "" : " / disabled");
}

// The menu follows every source its entries read (MenuBarController::sources): after a change of each,
// on the next turn of the loop it shows what a menu made afresh over the model shows.
TEST_F(MenuBarTest, AChangeOfEachSourceTheEntriesReadReachesTheMenu) {
  struct Row {
    const char* source;
    bool withSelection;
    std::function<void()> given;
    std::function<void()> change;
  };
  const auto nothing = [] {};
  const auto on = [this] { launch("on", model->setDisplayEnabled(true)); };
  const auto fail = [this] { failEveryOpenCall(); };
  const Row rows[] = {
      {"model.copy", true, nothing, [this] { model->setLanguage(AppLanguage::localized("de")); }},
      {"controller.maintenanceInhibited", true, nothing,
       [this] { model->controller().acquireMaintenanceLease(); }},
      {"controller.selectedSelection", false, nothing,
       [this] { launch("select", model->controller().select(testing::kProRoomy)); }},
      {"controller.isBusy", true, nothing, on},
      {"controller.status", true, on, [this] { backend->answerVerified("activate"); }},
      {"controller.failure", true, on,
       [this] {
         backend->fail("activate", testing::backendFailure(DisplayFailureReason::operationFailed,
                                                           DisplayFailureDisposition::retryAllowed));
         settle();
         succeedEveryOpenCall();
       }},
      {"controller.requiresCleanup", true,
       [this, on] {
         on();
         backend->answerVerified("activate");
         settle();
         launch("off", model->setDisplayEnabled(false));
       },
       fail},
  };
  std::set<std::string> changed;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    menu.reset();
    build(true, row.withSelection);
    makeMenu();
    started();
    row.given();
    settle();
    std::set<std::string> fired;
    QObject spies;
    for (const auto& source : ModelSource::all()) {
      if (!source.isGroup()) {
        source.connect(*model, &spies, [&fired, name = std::string(source.name())] { fired.insert(name); });
      }
    }
    const std::string before = shown(*menu);
    row.change();
    settle();
    EXPECT_TRUE(fired.contains(row.source));
    changed.insert(fired.begin(), fired.end());
    MenuBarController fresh(*model, std::filesystem::path("/nonexistent/MenuBarIcon.png"), QString(),
                            environment, tray);
    EXPECT_NE(shown(fresh), before) << "the change shows nothing in the menu";
    EXPECT_EQ(shown(*menu), shown(fresh));
    succeedEveryOpenCall();
    returns.take();
  }
  // The menu follows exactly the signals whose change the rows showed in it. A source that only ever
  // changes together with another (the failure, with the end of the operation) leaves no stale menu
  // behind when it is missing, so it is held against the rows here.
  std::set<std::string> followed;
  for (const auto name : MenuBarController::sources) {
    for (const ModelSource* signal : ModelSource::named(name)->signalSources()) {
      followed.insert(std::string(signal->name()));
      EXPECT_TRUE(changed.contains(std::string(signal->name()))) << signal->name() << " was never changed";
    }
  }
  for (const Row& row : rows) {
    EXPECT_TRUE(followed.contains(row.source))
        << row.source << " shows in the menu, which does not follow it";
  }
}

TEST_F(MenuBarTest, TheShippedStatusIconIsItsDrawingAtOneAndTwoPixelsPerPoint) {
  menu = std::make_unique<MenuBarController>(*model, shippedStatusIcon(), "io.korvanite.Korvanite-symbolic",
                                             environment, tray);
  const QIcon icon = menu->statusIcon();
  ASSERT_FALSE(icon.isNull());
  // Ink and halo, two tones: no host may paint it in a colour of its own.
  EXPECT_FALSE(icon.isMask());
  // The name under which a tray host finds its symbolic form.
  EXPECT_EQ(icon.name().toStdString(), "io.korvanite.Korvanite-symbolic");
  // A tray host asks for sizes in its own pixels: each is served by the bitmap that covers it, scaled
  // down, never up.
  for (const auto& [asked, served] :
       std::vector<std::pair<int, int>>{{16, 16}, {22, 22}, {32, 32}, {44, 44}, {64, 44}}) {
    EXPECT_EQ(icon.pixmap(QSize(asked, asked), 1.0).size(), QSize(served, served)) << asked << " pixels";
  }
  EXPECT_THAT(icon.availableSizes(), ::testing::UnorderedElementsAre(QSize(22, 22), QSize(44, 44)));
  // The outlined display behind the filled one, in black on a clear ground: points of the icon's own
  // 22-point grid, looked up in each bitmap.
  struct Point {
    int x, y;
    bool inked;
    const char* what;
  };
  const std::vector<Point> points = {{1, 1, false, "the corner"},
                                     {2, 8, true, "the outline's left edge"},
                                     {6, 8, false, "inside the outline"},
                                     {14, 13, true, "inside the filled display"},
                                     {21, 20, false, "below the filled display"}};
  for (const int scale : {1, 2}) {
    const QImage image = icon.pixmap(QSize(22, 22), scale).toImage();
    ASSERT_EQ(image.size(), QSize(22 * scale, 22 * scale));
    for (const auto& point : points) {
      SCOPED_TRACE(std::string(point.what) + " at scale " + std::to_string(scale));
      const QColor colour = image.pixelColor(point.x * scale + scale / 2, point.y * scale + scale / 2);
      if (point.inked) {
        EXPECT_GT(colour.alpha(), 200);
        EXPECT_LT(colour.lightness(), 40);
      } else {
        EXPECT_EQ(colour.alpha(), 0);
      }
    }
  }
}

// The icon is inked for the desktop's panel, which is drawn in the desktop's scheme: light ink on the
// dark scheme's panels, dark ink on the light scheme's, and inked anew as soon as the desktop changes,
// whatever the application's own appearance. Its symbolic name stays through every change.
TEST_F(MenuBarTest, TheStatusIconIsInkedForThePanelOfTheDesktopsSchemeAndFollowsItsChanges) {
  menu = std::make_unique<MenuBarController>(*model, shippedStatusIcon(), "io.korvanite.Korvanite-symbolic",
                                             environment, tray);
  const QString appearance = platform::PortalSetting::appearanceNamespace;
  // Panels as desktops draw them in each scheme.
  const std::map<ColorScheme, std::vector<QColor>> panels{
      {ColorScheme::dark, {QColor("#202020"), QColor("#000000"), QColor("#3d3846")}},
      {ColorScheme::light, {QColor("#f0f0f0"), QColor("#ffffff"), QColor("#d6d6d6")}}};
  struct Step {
    const char* what;
    std::function<void()> change;
    ColorScheme panel;
    ColorSchemeContrast contrast;
  };
  const Step steps[] = {
      {"a desktop that reports nothing is light", [] {}, ColorScheme::light, ColorSchemeContrast::standard},
      {"the desktop turns dark",
       [&] { environment.applyDesktopSetting(appearance, "color-scheme", QVariant(1u)); }, ColorScheme::dark,
       ColorSchemeContrast::standard},
      {"the application's own light appearance leaves the panel dark",
       [&] { environment.setAppearanceChoice(platform::AppearanceChoice::light); }, ColorScheme::dark,
       ColorSchemeContrast::standard},
      {"the desktop asks for more contrast",
       [&] { environment.applyDesktopSetting(appearance, "contrast", QVariant(1u)); }, ColorScheme::dark,
       ColorSchemeContrast::increased},
      {"the desktop turns light while the application stays light",
       [&] { environment.applyDesktopSetting(appearance, "color-scheme", QVariant(2u)); }, ColorScheme::light,
       ColorSchemeContrast::increased},
      {"the application's own dark appearance leaves the panel light",
       [&] { environment.setAppearanceChoice(platform::AppearanceChoice::dark); }, ColorScheme::light,
       ColorSchemeContrast::increased},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    settle();
    const QIcon icon = menu->statusIcon();
    EXPECT_EQ(icon.name().toStdString(), "io.korvanite.Korvanite-symbolic");
    for (const int scale : {1, 2}) {
      // Inside the filled display, where the drawing is fully covered.
      const QColor ink = icon.pixmap(QSize(22, 22), scale).toImage().pixelColor(14 * scale, 13 * scale);
      EXPECT_EQ(ink.alpha(), 255);
      EXPECT_TRUE(near(ink, Palette::current(step.panel, step.contrast).text, 1)) << describe(ink);
      for (const QColor& panel : panels.at(step.panel)) {
        EXPECT_GE(contrastRatio(ink, panel), 3.0) << describe(ink) << " on " << describe(panel);
      }
    }
  }
}

// The tray's own colour, while the tray tells it, inks the whole drawing without a halo, as the tray's other
// icons are drawn; when the tray stops telling, the icon is drawn for any panel again.
TEST_F(MenuBarTest, TheStatusIconTakesTheTraysOwnColourWhileTheTrayTellsIt) {
  menu = std::make_unique<MenuBarController>(*model, shippedStatusIcon(), "io.korvanite.Korvanite-symbolic",
                                             environment, tray);
  const Palette light = Palette::current(ColorScheme::light, ColorSchemeContrast::standard);
  struct Step {
    const char* what;
    std::optional<QColor> told;
    QColor ink;
    bool halo;
  };
  const Step steps[] = {
      {"the tray tells its colour", QColor("#e8d0a0"), QColor("#e8d0a0"), false},
      {"the tray changes its colour", QColor("#1030c0"), QColor("#1030c0"), false},
      {"the tray stops telling", std::nullopt, light.text, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    tray.setForeground(step.told);
    settle();
    const QIcon icon = menu->statusIcon();
    EXPECT_EQ(icon.name().toStdString(), "io.korvanite.Korvanite-symbolic");
    EXPECT_EQ(icon.isMask(), !step.halo);
    for (const int scale : {1, 2}) {
      const QImage image = icon.pixmap(QSize(22, 22), scale).toImage();
      // Inside the filled display, where the drawing is fully covered.
      const QColor ink = image.pixelColor(14 * scale, 13 * scale);
      EXPECT_EQ(ink.alpha(), 255);
      EXPECT_TRUE(near(ink, step.ink, 1)) << describe(ink);
      // Just below the filled display, outside the drawing.
      const QColor below = image.pixelColor(14 * scale, 18 * scale);
      if (step.halo) {
        EXPECT_GE(below.alpha(), 128);
        EXPECT_TRUE(near(below, StatusIcon::halo(environment.desktopTraits()), 2)) << describe(below);
      } else {
        EXPECT_EQ(below.alpha(), 0) << describe(below);
      }
    }
  }
}

// The drawing of the 22-pixel bitmap in each ink: where the tray does not tell its colour, enough of it
// stands out 3:1 from a dark panel and a light one alike, whatever the desktop's scheme; the tray's own
// colour stands out from its panel and is the drawing's only colour.
struct IconDrawing {
  const char* name;
  platform::UiTraits desktop;
  std::optional<QColor> trayForeground;
  std::vector<QColor> panels;
};

void PrintTo(const IconDrawing& drawing, std::ostream* out) {
  *out << drawing.name;
}

class StatusIconDrawingTest : public testing::ShellLoop, public ::testing::WithParamInterface<IconDrawing> {};

TEST_P(StatusIconDrawingTest, EnoughOfTheDrawingStandsOutFromEachPanel) {
  const IconDrawing& drawing = GetParam();
  const StatusIcon statusIcon(
      std::filesystem::path(KRV_APP_DIR) / "Contents" / "Resources" / "MenuBarIcon.png",
      "io.korvanite.Korvanite-symbolic");
  const QImage image =
      statusIcon.forPanel(drawing.desktop, drawing.trayForeground).pixmap(QSize(22, 22), 1.0).toImage();
  ASSERT_EQ(image.size(), QSize(22, 22));
  for (const QColor& panel : drawing.panels) {
    SCOPED_TRACE("on " + describe(panel));
    int standingOut = 0;
    double strongest = 1;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        const double alpha = pixel.alphaF();
        const QColor shown = QColor::fromRgbF(pixel.redF() * alpha + panel.redF() * (1 - alpha),
                                              pixel.greenF() * alpha + panel.greenF() * (1 - alpha),
                                              pixel.blueF() * alpha + panel.blueF() * (1 - alpha));
        const double ratio = contrastRatio(shown, panel);
        strongest = std::max(strongest, ratio);
        standingOut += ratio >= 3.0 ? 1 : 0;
        // The colour of a faint pixel is rounded: only those at least half covered tell it.
        if (drawing.trayForeground && pixel.alpha() >= 128) {
          EXPECT_TRUE(near(pixel, *drawing.trayForeground, 2))
              << "(" << x << ", " << y << ") " << describe(pixel);
        }
      }
    }
    EXPECT_GE(standingOut, 90) << "the strongest " << strongest << ":1";
  }
  // Both bitmaps on each panel, enlarged, for a person to look at.
  const auto folder = testsupport::screenshotFolder();
  std::filesystem::create_directories(folder);
  for (const int scale : {1, 2}) {
    QPixmap bitmap =
        statusIcon.forPanel(drawing.desktop, drawing.trayForeground).pixmap(QSize(22, 22), scale);
    // Pixel for pixel.
    bitmap.setDevicePixelRatio(1);
    QImage strip(bitmap.width() * static_cast<int>(drawing.panels.size()), bitmap.height(),
                 QImage::Format_RGB32);
    QPainter painter(&strip);
    for (std::size_t index = 0; index < drawing.panels.size(); ++index) {
      const QRect place(static_cast<int>(index) * bitmap.width(), 0, bitmap.width(), bitmap.height());
      painter.fillRect(place, drawing.panels[index]);
      painter.drawPixmap(place.topLeft(), bitmap);
    }
    painter.end();
    strip.scaled(strip.size() * (16 / scale), Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(QString::fromStdString((folder / (std::string("status-icon-") + drawing.name + "-" +
                                                std::to_string(22 * scale) + "px.png"))
                                         .string()));
  }
}

const QColor kDarkPanel("#202020");
const QColor kLightPanel("#f0f0f0");

INSTANTIATE_TEST_SUITE_P(Inks, StatusIconDrawingTest,
                         ::testing::Values(IconDrawing{"light_scheme",
                                                       {ColorScheme::light, ColorSchemeContrast::standard},
                                                       std::nullopt,
                                                       {kDarkPanel, kLightPanel, QColor("#000000"),
                                                        QColor("#ffffff"), QColor("#3d3846")}},
                                           IconDrawing{"dark_scheme",
                                                       {ColorScheme::dark, ColorSchemeContrast::standard},
                                                       std::nullopt,
                                                       {kDarkPanel, kLightPanel, QColor("#000000"),
                                                        QColor("#ffffff"), QColor("#d6d6d6")}},
                                           IconDrawing{"light_scheme_more_contrast",
                                                       {ColorScheme::light, ColorSchemeContrast::increased},
                                                       std::nullopt,
                                                       {kDarkPanel, kLightPanel}},
                                           IconDrawing{"dark_scheme_more_contrast",
                                                       {ColorScheme::dark, ColorSchemeContrast::increased},
                                                       std::nullopt,
                                                       {kDarkPanel, kLightPanel}},
                                           IconDrawing{
                                               "light_tray_colour", {}, QColor("#e0e0e0"), {kDarkPanel}},
                                           IconDrawing{"dark_tray_colour",
                                                       {ColorScheme::dark, ColorSchemeContrast::standard},
                                                       QColor("#282830"),
                                                       {kLightPanel}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The entries a tray host on the session bus draws: one line of each, "label" then "(disabled)" and the
// check mark's state where the entry has one.
std::vector<std::string> hostLines(MenuBarController& menu) {
  std::vector<std::string> lines;
  for (const auto& entry : menu.notifierItem().menu().menu().entries()) {
    std::string line = entry.key + ": " + entry.label;
    if (!entry.enabled) {
      line += " (disabled)";
    }
    if (entry.checked) {
      line += *entry.checked ? " [on]" : " [off]";
    }
    lines.push_back(line);
  }
  return lines;
}

// A host's menu shows what the program's menu shows, in every state and language: the switch row as a
// checkable entry with its status and reason as plain lines below it, the recovery entry in its place,
// the notice, the settings and the quit entry. Each state is compared with the program's own menu.
TEST_F(MenuBarTest, TheHostsMenuShowsWhatTheMenuShowsInEachState) {
  struct Step {
    const char* what;
    std::function<void()> change;
    std::function<std::vector<std::string>()> expected;
  };
  const auto row = [this](const char* status, bool on, bool enabled) {
    return std::vector<std::string>{
        "display: " + text("menu.display") + (enabled ? "" : " (disabled)") + (on ? " [on]" : " [off]"),
        "displayStatus: " + text(status) + " (disabled)"};
  };
  const auto withEntries = [this](std::vector<std::string> lines) {
    lines.push_back("settings: " + text("menu.settings"));
    lines.push_back("quit: " + text("action.quit"));
    return lines;
  };
  const Step steps[] = {
      {"started and off", [this] { started(); }, [&] { return withEntries(row("state.off", false, true)); }},
      {"switching on", [this] { launch("on", model->setDisplayEnabled(true)); },
       [&] { return withEntries(row("state.starting", false, false)); }},
      {"on", [this] { backend->answerVerified("activate"); },
       [&] { return withEntries(row("state.active", true, true)); }},
      {"in German", [this] { model->setLanguage(AppLanguage::localized("de")); },
       [&] { return withEntries(row("state.active", true, true)); }},
      {"the windows cannot be opened", [this] { menu->showWindowsUnavailable(); },
       [&] {
         auto lines = row("state.active", true, true);
         lines.push_back("windowsUnavailable: " + text("menu.windowsUnavailable") + " (disabled)");
         return withEntries(lines);
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    settle();
    EXPECT_EQ(hostLines(*menu), step.expected());
    // The same texts as the program's own menu.
    for (const std::string& title : visibleTitles()) {
      if (title != text("menu.display")) {
        EXPECT_NE(
            std::find_if(hostLines(*menu).begin(), hostLines(*menu).end(),
                         [&](const std::string& line) { return line.find(title) != std::string::npos; }),
            hostLines(*menu).end())
            << title;
      }
    }
  }
  statusMenu().hide();
  returns.take();

  // Without a chosen iPad the switch is blocked and the reason is a line of its own.
  menu.reset();
  build(false, false);
  makeMenu();
  started();
  settle();
  auto blocked = row("state.off", false, false);
  blocked.push_back("displayReason: " + text("menu.blockedProfile") + " (disabled)");
  blocked.push_back("settings: " + text("menu.ipadSettings"));
  blocked.push_back("quit: " + text("action.quit"));
  EXPECT_EQ(hostLines(*menu), blocked);
}

// An entry chosen in a host's menu runs the action of the same entry of the program's menu, and nothing
// runs for a disabled one.
TEST_F(MenuBarTest, AnEntryChosenInTheHostsMenuRunsTheActionOfTheMenusEntry) {
  bool quitAsked = false;
  model->setQuitRequester([&] { quitAsked = true; });
  started();
  auto& exported = menu->notifierItem().menu();
  emit exported.chosen("display");
  settle();
  EXPECT_EQ(backend->oldestOpenCall(), "activate") << "the switch asks for the display";
  backend->answerVerified("activate");
  settle();
  ASSERT_TRUE(model->displayIsOn());
  returns.take();
  backend->takeCalls();
  // Switching on opened the settings.
  windows.clear();

  emit exported.chosen("settings");
  settle();
  EXPECT_EQ(windows, std::vector<std::string>{"settings ipad"});
  EXPECT_FALSE(quitAsked);
  emit exported.chosen("quit");
  settle();
  EXPECT_TRUE(quitAsked);
  // A key no entry has, as a status line or the notice, runs nothing.
  for (const char* key : {"displayStatus", "windowsUnavailable", "nonsense"}) {
    emit exported.chosen(key);
  }
  settle();
  EXPECT_EQ(backend->openCalls(), 0u);
  EXPECT_EQ(windows.size(), 1u);
}

// A host's choice is carried out once its call is answered, from the menu the host drew, which follows the
// model only on the loop's next turn. A choice of the display entry that the model has moved on from since
// runs nothing; the entry chosen from the menu as it is now runs its action.
TEST_F(MenuBarTest, AHostsChoiceOfTheDisplayEntryThatTheModelMovedOnFromRunsNothing) {
  started();
  settle();
  auto& exported = menu->notifierItem().menu();
  struct Step {
    const char* what;
    // What the model does between the host's drawing of the menu and the choice's action.
    std::function<void()> since;
    const char* chosen;
  };
  const Step steps[] = {
      {"the display came on",
       [this] {
         launch("on", model->setDisplayEnabled(true));
         backend->answerVerified("activate");
         settle();
         ASSERT_TRUE(model->displayIsOn());
       },
       "display"},
      {"the switch-off failed and a cleanup is pending",
       [this] {
         launch("off", model->setDisplayEnabled(false));
         failEveryOpenCall();
         ASSERT_TRUE(model->controller().requiresCleanup());
       },
       "display"},
      {"the cleanup ended",
       [this] {
         launch("recover", model->restoreFromMenu());
         succeedEveryOpenCall();
         ASSERT_FALSE(model->controller().requiresCleanup());
       },
       "recovery"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const std::vector<platform::MenuEntry> drawn = exported.menu().entries();
    step.since();
    returns.take();
    backend->takeCalls();
    windows.clear();
    // The menu as the host drew it, as it still is until the controller's update comes.
    exported.setEntries(drawn);
    emit exported.chosen(step.chosen);
    settle();
    EXPECT_EQ(backend->takeCalls(), std::vector<std::string>{});
    EXPECT_EQ(windows, std::vector<std::string>{});
  }
  // The same entry, chosen from the menu as it is now, runs its action.
  menu->updateMenu();
  ASSERT_FALSE(model->displayIsOn());
  emit exported.chosen("display");
  settle();
  EXPECT_EQ(backend->oldestOpenCall(), "activate");
  succeedEveryOpenCall();
  returns.take();
}

// Where the item shows, from what the desktop offers: an X11 tray counts once it holds the icon, and
// while it has not answered the item is not known to be nowhere.
TEST(StatusItemPlaceTest, AHostWinsThenTheX11TrayThatHoldsTheIcon) {
  struct Case {
    std::optional<bool> hostShowsItem;
    std::optional<bool> trayHoldsItem;
    StatusItemPlace place;
  };
  const Case cases[] = {
      {std::nullopt, true, StatusItemPlace::unknown},
      {std::nullopt, false, StatusItemPlace::unknown},
      {std::nullopt, std::nullopt, StatusItemPlace::unknown},
      {true, true, StatusItemPlace::hostPanel},
      {true, false, StatusItemPlace::hostPanel},
      {true, std::nullopt, StatusItemPlace::hostPanel},
      {false, true, StatusItemPlace::embedded},
      {false, false, StatusItemPlace::nowhere},
      {false, std::nullopt, StatusItemPlace::unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hostShowsItem.value_or(-1)) + " " +
                 std::to_string(c.trayHoldsItem.value_or(-1)));
    EXPECT_EQ(chooseStatusItemPlace(c.hostShowsItem, c.trayHoldsItem), c.place);
  }
}

// A host that asks for the item's action or menu at a point, instead of drawing the menu, gets the
// program's own menu there.
TEST_F(MenuBarTest, AHostThatAsksForTheMenuAtAPointGetsTheProgramsMenuThere) {
  started();
  emit menu->notifierItem().activationRequested(QPoint(200, 120));
  settle();
  ASSERT_TRUE(statusMenu().isVisible());
  EXPECT_EQ(statusMenu().pos(), QPoint(200, 120));
  statusMenu().hide();
}

TEST_F(MenuBarTest, AMissingProfileDisablesTheRowAndNamesTheIPadSettings) {
  menu.reset();
  build(false, false);
  makeMenu();
  EXPECT_EQ(visibleTitles()[1], text("menu.ipadSettings"));
  EXPECT_FALSE(menu->displayItem().isEnabled());
  EXPECT_TRUE(menu->switchRow().hasReason());
  EXPECT_EQ(menu->switchRow().reasonLabel().text().toStdString(), text("menu.blockedProfile"));
}

// A switch-off that fails leaves a cleanup pending: the display entry becomes a plain entry titled by
// the failure's action and the display status, and choosing it restores.
struct RecoveryEntryCase {
  const char* name;
  // How the backend classifies the failed switch-off; none: its default.
  std::optional<DisplayFailure> classified;
  DisplayFailure shown;
  const char* actionKey;
  const char* statusKey;
};

void PrintTo(const RecoveryEntryCase& c, std::ostream* out) {
  *out << c.name;
}

class MenuBarRecoveryEntryTest : public MenuBarTest,
                                 public ::testing::WithParamInterface<RecoveryEntryCase> {};

TEST_P(MenuBarRecoveryEntryTest, APendingCleanupShowsThePlainEntryOfTheFailureThatRestores) {
  const RecoveryEntryCase& c = GetParam();
  if (c.classified) {
    backend->classify = [failure = *c.classified](const std::exception_ptr&) { return failure; };
  }
  switchedOn();
  launch("off", model->setDisplayEnabled(false));
  while (backend->openCalls() > 0) {
    backend->fail(backend->oldestOpenCall(), std::make_exception_ptr(std::runtime_error("stuck")));
    settle();
  }
  returns.take();
  ASSERT_TRUE(model->controller().requiresCleanup());
  ASSERT_EQ(model->controller().failure(), c.shown);
  ASSERT_TRUE(menu->showsRecovery());
  EXPECT_EQ(visibleTitles(), (std::vector<std::string>{text(c.actionKey) + " · " + text(c.statusKey),
                                                       text("menu.settings"), text("action.quit")}));
  EXPECT_EQ(hostLines(*menu),
            (std::vector<std::string>{"recovery: " + text(c.actionKey) + " · " + text(c.statusKey),
                                      "settings: " + text("menu.settings"), "quit: " + text("action.quit")}));
  backend->takeCalls();
  menu->recoveryItem().trigger();
  settle();
  const auto calls = backend->takeCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "recover");
  while (backend->openCalls() > 0) {
    answer(backend->oldestOpenCall());
  }
}

using Reason = DisplayFailureReason;
using Disposition = DisplayFailureDisposition;

INSTANTIATE_TEST_SUITE_P(
    EveryDisposition, MenuBarRecoveryEntryTest,
    ::testing::Values(RecoveryEntryCase{"unclassified",
                                        std::nullopt,
                                        {Reason::operationFailed, Disposition::restorationRequired},
                                        "action.restore",
                                        "state.recoveryRequired"},
                      RecoveryEntryCase{"retryAllowed",
                                        DisplayFailure{Reason::operationFailed, Disposition::retryAllowed},
                                        {Reason::operationFailed, Disposition::retryAllowed},
                                        "action.retry",
                                        "state.recoveryRequired"},
                      RecoveryEntryCase{"observerMayQuit",
                                        DisplayFailure{Reason::otherSession, Disposition::observerMayQuit},
                                        {Reason::otherSession, Disposition::observerMayQuit},
                                        "action.retry",
                                        "state.blocked"}),
    [](const ::testing::TestParamInfo<RecoveryEntryCase>& info) { return std::string(info.param.name); });

TEST_F(MenuBarTest, ARefusedSwitchLeavesTheRowOnTheModelsState) {
  started();
  // A click on the switch, off: it asks for on.
  QWidget& control = menu->switchRow().switchControl();
  for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent click(type, QPointF(5, 5), control.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&control, &click);
  }
  EXPECT_FALSE(menu->switchRow().switchControl().isChecked());
  EXPECT_EQ(backend->oldestOpenCall(), "activate");
  backend->answerVerified("activate");
  settle();
  EXPECT_TRUE(menu->switchRow().switchControl().isChecked());
}

TEST_F(MenuBarTest, TheRowGrowsByItsReasonAndNeverMeasuresNarrowerThanOnePoint) {
  DisplaySwitchMenuRow row;
  row.resize(264, 38);
  row.update("Display", "Display", "Off", std::string(), false, true);
  const int plain = row.preferredHeight(264);
  EXPECT_FALSE(row.hasReason());
  EXPECT_FALSE(row.reasonLabel().isVisibleTo(&row));
  row.update("Display", "Display", "Off", std::string("Choose an iPad model first."), false, true);
  EXPECT_GT(row.preferredHeight(264), plain + DisplaySwitchMenuRow::lineGap);
  // A hidden row takes its height when it shows, a shown one at once.
  row.show();
  EXPECT_EQ(row.height(), row.preferredHeight(264));
  row.update("Display", "Display", "Off", std::string(), false, true);
  EXPECT_EQ(row.height(), plain);
  // Any width up to the chrome measures with a text column of one point.
  EXPECT_EQ(row.preferredHeight(84), row.preferredHeight(10));
  EXPECT_EQ(row.preferredHeight(84), row.preferredHeight(85));
}

TEST_F(MenuBarTest, TheRowTogglesOnClicksKeysAndPressesOnlyWhileEnabled) {
  DisplaySwitchMenuRow row;
  std::vector<bool> wanted;
  row.change = [&](bool value) { wanted.push_back(value); };
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    wanted.clear();
    row.update("Display", "Display", "Off", std::nullopt, false, enabled);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 12), QPointF(20, 12), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&row, &release);
    for (const int key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
      QCoreApplication::sendEvent(&row, &press);
      EXPECT_TRUE(press.isAccepted()) << "the three keys are never passed on";
    }
    row.performAccessibilityPress();
    EXPECT_EQ(wanted, enabled ? std::vector<bool>(5, true) : std::vector<bool>{});
  }
}

TEST_F(MenuBarTest, KeyboardRoutingTogglesOnceForTheThreeKeysWithoutCommandModifiers) {
  int activations = 0;
  QMenu plainMenu;
  QWidgetAction rowItem(&plainMenu);
  rowItem.setDefaultWidget(new QWidget());
  QAction plainItem("Restore");
  MenuSwitchKeyboardRouter router(&plainMenu, &rowItem, [&] { ++activations; });

  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat;
    bool rowHighlighted;
    bool consumed;
    int activations;
  };
  const Case cases[] = {
      {"Return", Qt::Key_Return, Qt::NoModifier, false, true, true, 1},
      {"Space", Qt::Key_Space, Qt::NoModifier, false, true, true, 1},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, false, true, true, 1},
      {"Shift-Return", Qt::Key_Return, Qt::ShiftModifier, false, true, true, 1},
      {"held Return", Qt::Key_Return, Qt::NoModifier, true, true, true, 0},
      {"Ctrl-Space", Qt::Key_Space, Qt::ControlModifier, false, true, false, 0},
      {"Alt-Enter", Qt::Key_Enter, Qt::AltModifier, false, true, false, 0},
      {"Meta-Return", Qt::Key_Return, Qt::MetaModifier, false, true, false, 0},
      {"another key", Qt::Key_Down, Qt::NoModifier, false, true, false, 0},
      {"plain restore entry", Qt::Key_Return, Qt::NoModifier, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    activations = 0;
    QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, QString(), c.autoRepeat);
    EXPECT_EQ(router.handle(event, c.rowHighlighted ? static_cast<QAction*>(&rowItem) : &plainItem),
              c.consumed);
    EXPECT_EQ(activations, c.activations);
  }
  rowItem.setEnabled(false);
  QKeyEvent event(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  EXPECT_FALSE(router.handle(event, &rowItem));
}

TEST_F(MenuBarTest, BeginningTwiceLeavesOneWatchAndEndRemovesIt) {
  int activations = 0;
  auto* row = new QWidget();
  QWidgetAction rowItem(nullptr);
  rowItem.setDefaultWidget(row);
  QMenu plainMenu;
  plainMenu.addAction(&rowItem);
  MenuSwitchKeyboardRouter router(&plainMenu, &rowItem, [&] { ++activations; });
  plainMenu.popup(QPoint(10, 10));
  settle();
  plainMenu.setActiveAction(&rowItem);
  router.begin();
  router.begin();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(&plainMenu, &press);
  EXPECT_EQ(activations, 1) << "one watch, one toggle";
  router.end();
  EXPECT_FALSE(router.isRouting());
  QKeyEvent again(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  QCoreApplication::sendEvent(&plainMenu, &again);
  EXPECT_EQ(activations, 1);
  plainMenu.hide();
}

TEST_F(MenuBarTest, ARowThatLeftTheMenuIsNeitherPaintedNorInTheWayOfTheEntries) {
  started();
  for (const bool openWhileItFails : {false, true}) {
    SCOPED_TRACE(openWhileItFails ? "the menu open while the switch-off fails"
                                  : "the menu opened afterwards");
    launch("on", model->setDisplayEnabled(true));
    backend->answerVerified("activate");
    settle();
    returns.take();
    open();
    const QRect switchArea = inMenu(menu->switchRow().switchControl());
    statusMenu().hide();

    launch("off", model->setDisplayEnabled(false));
    if (openWhileItFails) {
      open();
    }
    while (backend->openCalls() > 0) {
      backend->fail(backend->oldestOpenCall(), std::make_exception_ptr(std::runtime_error("stuck")));
      settle();
    }
    returns.take();
    ASSERT_TRUE(menu->showsRecovery());
    if (!openWhileItFails) {
      open();
    }
    EXPECT_FALSE(menu->switchRow().isVisible());
    const Picture shown = picture();
    const QColor background = shown.backgroundIn(statusMenu().rect());
    // Where the switch was, beside the short titles below the restore entry.
    const QRect besideTheTitles = switchArea &
                                  (statusMenu().actionGeometry(&menu->settingsItem()) |
                                   statusMenu().actionGeometry(&menu->quitItem())) &
                                  shown.insideTheFrame(background);
    ASSERT_FALSE(besideTheTitles.isEmpty());
    EXPECT_TRUE(shown.plainIn(besideTheTitles, background)) << "the switch of the hidden row is painted";
    for (QAction* item : {&menu->recoveryItem(), &menu->settingsItem(), &menu->quitItem()}) {
      SCOPED_TRACE(item->text().toStdString());
      const QPoint inside = statusMenu().actionGeometry(item).center();
      EXPECT_EQ(statusMenu().childAt(inside), nullptr);
      point(inside);
      EXPECT_EQ(statusMenu().activeAction(), item);
      EXPECT_EQ(picture().at(besideTheText(*item)), highlight()) << "the pointer's entry is not highlighted";
    }

    // After the restore the row is back in its place.
    statusMenu().hide();
    menu->recoveryItem().trigger();
    settle();
    while (backend->openCalls() > 0) {
      answer(backend->oldestOpenCall());
    }
    ASSERT_FALSE(menu->showsRecovery());
    open();
    EXPECT_TRUE(menu->switchRow().isVisible());
    EXPECT_EQ(inMenu(menu->switchRow()), statusMenu().actionGeometry(&menu->displayItem()));
    statusMenu().hide();
  }
}

// A menu opened while the start still checks the arrangement shows the restore entry; the switch row
// that replaces it makes the menu larger. Opened in a corner of the screen, the menu stays on it.
TEST_F(MenuBarTest, AnOpenMenuThatGrowsStaysOnTheScreen) {
  launch("start", model->startApplication());
  const QRect area = statusMenu().screen()->availableGeometry();
  for (const QPoint corner : {area.bottomRight(), area.topRight()}) {
    SCOPED_TRACE(corner.y() == area.top() ? "top right" : "bottom right");
    QCursor::setPos(corner);
    open();
    ASSERT_TRUE(menu->showsRecovery());
    EXPECT_TRUE(area.contains(statusMenu().geometry()));
    statusMenu().hide();
  }
  QCursor::setPos(area.bottomRight());
  open();
  const QRect before = statusMenu().geometry();
  answer("initialize");
  returns.take();
  ASSERT_FALSE(menu->showsRecovery());
  ASSERT_TRUE(statusMenu().isVisible());
  EXPECT_GT(statusMenu().height(), before.height());
  EXPECT_TRUE(area.contains(statusMenu().geometry()))
      << "menu at " << statusMenu().geometry().x() << "," << statusMenu().geometry().y() << " "
      << statusMenu().width() << "x" << statusMenu().height() << " on a screen of " << area.width() << "x"
      << area.height();
  EXPECT_TRUE(
      statusMenu().geometry().contains(statusMenu().mapToGlobal(inMenu(menu->switchRow()).bottomRight())));
}

TEST_F(MenuBarTest, ABlockedRowKeepsItsTextsReadableInEveryScheme) {
  struct Case {
    const char* name;
    ColorScheme scheme;
    ColorSchemeContrast contrast;
  };
  const Case cases[] = {
      {"light", ColorScheme::light, ColorSchemeContrast::standard},
      {"dark", ColorScheme::dark, ColorSchemeContrast::standard},
      {"light, increased contrast", ColorScheme::light, ColorSchemeContrast::increased},
      {"dark, increased contrast", ColorScheme::dark, ColorSchemeContrast::increased},
  };
  menu.reset();
  build(false, false);
  makeMenu();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useScheme(c.scheme, c.contrast);
    open();
    ASSERT_TRUE(menu->switchRow().hasReason());
    const Palette colours = designPalette();
    const Picture shown = picture();
    const QColor background = shown.backgroundIn(inMenu(menu->switchRow()));
    EXPECT_TRUE(near(background, colours.surface)) << describe(background);
    auto& row = menu->switchRow();
    for (MenuLabel* label : {&row.titleLabel(), &row.statusLabel(), &row.reasonLabel()}) {
      SCOPED_TRACE(label->text().toStdString());
      const QColor ink = shown.inkIn(inMenu(*label), background);
      EXPECT_GE(contrastRatio(ink, background), 4.5) << describe(ink) << " on " << describe(background);
      EXPECT_TRUE(near(ink, colours.muted, 12)) << "not the secondary colour: " << describe(ink);
    }
    EXPECT_FALSE(row.switchControl().isEnabled());
  }
}

// An off switch stands out from the menu: its track reaches 3:1 against the menu's surface without
// increased contrast.
TEST_F(MenuBarTest, AnOffSwitchStandsOutFromTheMenuInBothSchemes) {
  menu.reset();
  build();
  makeMenu();
  for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
    useScheme(scheme);
    open();
    QWidget& control = menu->switchRow().switchControl();
    ASSERT_TRUE(control.isEnabled());
    const Picture shown = picture();
    const QRect area = inMenu(control);
    const QColor background = shown.backgroundIn(inMenu(menu->switchRow()));
    // The knob sits at the leading end; the trailing end shows the track.
    const QColor track = shown.at(QPoint(area.left() + area.width() * 3 / 4, area.center().y()));
    EXPECT_GE(contrastRatio(track, background), 3.0) << describe(track) << " on " << describe(background);
    statusMenu().hide();
  }
}

// On the highlighted row the switch takes the colour of the highlighted texts: its track stands out from
// the highlight (whose colour is the accent of an on switch) by 3:1, at the end away from the knob, on
// and off, in both schemes; and an on knob stands out from its track.
TEST_F(MenuBarTest, TheHighlightedRowKeepsItsSwitchVisibleInBothSchemes) {
  for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    for (const bool on : {true, false}) {
      SCOPED_TRACE(std::string(scheme == ColorScheme::dark ? "dark" : "light") + (on ? ", on" : ", off"));
      useScheme(scheme);
      menu.reset();
      build();
      makeMenu();
      if (on) {
        switchedOn();
      } else {
        started();
      }
      open();
      press(Qt::Key_Down);
      auto& control = menu->switchRow().switchControl();
      ASSERT_EQ(control.isChecked(), on);
      const Picture shown = picture();
      const QColor under = highlight();
      ASSERT_EQ(shown.at(besideTheText(menu->displayItem())), under) << "the row is not highlighted";
      const QRect area = inMenu(control);
      const int y = area.center().y();
      const QRect trackEnd = on ? QRect(area.left() + 1, y - 2, 6, 5) : QRect(area.right() - 6, y - 2, 6, 5);
      const QColor track = shown.inkIn(trackEnd, under);
      EXPECT_GE(contrastRatio(track, under), 3.0) << describe(track) << " on " << describe(under);
      // The knob is 15 points wide and sits 3.5 points inside the switch's end.
      const QPoint knob = on ? QPoint(area.right() - 10, y) : QPoint(area.left() + 11, y);
      const QColor behind = on ? shown.at({area.left() + 6, y}) : under;
      EXPECT_GE(contrastRatio(shown.at(knob), behind), 3.0)
          << describe(shown.at(knob)) << " on " << describe(behind);
      statusMenu().hide();
      settle();
      returns.take();
    }
  }
}

// The row's title and status start where the texts of the entries below it start, in both schemes and
// both languages.
TEST_F(MenuBarTest, TheRowsTextsLineUpWithTheEntriesBelowIt) {
  for (const Appearance& appearance : appearances()) {
    SCOPED_TRACE(appearance.name);
    use(appearance);
    menu.reset();
    build();
    makeMenu();
    started();
    open();
    const Picture shown = picture();
    const QColor background = designPalette().surface;
    const QRect row = inMenu(menu->switchRow());
    const QRect inside = shown.insideTheFrame(background);
    // From the row's leading edge to the switch, in the band of each label.
    const auto band = [&](MenuLabel& label) {
      const QRect text = inMenu(label);
      return QRect(row.left(), text.top(), inMenu(menu->switchRow().switchControl()).left() - row.left(),
                   text.height());
    };
    std::map<std::string, std::optional<int>> starts = {
        {"title", shown.firstInkColumn(band(menu->switchRow().titleLabel()), background)},
        {"status", shown.firstInkColumn(band(menu->switchRow().statusLabel()), background)},
        {"settings",
         shown.firstInkColumn(statusMenu().actionGeometry(&menu->settingsItem()) & inside, background)},
        {"quit", shown.firstInkColumn(statusMenu().actionGeometry(&menu->quitItem()) & inside, background)}};
    for (const auto& [name, start] : starts) {
      ASSERT_TRUE(start) << "no text in " << name;
    }
    // Letters differ in how far their ink starts from their origin: a point or two.
    for (const char* name : {"title", "status", "quit"}) {
      EXPECT_NEAR(*starts[name], *starts["settings"], 2) << name;
    }
    statusMenu().hide();
    settle();
    returns.take();
  }
}

TEST_F(MenuBarTest, TheRowIsHighlightedLikeTheOtherEntriesByKeysAndPointer) {
  started();
  enum class Entry { row, settings, quit };
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    Entry highlighted;
  };
  const Case cases[] = {
      {"Down selects the row", {"Down"}, Entry::row},
      {"a second Down moves on to the settings", {"Down", "Down"}, Entry::settings},
      {"Up comes back to the row", {"Down", "Down", "Up"}, Entry::row},
      {"the pointer over the row's text", {"over the row"}, Entry::row},
      {"the pointer over the switch", {"over the switch"}, Entry::row},
      {"the pointer from the settings to the row", {"over the settings", "over the row"}, Entry::row},
      {"the pointer from the row to the settings", {"over the row", "over the settings"}, Entry::settings},
      {"Down after the pointer chose the row", {"over the row", "Down"}, Entry::settings},
  };
  auto& row = menu->switchRow();
  const std::map<Entry, QAction*> items = {{Entry::row, &menu->displayItem()},
                                           {Entry::settings, &menu->settingsItem()},
                                           {Entry::quit, &menu->quitItem()}};
  for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    useScheme(scheme);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (scheme == ColorScheme::dark ? ", dark" : ", light"));
      open();
      for (const std::string& step : c.steps) {
        if (step == "Down" || step == "Up") {
          press(step == "Down" ? Qt::Key_Down : Qt::Key_Up);
        } else if (step == "over the row") {
          point(inMenu(row.titleLabel()).center());
        } else if (step == "over the switch") {
          point(inMenu(row.switchControl()).center());
        } else {
          point(statusMenu().actionGeometry(&menu->settingsItem()).center());
        }
      }
      const Picture shown = picture();
      for (const auto& [entry, item] : items) {
        SCOPED_TRACE(item->text().toStdString());
        EXPECT_EQ(shown.at(besideTheText(*item)) == highlight(), entry == c.highlighted)
            << describe(shown.at(besideTheText(*item)));
      }
      // The texts stay readable on whatever lies under them.
      const QColor under = c.highlighted == Entry::row ? highlight() : designPalette().surface;
      for (MenuLabel* label : {&row.titleLabel(), &row.statusLabel()}) {
        SCOPED_TRACE(label->text().toStdString());
        const QColor ink = shown.inkIn(inMenu(*label), under);
        EXPECT_GE(contrastRatio(ink, under), 4.5) << describe(ink) << " on " << describe(under);
      }
    }
  }
  useScheme(ColorScheme::light);

  // Return on the row the keys chose asks for the display.
  open();
  press(Qt::Key_Down);
  press(Qt::Key_Return);
  EXPECT_FALSE(statusMenu().isVisible());
  ASSERT_GT(backend->openCalls(), 0);
  EXPECT_EQ(backend->oldestOpenCall(), "activate");
  backend->answerVerified("activate");
  settle();
  returns.take();
}

// Whatever the last opening left highlighted, and however the row was chosen, the next opening of the menu
// as a plain popup shows no entry highlighted, and its first Down highlights the row in the picture.
TEST_F(MenuBarTest, EveryOpeningStartsWithoutAHighlightAndTheFirstDownDrawsTheRows) {
  started();
  // As a window opens it on Wayland: a plain popup, which the window gives its keys.
  statusMenu().setWindowFlags((statusMenu().windowFlags() & ~Qt::WindowType_Mask) | Qt::ToolTip);
  struct Case {
    const char* name;
    std::function<void()> before;
  };
  auto& row = menu->switchRow();
  const auto chooseTheRow = [&](const std::function<void()>& choose) {
    open();
    choose();
    EXPECT_FALSE(statusMenu().isVisible()) << "choosing the row closes the menu";
    ASSERT_GT(backend->openCalls(), 0);
    // Switched on, then off again.
    if (backend->oldestOpenCall() == "activate") {
      backend->answerVerified("activate");
      settle();
    }
    succeedEveryOpenCall();
    returns.take();
  };
  const Case cases[] = {
      {"the first opening", [] {}},
      {"after the row was chosen by Return",
       [&] {
         chooseTheRow([&] {
           press(Qt::Key_Down);
           press(Qt::Key_Return);
         });
       }},
      {"after the row was chosen by a click",
       [&] {
         chooseTheRow([&] {
           const QPoint at = inMenu(row.titleLabel()).center();
           point(at);
           QTest::mouseClick(statusMenu().windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
           settle();
         });
       }},
      {"after Escape closed a menu with the settings highlighted",
       [&] {
         open();
         press(Qt::Key_Down);
         press(Qt::Key_Down);
         press(Qt::Key_Escape);
       }},
      {"after the pointer left the settings highlighted",
       [&] {
         open();
         point(statusMenu().actionGeometry(&menu->settingsItem()).center());
         statusMenu().hide();
         settle();
       }},
  };
  const std::map<std::string, QAction*> items = {
      {"row", &menu->displayItem()}, {"settings", &menu->settingsItem()}, {"quit", &menu->quitItem()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    open();
    EXPECT_EQ(statusMenu().activeAction(), nullptr);
    const Picture opened = picture();
    for (const auto& [name, item] : items) {
      EXPECT_NE(opened.at(besideTheText(*item)), highlight()) << name << " highlighted at the opening";
    }
    press(Qt::Key_Down);
    EXPECT_EQ(statusMenu().activeAction(), &menu->displayItem());
    EXPECT_EQ(picture().at(besideTheText(menu->displayItem())), highlight()) << "the first Down drew nothing";
    statusMenu().hide();
    settle();
  }
}

TEST_F(MenuBarTest, TheOpenMenuFollowsTheColourSchemeInTheDesignsColours) {
  switchedOn();
  open();
  auto& row = menu->switchRow();
  for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark, ColorScheme::light}) {
    SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
    useScheme(scheme);
    ASSERT_TRUE(statusMenu().isVisible());
    const Palette colours = designPalette();
    const Picture shown = picture();
    const QColor background = shown.backgroundIn(statusMenu().rect());
    EXPECT_TRUE(near(background, colours.surface)) << describe(background);
    // The switch is on: its track left of the knob shows the accent.
    const QRect track = inMenu(row.switchControl());
    const QColor trackColour = shown.at({track.left() + 6, track.center().y()});
    EXPECT_TRUE(near(trackColour, colours.accent)) << describe(trackColour);
    const QRect settings =
        statusMenu().actionGeometry(&menu->settingsItem()) & shown.insideTheFrame(background);
    for (const QRect& text : {inMenu(row.titleLabel()), settings}) {
      const QColor ink = shown.inkIn(text, background);
      EXPECT_TRUE(near(ink, colours.text, 12)) << describe(ink);
      EXPECT_GE(contrastRatio(ink, background), 4.5);
    }
  }
}

// Pictures for a person to look at, in build/Testing/screenshots/: the row selected by the keys with
// the display on and with it off, and the row blocked with its reason, in both schemes and both
// languages.
TEST_F(MenuBarTest, PicturesOfTheMenuInBothSchemesAndLanguages) {
  enum class State { onSelected, offSelected, blocked };
  const auto folder = screenshots();
  for (const Appearance& appearance : appearances()) {
    const std::string& name = appearance.name;
    SCOPED_TRACE(name);
    use(appearance);
    std::vector<QImage> panels;
    for (const State state : {State::onSelected, State::offSelected, State::blocked}) {
      const bool blocked = state == State::blocked;
      menu.reset();
      build(true, !blocked);
      makeMenu();
      if (state == State::onSelected) {
        switchedOn();
      } else if (state == State::offSelected) {
        started();
      }
      open();
      if (!blocked) {
        press(Qt::Key_Down);
      }
      auto& row = menu->switchRow();
      // The longer German texts fit: the title is whole and every line lies inside the row.
      EXPECT_EQ(row.titleLabel().text().toStdString(), text("menu.display"));
      EXPECT_EQ(row.hasReason(), blocked);
      MenuLabel& last = blocked ? row.reasonLabel() : row.statusLabel();
      EXPECT_LE(last.geometry().bottom() + DisplaySwitchMenuRow::bottomInset, row.height());
      const Picture shown = picture();
      EXPECT_TRUE(
          near(shown.backgroundIn(statusMenu().actionGeometry(&menu->quitItem())), designPalette().surface));
      panels.push_back(shown.image);
      statusMenu().hide();
      settle();
      returns.take();
    }
    int width = 12;
    int height = 0;
    for (const QImage& panel : panels) {
      width += panel.width() + 12;
      height = std::max(height, panel.height() + 24);
    }
    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(designPalette().background);
    QPainter painter(&sheet);
    int x = 12;
    for (const QImage& panel : panels) {
      painter.drawImage(x, 12, panel);
      x += panel.width() + 12;
    }
    painter.end();
    EXPECT_TRUE(sheet.save(QString::fromStdString((folder / ("menu-" + name + ".png")).string())));
  }
}

// When the windows cannot be loaded, the menu opens with a notice that says so: readable in both schemes
// and both languages, whole inside the menu, and not an entry to choose. Pictures for a person to look
// at: build/Testing/screenshots/menu-windows-unavailable-*.png.
TEST_F(MenuBarTest, TheNoticeThatTheWindowsCannotOpenIsReadableInBothSchemesAndLanguages) {
  const auto folder = screenshots();
  for (const Appearance& appearance : appearances()) {
    const std::string& name = appearance.name;
    SCOPED_TRACE(name);
    use(appearance);
    menu.reset();
    build(true, true);
    makeMenu();
    statusMenu().hide();
    settle();
    menu->showWindowsUnavailable();
    settle();
    ASSERT_TRUE(statusMenu().isVisible());
    QAction& notice = menu->windowsUnavailableItem();
    EXPECT_EQ(notice.text().toStdString(), text("menu.windowsUnavailable"));
    EXPECT_FALSE(notice.isEnabled());
    const QRect band = statusMenu().actionGeometry(&notice);
    ASSERT_FALSE(band.isEmpty());
    EXPECT_TRUE(statusMenu().rect().contains(band));
    // The whole text fits the menu's width.
    EXPECT_LE(statusMenu().fontMetrics().horizontalAdvance(notice.text()),
              band.width() - menu->switchRow().textInset() - DisplaySwitchMenuRow::trailingInset);
    const Picture shown = picture();
    const QColor background = shown.backgroundIn(band);
    EXPECT_TRUE(near(background, designPalette().surface)) << describe(background);
    const QRect inside = shown.insideTheFrame(background);
    const QColor ink = shown.inkIn(band & inside, background);
    EXPECT_GE(contrastRatio(ink, background), 4.5) << describe(ink) << " on " << describe(background);
    // In line with the entries' texts.
    const auto start = shown.firstInkColumn(band & inside, background);
    const auto entryStart =
        shown.firstInkColumn(statusMenu().actionGeometry(&menu->settingsItem()) & inside, background);
    ASSERT_TRUE(start && entryStart);
    EXPECT_NEAR(*start, *entryStart, 2);
    EXPECT_TRUE(shown.image.save(
        QString::fromStdString((folder / ("menu-windows-unavailable-" + name + ".png")).string())));
    statusMenu().hide();
    settle();
  }
}

}  // namespace
}  // namespace korvanite
