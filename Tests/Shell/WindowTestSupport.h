// The application's windows offscreen with the software renderer, over the model stage: what the
// window tests share.
#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <memory>
#include <string>
#include <vector>

#include "Sources/Korvanite/WindowModule/App/AppWindows.h"
#include "Tests/Design/SceneUi.h"
#include "Tests/Shell/ShellTestSupport.h"

// Register the modules' C++ types; generated with the modules.
void qml_register_types_Korvanite_Design();
void qml_register_types_Korvanite_App();

namespace korvanite::testing {

class WindowStage : public ModelStage {
 protected:
  static void SetUpTestSuite() {
    ShellLoop::SetUpTestSuite();
    static const bool registered = [] {
      QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
      qml_register_types_Korvanite_Design();
      qml_register_types_Korvanite_App();
      return true;
    }();
    (void)registered;
  }

  // The windows go before the model they show.
  void TearDown() override {
    windows.reset();
    settle();
    ModelStage::TearDown();
  }

  AppWindows& open(std::vector<std::string> arguments = {"k"}) {
    windows = std::make_unique<AppWindows>(*model, std::move(arguments), ui.engineUi());
    return *windows;
  }

  // Searched along the items as they are shown, which also reaches the ones a Repeater made.
  static QQuickItem* item(QQuickWindow* window, const char* name) {
    return window ? shownItem(window->contentItem(), name) : nullptr;
  }
  static QQuickItem* shownItem(QQuickItem* root, const char* name) {
    if (root->objectName() == QLatin1String(name)) {
      return root;
    }
    for (QQuickItem* child : root->childItems()) {
      if (QQuickItem* found = shownItem(child, name)) {
        return found;
      }
    }
    return nullptr;
  }

  // Bindings, the sizer's adjustment on the next turn of the loop, and the window's new geometry.
  static void settleWindows() { settle(); }

  // The interface environment of the windows; it outlives them.
  SceneUi ui;
  std::unique_ptr<AppWindows> windows;
};

}  // namespace korvanite::testing
