#include "Sources/Korvanite/WindowModule/App/AppWindows.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>

#include "Platform/Log/Logger.h"
#include "Platform/Updates/Windows/UpdateWindowsQml.h"
#include "Platform/WindowSystem/ClosingAtRest.h"
#include "Platform/WindowSystem/SceneGraph.h"
#include "Platform/WindowSystem/WaylandDecorations.h"
#include "Platform/WindowSystem/WindowActivation.h"
#include "Platform/WindowSystem/WindowBackgroundFollower.h"
#include "Sources/AppServices/Windows/WindowContentSizing.h"
#include "Sources/AppServices/Windows/WindowSizeLimit.h"
#include "Sources/Korvanite/WindowModule/Design/Types/TextStyle.h"
#include "Sources/Korvanite/WindowModule/Design/Types/Theme.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/SettingsWindowSizer.h"

namespace korvanite {

namespace {

const QString kWindowFolder = QStringLiteral("qrc:/qt/qml/Korvanite/App/App/qml/");
// The settings and the setup assistant share it.
const QString kShellWindow = QStringLiteral("ShellWindow.qml");

const platform::Logger& logger() {
  static const platform::Logger instance("io.korvanite.Korvanite", "windows");
  return instance;
}

// Qt Quick's software scene graph, unless Qt's own variables choose (SceneGraph.h). Before the first window;
// once.
void chooseSceneGraph() {
  static const bool chosen = [] {
    if (platform::drawsWithSoftwareSceneGraph()) {
      QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    return true;
  }();
  (void)chosen;
}

// The settings content's sizer, wherever in the window's items it is.
SettingsWindowSizer* sizerIn(QQuickItem& item) {
  if (auto* sizer = qobject_cast<SettingsWindowSizer*>(&item)) {
    return sizer;
  }
  for (QQuickItem* child : item.childItems()) {
    if (SettingsWindowSizer* sizer = sizerIn(*child)) {
      return sizer;
    }
  }
  return nullptr;
}

// Places the children of every row and column of the tree, innermost first; true when one of them
// changed its size, which may move the rows and columns around it.
bool placeRowsAndColumns(QQuickItem& item) {
  bool changed = false;
  for (QQuickItem* child : item.childItems()) {
    changed = placeRowsAndColumns(*child) || changed;
  }
  if (item.inherits("QQuickBasePositioner")) {
    const QSizeF before(item.implicitWidth(), item.implicitHeight());
    item.ensurePolished();
    changed = changed || before != QSizeF(item.implicitWidth(), item.implicitHeight());
  }
  return changed;
}

// Lays a window that was never shown out at its size, as its first frame would: rows and columns place
// their children only just before a frame, and a text that wraps at its new width changes the height
// of the column around it.
void layOut(QQuickWindow& window) {
  window.contentItem()->setSize(window.size());
  // Each pass settles at least one more level of nesting; the content nests far fewer.
  constexpr int kPasses = 16;
  for (int pass = 0; pass < kPasses && placeRowsAndColumns(*window.contentItem()); ++pass) {
  }
}

// The interface preview's content asks for the window's size (the settings for the height of their
// section, an export for a line more below the page): the window is told the room its screen leaves it,
// less the window manager's frame, and asks for no more; one that grew past the edge of that room is
// moved back in.
void keepWithinScreen(QQuickWindow& window) {
  const QRect room = WindowSizeLimit::of(window).room();
  if (!room.isEmpty()) {
    const QSizeF usable = room.marginsRemoved(window.frameMargins()).size();
    if (window.property("usableSize").toSizeF() != usable) {
      window.setProperty("usableSize", usable);
    }
  }
  AppWindows::fit(window);
}

}  // namespace

AppWindows::AppWindows(AppModel& model, std::vector<std::string> arguments, platform::EngineUi ui,
                       QObject* parent)
    : QObject(parent),
      model_(model),
      settingsInOwnWindow_(std::find(arguments.begin(), arguments.end(), "--preview-window=settings") !=
                           arguments.end()),
      ui_(ui) {
  if (platform::titleBarsLeftToTheCompositor(QGuiApplication::platformName().toStdString())) {
    WindowSizeLimit::setUnmeasuredFrame(QMargins(0, platform::compositorTitleBarRoom, 0, 0));
  }
}

AppWindows::~AppWindows() {
  setupWindow_.reset();
  settingsWindow_.reset();
  previewWindow_.reset();
  shellWindow_.reset();
  engine_.reset();
  previewControls_.reset();
}

QQmlEngine& AppWindows::engine() {
  if (!engine_) {
    previewControls_ = std::make_unique<PreviewControls>(model_);
    engine_ = std::make_unique<QQmlEngine>();
    ui_.attachTo(*engine_);
    engine_->addImportPath("qrc:/qt/qml");
    engine_->rootContext()->setContextProperty("appModel", &model_);
    engine_->rootContext()->setContextProperty("previewControls", previewControls_.get());
  }
  return *engine_;
}

bool AppWindows::prepare(std::function<void()> next) {
  const auto nextTurn = [this, &next] { QTimer::singleShot(0, this, std::move(next)); };
  if (!engine_) {
    engine();
    nextTurn();
    return true;
  }
  if (!shellWindow_) {
    // Compiled on Qt's loader thread: the menu goes on following the pointer meanwhile.
    shellWindow_ = std::make_unique<QQmlComponent>(engine_.get(), QUrl(kWindowFolder + kShellWindow),
                                                   QQmlComponent::Asynchronous);
    if (shellWindow_->isLoading()) {
      // Also when a window asked for meanwhile finishes the compilation itself; never inside that request.
      connect(shellWindow_.get(), &QQmlComponent::statusChanged, this, std::move(next),
              static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    } else {
      nextTurn();
    }
    return true;
  }
  if (!fontsLoaded_) {
    // The fonts of the windows' texts, which would otherwise be looked up and loaded while a window's
    // texts are laid out.
    for (const TextStyle::Style style :
         {TextStyle::Body, TextStyle::Callout, TextStyle::Subheadline, TextStyle::Caption}) {
      for (const int weight : {QFont::Normal, QFont::DemiBold}) {
        QFontMetricsF(Theme::fontOf(style, weight)).horizontalAdvance(QStringLiteral("Ag"));
      }
    }
    fontsLoaded_ = true;
    nextTurn();
    return true;
  }
  prepared_ = true;
  // For reading from outside, as the windows' first frames are.
  logger().debug("Windows prepared");
  return false;
}

QQmlComponent& AppWindows::shellWindow() {
  if (!shellWindow_) {
    shellWindow_ = std::make_unique<QQmlComponent>(&engine(), QUrl(kWindowFolder + kShellWindow));
  } else if (shellWindow_->isLoading()) {
    // Finishes the compilation begun on the loader thread, where it stands, instead of beginning anew.
    shellWindow_->loadUrl(shellWindow_->url(), QQmlComponent::PreferSynchronous);
  }
  return *shellWindow_;
}

std::unique_ptr<QQuickWindow> AppWindows::makeWindow(const QString& file, const QVariantMap& properties,
                                                     std::optional<QSize> size, QMenu* menu) {
  const QUrl url(kWindowFolder + file);
  std::optional<QQmlComponent> other;
  QQmlComponent* component = nullptr;
  if (file == kShellWindow) {
    component = &shellWindow();
  } else {
    component = &other.emplace(&engine(), url);
  }
  if (!component->isReady()) {
    logger().fault("The window cannot be built: " + component->errorString().toStdString());
    return nullptr;
  }
  // The window's own context, which ends with it, hands it the status menu.
  auto context = std::make_unique<QQmlContext>(engine_->rootContext());
  context->setContextProperty("statusMenu", menu);
  std::unique_ptr<QObject> object(component->createWithInitialProperties(properties, context.get()));
  auto* window = qobject_cast<QQuickWindow*>(object.get());
  if (!window) {
    logger().fault("The window cannot be built: " + component->errorString().toStdString());
    return nullptr;
  }
  object.release();
  context.release()->setParent(window);
  // Its native window (with its background) is made here, ahead of the showing, which is then quicker.
  window->create();
  if (size) {
    WindowSizeLimit::of(*window).setGeometry(QRect(window->position(), *size));
  }
  centre(*window);
  return std::unique_ptr<QQuickWindow>(window);
}

void AppWindows::centre(QWindow& window) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), window.size());
    frame.moveCenter(screen->availableGeometry().center());
    window.setPosition(frame.topLeft());
  }
}

