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

#include "Sources/Korvanite/Program/Model/AppModel.h"
#include "Tests/Design/QuickScene.h"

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

class SettingsScene : public QuickScene {
 public:
  SettingsScene(SceneUi& ui, AppModel& model, const QByteArray& body, QSize size = QSize(600, 700))
      : QuickScene(ui, prepared(body), size, "import Korvanite.Settings\n", &model) {}

  QQuickItem* find(const QString& objectName) {
    QQuickItem* item = findItem(window().contentItem(), objectName);
    if (!item) {
      throw std::runtime_error("no item named " + objectName.toStdString());
    }
    return item;
  }
  // Shown: the item and every item above it are visible.
  bool shows(const QString& objectName) { return find(objectName)->isVisible(); }
  QString text(const QString& objectName) { return find(objectName)->property("text").toString(); }

  QImage grab() { return window().grabWindow(); }

 private:
  // The pages' types are registered before the scene is made.
  static const QByteArray& prepared(const QByteArray& body) {
    prepareQuick();
    return body;
  }
};

}  // namespace korvanite::testing
