/*
 * Loads the window module into a WindowModuleFactory on first demand, and lets the update engine's
 * windows wait until then. Both factory and factoryQuietly go through load, which runs only while
 * loadAttempts_ is zero, so a load that failed is never tried again. Only factory tells the
 * failure handler, on every call that finds no module. DeferredUpdateWindows asks factory only
 * when a window is about to show, and keeps the windows it is given.
 */
#include "Sources/Korvanite/Program/Shell/WindowModuleLoader.h"

#include <QJsonObject>
#include <QTimer>

#include "Platform/Bundle/Bundle.h"

namespace korvanite {

namespace {

constexpr const char* kModuleFileName = "KorvaniteWindows.so";

}  // namespace

// The path's existence is not checked here: a missing file is reported by load.
std::optional<std::filesystem::path> WindowModuleLoader::bundledModule() {
  const auto bundle = platform::Bundle::main();
  if (!bundle) {
    return std::nullopt;
  }
  return bundle->builtInPlugInsPath() / kModuleFileName;
}

WindowModuleLoader::WindowModuleLoader(std::optional<std::filesystem::path> file,
                                       const platform::LogSink& log)
    : file_(std::move(file)), logger_(platform::appLogger("windows", log)) {}

WindowModuleLoader::WindowModuleLoader(WindowModuleFactory& linkedIn, const platform::LogSink& log)
    : linkedIn_(&linkedIn), logger_(platform::appLogger("windows", log)) {}

// The module stays loaded: its windows and QML types may outlive any owner here.
WindowModuleLoader::~WindowModuleLoader() = default;

// Each call that finds no module calls the handler again, so every failed window request reports,
// not only the first.
WindowModuleFactory* WindowModuleLoader::factory() {
  factoryQuietly();
  if (!factory_ && failureHandler_) {
    failureHandler_();
  }
  return factory_;
}

WindowModuleFactory* WindowModuleLoader::factoryQuietly() {
  // The attempt is counted before load runs, so a failed load leaves factory_ null and the count
  // at one, and later calls return null at once.
  if (!factory_ && loadAttempts_ == 0) {
    ++loadAttempts_;
    load();
  }
  return factory_;
}

void WindowModuleLoader::load() {
  if (linkedIn_) {
    factory_ = linkedIn_;
    return;
  }
  const std::string place = file_ ? file_->string() : std::string("(the application folder is unknown)");
  const auto fail = [&](const std::string& reason) {
    failure_ = reason;
    logger_.error("The window module cannot be loaded from " + place + ": " + reason);
  };
  if (!file_) {
    fail("the application folder is unknown");
    return;
  }
  plugin_ = std::make_unique<QPluginLoader>(QString::fromStdString(file_->string()));
  // Every symbol is bound now, so that a module built for another program fails here and not in the
  // middle of opening a window.
  plugin_->setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
  if (!plugin_->load()) {
    fail(plugin_->errorString().toStdString());
    return;
  }
  // The IID is compared before instance(), so a module built against another version of the header
  // is refused without its root object being created.
  const QString iid = plugin_->metaData().value(QLatin1String("IID")).toString();
  if (iid != QLatin1String(KRV_WINDOW_MODULE_IID)) {
    fail("it offers the interface \"" + iid.toStdString() + "\" instead of \"" KRV_WINDOW_MODULE_IID "\"");
    return;
  }
  auto* factory = qobject_cast<WindowModuleFactory*>(plugin_->instance());
  if (!factory) {
    fail("its root object does not offer \"" KRV_WINDOW_MODULE_IID "\"");
    return;
  }
  factory_ = factory;
}

DeferredUpdateWindows::DeferredUpdateWindows(std::shared_ptr<WindowModuleLoader> loader,
                                             platform::EngineUi ui)
    : loader_(std::move(loader)), ui_(ui) {}

DeferredUpdateWindows::~DeferredUpdateWindows() = default;

platform::UpdateWindows* DeferredUpdateWindows::windows() {
  if (!windows_) {
    // With no factory, windows_ stays empty, so the next call asks the loader again: it returns
    // null at once and calls the failure handler again.
    if (WindowModuleFactory* factory = loader_->factory()) {
      windows_ = factory->makeUpdateWindows(ui_);
    }
  }
  return windows_.get();
}

void DeferredUpdateWindows::showUpdateAvailable(const platform::UpdateOfferText& offer,
                                                std::function<void(platform::UpdateChoice)> choose) {
  if (auto* shown = windows()) {
    shown->showUpdateAvailable(offer, std::move(choose));
    return;
  }
  // The dismiss answer comes on a later turn of the main loop, so choose never runs inside the
  // caller's own showUpdateAvailable call.
  QTimer::singleShot(0, [choose = std::move(choose)] { choose(platform::UpdateChoice::dismiss); });
}

void DeferredUpdateWindows::showInstalling(const std::string& displayVersion) {
  if (auto* shown = windows()) {
    shown->showInstalling(displayVersion);
  }
}

// Goes around windows(), so closing never loads the module or calls the failure handler.
void DeferredUpdateWindows::close() {
  // Nothing was shown while the module is not loaded.
  if (windows_) {
    windows_->close();
  }
}

}  // namespace korvanite