void AppWindows::present(QQuickWindow& window) {
  if (!window.isVisible()) {
    // The first frame after each opening goes to the log, so that the time an opening takes can be
    // read from outside. Direct: the render thread reports it as it is shown.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [page = window.property("page").toString().toStdString()] {
          logger().debug("Window painted: " + (page.empty() ? std::string("preview") : page));
        },
        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
  }
  if (window.windowStates() & Qt::WindowMinimized) {
    window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
  }
  // Within the screen's usable area before it is mapped, never mapped past its edge and then moved: and
  // again once shown, when the window manager's frame is known.
  fit(window);
  // Shown again while it closes (on Wayland its close waits for its last frame), it stays.
  platform::ClosingAtRest::show(window);
  fit(window);
  platform::WindowActivation::bringForward(window);
}

void AppWindows::replace(std::unique_ptr<QQuickWindow>& window, std::unique_ptr<QQuickWindow> next) {
  if (window) {
    platform::ClosingAtRest::dispose(std::move(window));
  }
  window = std::move(next);
}

void AppWindows::openSetup() {
  // A new window every time, so that the assistant starts at its first step.
  replace(setupWindow_, makeWindow(kShellWindow, {{"page", "setup"}}, QSize(640, 720)));
  if (setupWindow_) {
    present(*setupWindow_);
  }
}

