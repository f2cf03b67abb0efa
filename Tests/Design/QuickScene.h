// One QML snippet of the design system in an offscreen window, rendered by the software scene graph
// with the test's interface environment, with helpers to find items and probe pixels.
#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "Tests/Design/SceneUi.h"

// Registers the module's C++ types; generated with the module.
void qml_register_types_Korvanite_Design();

namespace korvanite::testing {

inline void ensureGuiApplication() {
  if (QCoreApplication::instance()) {
    return;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  static int argc = 1;
  static char name[] = "krv_design_tests";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
  qml_register_types_Korvanite_Design();
}

class QuickScene {
 public:
  // body follows the imports of QtQuick, the design system and the given ones; appModel, when given,
  // is the scene's context property of that name, as in the application's windows. ui outlives the
  // scene.
  QuickScene(SceneUi& ui, const QByteArray& body, QSize size = QSize(400, 300),
             const QByteArray& imports = {}, QObject* appModel = nullptr) {
    ensureGuiApplication();
    engine_ = std::make_unique<QQmlEngine>();
    ui.engineUi().attachTo(*engine_);
    engine_->addImportPath("qrc:/qt/qml");
    if (appModel) {
      engine_->rootContext()->setContextProperty("appModel", appModel);
    }
    QQmlComponent component(engine_.get());
    component.setData("import QtQuick\nimport Korvanite.Design\n" + imports + body, QUrl("qrc:/scene.qml"));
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

  QQuickWindow& window() { return *window_; }
  QQuickItem* root() { return root_; }
  QQmlEngine& engine() { return *engine_; }

  QQuickItem* find(const char* objectName) {
    auto* item = root_->objectName() == objectName ? root_ : root_->findChild<QQuickItem*>(objectName);
    if (!item) {
      throw std::runtime_error(std::string("no item named ") + objectName);
    }
    return item;
  }

  QImage grab() { return window_->grabWindow().convertToFormat(QImage::Format_ARGB32); }

  // Runs the event loop until done() holds or two seconds pass; waits measured from here.
  static bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
      if (timer.elapsed() > 2000) {
        return false;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }

 private:
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  QQuickItem* root_ = nullptr;
};

// Colour distance per channel, for probes of anti-aliased or blended pixels.
inline bool near(QColor actual, QColor expected, int tolerance = 1) {
  return std::abs(actual.red() - expected.red()) <= tolerance &&
         std::abs(actual.green() - expected.green()) <= tolerance &&
         std::abs(actual.blue() - expected.blue()) <= tolerance;
}

}  // namespace korvanite::testing
