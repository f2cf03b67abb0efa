// The setup assistant over the application model with a scripted display backend, in an offscreen
// window drawn by the software scene graph: a catalog with names in two languages, a legacy-only model
// and one without a geometry, and the steps a person takes (clicks, keys) on the real items.
#pragma once

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Sources/Korvanite/WindowModule/Onboarding/OnboardingFlow.h"
#include "Tests/Design/QuickScene.h"
#include "Tests/Shell/ShellTestSupport.h"

void qml_register_types_Korvanite_Onboarding();
void qml_register_types_Korvanite_Settings();

namespace korvanite::testing {

inline ProductCatalog assistantCatalog() {
  using testsupport::catalogGeometry;
  const auto model = [](std::string id, std::string geometryID, std::string en, std::string de,
                        std::string generation, bool legacyOnly = false) {
    return testsupport::catalogModel(std::move(id), std::move(geometryID),
                                     {{"en", std::move(en)}, {"de", std::move(de)}}, std::move(generation),
                                     legacyOnly);
  };
  return testsupport::testCatalog(
      {catalogGeometry("g-pro", 2752, 2064), catalogGeometry("g-air", 2360, 1640),
       catalogGeometry("g-mini", 2266, 1488), catalogGeometry("g-old", 2732, 2048)},
      {
          model("pro", "g-pro", "iPad Pro 13-inch (M4)", "iPad Pro 13\" (M4)", "M4"),
          model("old", "g-old", "iPad Pro 12.9-inch (6th generation)", "iPad Pro 12,9\" (6. Generation)",
                "6th generation", true),
          model("air", "g-air", "iPad Air 11-inch (M2)", "iPad Air 11\" (M2)", "M2"),
          model("cafe", "g-mini", "iPad Café Édition", "iPad Café Édition", "Première"),
          model("ghost", "nowhere", "iPad Ghost", "iPad Gespenst", "none"),
      });
}

class AssistantStage : public ModelStage {
 protected:
  static void SetUpTestSuite() {
    qputenv("QT_QUICK_BACKEND", "software");
    ModelStage::SetUpTestSuite();
    static const bool registered = [] {
      qml_register_types_Korvanite_Design();
      qml_register_types_Korvanite_Settings();
      qml_register_types_Korvanite_Onboarding();
      return true;
    }();
    (void)registered;
  }

  void SetUp() override {
    catalog = assistantCatalog();
    build();
  }
  void TearDown() override {
    closeAssistant();
    ModelStage::TearDown();
  }

  void openAssistant() {
    closeAssistant();
    engine_ = std::make_unique<QQmlEngine>();
    ui.engineUi().attachTo(*engine_);
    engine_->addImportPath("qrc:/qt/qml");
    engine_->rootContext()->setContextProperty("appModel", model.get());
    QQmlComponent component(engine_.get());
    component.setData(
        "import QtQuick\nimport Korvanite.Onboarding\n"
        "SetupAssistant { property int finishedCount: 0; model: appModel; onFinished: finishedCount += 1 }",
        QUrl("qrc:/assistant.qml"));
    std::unique_ptr<QObject> created(component.create());
    root_ = qobject_cast<QQuickItem*>(created.get());
    if (!root_) {
      throw std::runtime_error("the assistant failed: " + component.errorString().toStdString());
    }
    created.release();
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(640, 720);
    root_->setParentItem(window_->contentItem());
    root_->setParent(window_.get());
    root_->setSize(QSizeF(640, 720));
    window_->show();
    draw();
  }
  void closeAssistant() {
    window_.reset();
    engine_.reset();
    root_ = nullptr;
  }

  OnboardingFlow& flow() { return *root_->findChild<OnboardingFlow*>("onboardingFlow"); }
  QQuickItem* root() { return root_; }
  QQuickWindow& window() { return *window_; }
  int finishedCount() const { return root_->property("finishedCount").toInt(); }

  // Every item drawn under the root, delegates of lists and repeaters included (they are items of the
  // tree without being QObject children).
  std::vector<QQuickItem*> items() {
    std::vector<QQuickItem*> result;
    std::vector<QQuickItem*> open{root_};
    while (!open.empty()) {
      QQuickItem* next = open.back();
      open.pop_back();
      result.push_back(next);
      for (auto* child : next->childItems()) {
        open.push_back(child);
      }
    }
    return result;
  }

  // The visible item of that name, or null.
  QQuickItem* item(const char* name) {
    for (auto* found : items()) {
      if (found->objectName() == name && found->isVisible()) {
        return found;
      }
    }
    return nullptr;
  }
  QQuickItem* need(const char* name) {
    auto* found = item(name);
    if (!found) {
      throw std::runtime_error(std::string("nothing visible named ") + name);
    }
    return found;
  }
  QString textOf(const char* name) { return need(name)->property("text").toString(); }

  // Lays out and draws the window now: a list makes its rows only when it is laid out, which otherwise
  // waits for the window's next frame.
  void draw() {
    settle();
    window_->grabWindow();
    settle();
  }

  // The visible list row of a model, or null.
  QQuickItem* row(const QString& modelID) {
    need("modelList");
    draw();
    for (auto* found : items()) {
      if (found->property("modelID").toString() == modelID && found->isVisible() &&
          found->property("selected").isValid()) {
        return found;
      }
    }
    return nullptr;
  }
  // The size name on the ruler with that text.
  QQuickItem* rulerName(const QString& text) {
    for (auto* found : items()) {
      if (found->objectName() == "rulerName" && found->property("text").toString() == text &&
          found->isVisible()) {
        return found;
      }
    }
    throw std::runtime_error("no size named " + text.toStdString());
  }

  void click(QQuickItem* target) {
    ASSERT_NE(target, nullptr);
    draw();
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
    settle();
  }
  void press(Qt::Key key) {
    QTest::keyClick(window_.get(), key);
    draw();
  }
  void type(const QString& text) {
    for (const QChar character : text) {
      QTest::sendKeyEvent(QTest::KeyAction::Click, window_.get(), Qt::Key_unknown, character, Qt::NoModifier);
    }
    draw();
  }

  // The interface environment of the assistant and of the windows a test opens.
  SceneUi ui;

 private:
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  QQuickItem* root_ = nullptr;
};

}  // namespace korvanite::testing
