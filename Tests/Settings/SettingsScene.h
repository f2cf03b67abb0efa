// The settings window's content over the application model of the shell tests (scripted backend,
// settings in memory, the product's texts), rendered offscreen by the software scene graph, with
// helpers to find items, read what they show and click them.
#pragma once

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <string>

#include "Tests/Design/SceneUi.h"
#include "Tests/Shell/ShellTestSupport.h"

void qml_register_types_Korvanite_Design();
void qml_register_types_Korvanite_Settings();

namespace korvanite::testing {

class SettingsScene : public ModelStage {
 protected:
  // A suite that needs another platform makes its application before this runs.
  static void SetUpTestSuite() {
    qputenv("QT_QUICK_BACKEND", "software");
    ShellLoop::SetUpTestSuite();
    static const bool registered = [] {
      qml_register_types_Korvanite_Design();
      qml_register_types_Korvanite_Settings();
      return true;
    }();
    (void)registered;
  }

  void TearDown() override {
    closeWindow();
    ModelStage::TearDown();
  }

  // A new model; the content of the old one goes first.
  void build(bool setupComplete = true, bool withSelection = true) {
    closeWindow();
    ModelStage::build(setupComplete, withSelection);
  }

  // Shows the settings content for the current model; extendsIntoTitlebar false gives the tabs.
  void show(bool extendsIntoTitlebar = true, QSize size = QSize(640, 900)) {
    closeWindow();
    engine = std::make_unique<QQmlEngine>();
    ui.engineUi().attachTo(*engine);
    engine->addImportPath("qrc:/qt/qml");
    engine->rootContext()->setContextProperty("appModel", model.get());
    QQmlComponent component(engine.get());
    component.setData(
        QByteArray("import QtQuick\nimport Korvanite.Settings\nSettingsContent { extendsIntoTitlebar: ") +
            (extendsIntoTitlebar ? "true" : "false") + " }",
        QUrl("qrc:/settings-scene.qml"));
    std::unique_ptr<QObject> created(component.create());
    root = qobject_cast<QQuickItem*>(created.get());
    if (!root) {
      throw std::runtime_error("settings content failed: " + component.errorString().toStdString());
    }
    created.release();
    window = std::make_unique<QQuickWindow>();
    window->resize(size);
    root->setParentItem(window->contentItem());
    root->setParent(window.get());
    root->setSize(size);
    window->show();
    settle();
  }

  void closeWindow() {
    window.reset();
    engine.reset();
    root = nullptr;
  }

  // Every item of the window in the order of the visual tree, repeated delegates and open menus
  // included (they are not QObject children of the content).
  std::vector<QQuickItem*> allItems() const {
    std::vector<QQuickItem*> result;
    std::vector<QQuickItem*> pending{window->contentItem()};
    while (!pending.empty()) {
      QQuickItem* current = pending.front();
      pending.erase(pending.begin());
      result.push_back(current);
      const auto children = current->childItems();
      pending.insert(pending.end(), children.begin(), children.end());
    }
    return result;
  }
  // The visible item of this name; nullptr when there is none or it is hidden.
  QQuickItem* visibleItem(const QString& name) const {
    for (auto* item : allItems()) {
      if (item->objectName() == name && item->isVisible()) {
        return item;
      }
    }
    return nullptr;
  }
  QQuickItem* item(const QString& name) const {
    auto* found = visibleItem(name);
    if (!found) {
      throw std::runtime_error("no visible item named " + name.toStdString());
    }
    return found;
  }
  bool shows(const QString& name) const { return visibleItem(name) != nullptr; }
  std::string text(const QString& name) const {
    return item(name)->property("text").toString().toStdString();
  }
  std::string tr(const std::string& key) const { return model->copy().text(key); }

  // A left click in the middle of the item, through the window as a person would click.
  void click(QQuickItem* target) {
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    settle();
  }
  void click(const QString& name) { click(item(name)); }

  // Every visible text of the window, for tests that look for a text wherever it shows.
  std::vector<std::string> visibleTexts() const {
    std::vector<std::string> result;
    for (auto* child : allItems()) {
      if (!child->isVisible()) {
        continue;
      }
      const QVariant value = child->property("text");
      if (value.isValid() && child->metaObject()->indexOfProperty("font") >= 0 &&
          !value.toString().isEmpty()) {
        result.push_back(value.toString().toStdString());
      }
    }
    return result;
  }
  bool showsText(const std::string& text) const {
    const auto texts = visibleTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  int countText(const std::string& text) const {
    const auto texts = visibleTexts();
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
  }

  // The interface environment of the content; it outlives the engine.
  SceneUi ui;
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickWindow> window;
  QQuickItem* root = nullptr;
};

}  // namespace korvanite::testing