void AppWindows::openSettings() {
  if (model_.isUIPreview() && previewWindow_ && !settingsInOwnWindow_) {
    model_.setPreviewPage("settings");
    present(*previewWindow_);
    return;
  }
  if (!settingsWindow_) {
    settingsWindow_ = makeSettingsWindow();
    if (!settingsWindow_) {
      return;
    }
  }
  present(*settingsWindow_);
}

std::unique_ptr<QQuickWindow> AppWindows::makeSettingsWindow() {
  auto window = makeWindow(kShellWindow, {{"page", "settings"}}, QSize(640, 640));
  if (!window) {
    return nullptr;
  }
  // Neither minimised nor maximised: its height follows its content.
  window->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  // Fitted before it is first shown: a first frame at the provisional size would show the content cut
  // and then jump to its height.
  if (SettingsWindowSizer* sizer = sizerIn(*window->contentItem())) {
    layOut(*window);
    sizer->adjustNow();
    centre(*window);
  }
  return window;
}

void AppWindows::openPreview(QMenu* menu) {
  if (!menu) {
    return;
  }
  replace(previewWindow_, makeWindow("InterfacePreviewWindow.qml", {}, std::nullopt, menu));
  if (previewWindow_) {
    QQuickWindow& window = *previewWindow_;
    const auto keep = [&window] { keepWithinScreen(window); };
    QObject::connect(&window, &QWindow::widthChanged, &window, keep);
    QObject::connect(&window, &QWindow::heightChanged, &window, keep);
    // The room of the screen the window is on, also when that screen's usable area changes.
    auto watched = std::make_shared<QMetaObject::Connection>();
    const auto follow = [&window, keep, watched](QScreen* screen) {
      QObject::disconnect(*watched);
      if (screen) {
        *watched = QObject::connect(screen, &QScreen::availableGeometryChanged, &window, keep);
      }
      keep();
    };
    QObject::connect(&window, &QWindow::screenChanged, &window, follow);
    follow(window.screen());
    present(window);
  }
}

void AppWindows::openNativeControl(QMenu* menu, bool inPlaceOfStatusItem) {
  showNativeControl(menu, inPlaceOfStatusItem ? NativeControlReason::inPlaceOfStatusItem
                                              : NativeControlReason::launchArgument);
}

