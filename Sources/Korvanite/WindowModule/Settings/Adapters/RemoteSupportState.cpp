/*
 * Supplies a support page for remote applications as two list properties: the supported
 * applications with their support level, and the unavailable ones with a request label. The
 * binding rebuilds both whenever their declared sources change. Version and build start from the
 * main application bundle's Info.plist and can be replaced. Together with the model's locale they
 * go into the request that the link and request texts are built from. Every request query gives
 * empty or nothing while no model is attached.
 */
#include "Sources/Korvanite/WindowModule/Settings/Adapters/RemoteSupportState.h"

#include <QUrl>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Bundle/InfoPlist.h"
#include "Sources/AppServices/Remote/Applications/RemoteApplications.h"
#include "Sources/AppServices/Support/SupportLinks.h"
#include "Sources/Korvanite/Program/Model/AppModel.h"

namespace korvanite {

namespace {

// Outside an application bundle, or without the key, the text is "unknown", so a request still
// carries a version and build.
QString infoPlistText(std::string_view key) {
  const auto bundle = platform::Bundle::main();
  const auto value = bundle && bundle->isApplication() ? platform::InfoPlist::stringValue(bundle->path(), key)
                                                       : std::nullopt;
  return value ? QString::fromStdString(*value) : QStringLiteral("unknown");
}

QString qText(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

RemoteSupportState::RemoteSupportState(QObject* parent)
    : QObject(parent),
      version_(infoPlistText("CFBundleShortVersionString")),
      build_(infoPlistText("CFBundleVersion")) {
  // Both lists are named before remember(), which refuses a list without an update. remember also
  // fills each list the first time.
  binding_.setListUpdate("supportedRows", [this] { supportedRows_.setRows(supportedRows()); });
  binding_.setListUpdate("unavailableRows", [this] { unavailableRows_.setRows(unavailableRows()); });
  binding_.remember();
}

AppModel* RemoteSupportState::appModel() const {
  return binding_.model();
}

QObject* RemoteSupportState::model() const {
  return binding_.model();
}

void RemoteSupportState::setModel(QObject* model) {
  // A QObject that is not an AppModel is attached as null, which drops the current model.
  if (binding_.attach(qobject_cast<AppModel*>(model))) {
    emit modelChanged();
    binding_.refresh();
  }
}

QString RemoteSupportState::locale() const {
  const auto* app = appModel();
  return app ? QString::fromStdString(app->copy().locale()) : QString();
}

void RemoteSupportState::setVersion(const QString& version) {
  if (version != version_) {
    version_ = version;
    // Lets the binding re-read the properties that declare own.version.
    binding_.changed("own.version");
  }
}

void RemoteSupportState::setBuild(const QString& build) {
  if (build != build_) {
    build_ = build;
    binding_.changed("own.build");
  }
}

QString RemoteSupportState::text(const QString& key) const {
  const auto* app = appModel();
  return app ? app->text(key) : QString();
}

QVariantList RemoteSupportState::supportedRows() const {
  QVariantList rows;
  for (const auto& application : RemoteApplications::applications()) {
    // Only applications that are not unavailable are listed here. Screen sharing takes its name
    // from interface text, and every other application keeps its own name.
    if (application.support == RemoteApplicationSupport::unavailable) {
      continue;
    }
    const QString name = application.id == RemoteApplications::screenSharingID
                             ? text("remote.support.nativeName")
                             : qText(application.name);
    // Beta gets its own label; every other level shown here reads as automatic.
    const QString support = application.support == RemoteApplicationSupport::beta
                                ? text("remote.support.beta")
                                : text("remote.support.automatic");
    rows.append(QVariantMap{{"id", qText(application.id)}, {"name", name}, {"support", support}});
  }
  return rows;
}

QVariantList RemoteSupportState::unavailableRows() const {
  QVariantList rows;
  for (const auto& application : RemoteApplications::applications()) {
    if (application.support != RemoteApplicationSupport::unavailable) {
      continue;
    }
    const QString name = qText(application.name);
    // requestName joins the name and the request text, for example "Viewer: " followed by the text
    // of remote.support.request.
    rows.append(QVariantMap{{"id", qText(application.id)},
                            {"name", name},
                            {"requestName", name + QStringLiteral(": ") + text("remote.support.request")}});
  }
  return rows;
}

// Without a model there is no locale, so no request is made.
std::optional<RemoteApplicationRequest> RemoteSupportState::request(const QString& name) const {
  const auto* app = appModel();
  if (!app) {
    return std::nullopt;
  }
  return RemoteApplicationRequest::make(name.toStdString(), app->copy().locale(), version_.toStdString(),
                                        build_.toStdString());
}

std::optional<platform::URL> RemoteSupportState::link(const QString& name) const {
  const auto made = request(name);
  if (!made) {
    return std::nullopt;
  }
  // appModel() cannot be null here, because request gives a value only when a model is attached.
  return appModel()->supportLinks().applicationRequestURL(*made);
}

bool RemoteSupportState::hasRequest(const QString& name) const {
  return request(name).has_value();
}

QString RemoteSupportState::linkTitleKey(const QString& name) const {
  const auto address = link(name);
  if (!address) {
    return {};
  }
  // A mailto link gets the draft title key and any other scheme the contact one; no link gives an
  // empty key.
  return address->scheme() == "mailto" ? QStringLiteral("remote.request.draft")
                                       : QStringLiteral("remote.request.contact");
}

QString RemoteSupportState::linkAddress(const QString& name) const {
  const auto address = link(name);
  return address ? qText(address->text()) : QString();
}

QString RemoteSupportState::requestText(const QString& name) const {
  const auto made = request(name);
  // Empty when no request can be made, as in linkAddress for a missing link.
  return made ? qText(made->body) : QString();
}

}  // namespace korvanite
