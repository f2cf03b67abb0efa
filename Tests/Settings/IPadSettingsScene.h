// The settings pages in an offscreen window over the application model of the shell fixture, drawn by
// the software scene graph: the model is the context property appModel, as in the application's
// windows.
#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <stdexcept>
#include <string>

#include "Sources/Korvanite/App/AppModel.h"

// Register the modules' C++ types; generated with the modules.
void qml_register_types_Korvanite_Design();
void qml_register_types_Korvanite_Settings();

namespace korvanite::testing {

// Before the first window: the software scene graph, and the two modules' types once.
inline void prepareQuick() {
  static const bool registered = [] {
    qputenv("QT_QUICK_BACKEND", "software");
    qml_register_types_Korvanite_Design();
    qml_register_types_Korvanite_Settings();
    return true;
  }();
  (void)registered;
}

// The first item named objectName in the visual tree under root, itself included; items a repeater
// made and pop-ups moved into the window's top item are found too.
inline QQuickItem* findItem(QQuickItem* root, const QString& objectName) {
  if (root->objectName() == objectName) {
    return root;
  }
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = findItem(child, objectName)) {
      return found;
    }
  }
  return nullptr;
}

class SettingsScene {
 public:
  SettingsScene(AppModel& model, const QByteArray& body, QSize size = QSize(600, 700)) {
    prepareQuick();
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath("qrc:/qt/qml");
    engine_->rootContext()->setContextProperty("appModel", &model);
    QQmlComponent component(engine_.get());
    component.setData("import QtQuick\nimport Korvanite.Design\nimport Korvanite.Settings\n" + body,
                      QUrl("qrc:/settings-scene.qml"));
    std::unique_ptr<QObject> created(component.create());
    root_ = qobject_cast<QQuickItem*>(created.get());
    if (!root_) {
      throw std::runtime_error("scene failed: " + component.errorString().toStdString());
    }
    created.release();
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(size);
    root_->setParentItem(window_->contentItem());
    root_->setParent(window_.get());
    window_->show();
  }
  ~SettingsScene() {
    window_.reset();
    engine_.reset();
  }

  QQuickWindow& window() { return *window_; }
  QQuickItem* root() { return root_; }
  QQmlEngine& engine() { return *engine_; }

  QQuickItem* find(const QString& objectName) {
    QQuickItem* item = findItem(window_->contentItem(), objectName);
    if (!item) {
      throw std::runtime_error("no item named " + objectName.toStdString());
    }
    return item;
  }
  // Shown: the item and every item above it are visible.
  bool shows(const QString& objectName) { return find(objectName)->isVisible(); }
  QString text(const QString& objectName) { return find(objectName)->property("text").toString(); }

  QImage grab() { return window_->grabWindow(); }

 private:
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  QQuickItem* root_ = nullptr;
};

}  // namespace korvanite::testing