void AppWindows::showNativeControl(QMenu* menu, NativeControlReason reason) {
  if (!menu) {
    return;
  }
  const bool byArgument = reason == NativeControlReason::launchArgument;
  const bool inPlace = reason == NativeControlReason::inPlaceOfStatusItem;
  if (nativeControlOpen_ && previewWindow_) {
    // Asked for by the launch argument as well, it keeps the argument's title from then on; asked for by
    // anything but the missing status item, it stays once the item shows.
    nativeControlByArgument_ = nativeControlByArgument_ || byArgument;
    nativeControlInPlace_ = nativeControlInPlace_ && inPlace;
    previewWindow_->setProperty("byLaunchArgument", nativeControlByArgument_);
    present(*previewWindow_);
    return;
  }
  replace(previewWindow_,
          makeWindow("NativeControlWindow.qml",
                     {{"statusItemMissing", !statusItemShown_}, {"byLaunchArgument", byArgument}},
                     std::nullopt, menu));
  if (previewWindow_) {
    nativeControlOpen_ = true;
    nativeControlInPlace_ = inPlace;
    nativeControlByArgument_ = byArgument;
    present(*previewWindow_);
  }
}

void AppWindows::openStatusMenu(QMenu* menu) {
  if (!menu) {
    return;
  }
  if (nativeControlOpen_ && previewWindow_ && previewWindow_->isVisible() && !previewWindow_->isActive()) {
    // A program may not raise its own window on Wayland; shown anew, the window comes to the front as every
    // new window does. Hidden once its last frame was taken, and only then shown again.
    platform::ClosingAtRest::hide(*previewWindow_,
                                  [this, menu = QPointer<QMenu>(menu)] { showStatusMenu(menu); });
    return;
  }
  showStatusMenu(menu);
}

void AppWindows::showStatusMenu(QMenu* menu) {
  if (!menu) {
    return;
  }
  showNativeControl(menu, NativeControlReason::askedFromPanel);
  if (!nativeControlOpen_ || !previewWindow_) {
    return;
  }
  QQuickWindow& window = *previewWindow_;
  const auto openBelowTheButton = [&window] {
    if (auto* control = window.findChild<QQuickItem*>(QStringLiteral("menuControlPreview"))) {
      QMetaObject::invokeMethod(control, "openMenu");
    }
  };
  if (window.isExposed()) {
    openBelowTheButton();
  } else {
    // A popup needs a window the desktop shows: the menu opens once the window has drawn its first frame.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, openBelowTheButton,
                     static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
  }
}

void AppWindows::setStatusItemShown(bool shown) {
  statusItemShown_ = shown;
  if (!nativeControlOpen_ || !previewWindow_) {
    return;
  }
  previewWindow_->setProperty("statusItemMissing", !shown);
  if (shown && nativeControlInPlace_) {
    previewWindow_->close();
  }
}

void AppWindows::screenParametersChanged() {
  if (settingsWindow_ && settingsWindow_->isVisible()) {
    fit(*settingsWindow_);
  }
}

void AppWindows::fit(QWindow& window) {
  WindowSizeLimit& limit = WindowSizeLimit::of(window);
  const QRect room = limit.room();
  if (room.isEmpty()) {
    return;
  }
  const QRectF frame = window.frameGeometry();
  const QRectF target = WindowContentSizing::reachable(frame, room);
  if (target != frame) {
    const QMargins margins = window.frameMargins();
    limit.setGeometry(target.toRect().marginsRemoved(margins));
  }
}

AppWindowsFactory::AppWindowsFactory() {
  platform::WindowBackgroundFollower::install();
}

std::unique_ptr<WindowModule> AppWindowsFactory::makeWindows(AppModel& model,
                                                             std::vector<std::string> arguments,
                                                             platform::EngineUi ui) {
  chooseSceneGraph();
  return std::make_unique<AppWindows>(model, std::move(arguments), ui);
}

std::unique_ptr<platform::UpdateWindows> AppWindowsFactory::makeUpdateWindows(platform::EngineUi ui) {
  chooseSceneGraph();
  return std::make_unique<platform::UpdateWindowsQml>(ui);
}

}  // namespace korvanite
