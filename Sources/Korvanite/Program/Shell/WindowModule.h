// The application's windows as the program sees them: one small interface between the status-menu
// program, which starts without Qt Quick, and the window module, which holds every window (setup,
// settings, the update engine's windows, the interface preview and the native-control window) with their
// QML modules and is loaded the first time a window is needed. Both sides include this header; the
// program reaches the module only through it. Main thread only.
#pragma once

#include <QObject>
#include <QtPlugin>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UiEnvironment/EngineUi.h"

class QMenu;

namespace korvanite {

class AppModel;

namespace platform {
class UpdateWindows;
}

// The windows of one running application over its model.
class WindowModule {
 public:
  virtual ~WindowModule() = default;

  // The setup assistant, at its first step.
  virtual void openSetup() = 0;
  // The settings at the section the model names (AppModel::settingsSection).
  virtual void openSettings() = 0;
  // Both need the status menu; without one nothing opens. inPlaceOfStatusItem: the native-control window
  // opens because the desktop shows no status item; it closes once the item shows, unless it was also
  // asked for by itself.
  virtual void openPreview(QMenu* menu) = 0;
  virtual void openNativeControl(QMenu* menu, bool inPlaceOfStatusItem) = 0;
  // The native-control window in front of the others, with the status menu open below its button, as its
  // button opens it: for a tray host that asks for the menu where the desktop gives a menu no place of its
  // own (Wayland). The window is asked for by itself. Without a menu nothing opens.
  virtual void openStatusMenu(QMenu* menu) = 0;
  // Whether the desktop shows the status item (until told otherwise, it does): the native-control window
  // says so while it does not.
  virtual void setStatusItemShown(bool shown) = 0;
  // The screens changed: a visible settings window is brought back inside its screen's usable area.
  virtual void screenParametersChanged() = 0;
  // Does the next step of getting ready what opening a window takes (the QML engine, the windows' compiled
  // component, the fonts of their texts), so that a window the person is about to open opens quickly. No
  // window is built: one that is not asked for would only hold memory. Each step holds the main loop a few
  // milliseconds; the component is compiled on Qt's loader thread. True while something is left: then
  // next is called, once, when the next step may run (on a later turn of the main loop, or once the
  // component is compiled). A window asked for meanwhile takes what is ready and does the rest at once,
  // none of it twice.
  virtual bool prepare(std::function<void()> next) = 0;
};

// What the module file offers: the windows of the application, and the update engine's two windows.
class WindowModuleFactory {
 public:
  virtual ~WindowModuleFactory() = default;

  // arguments: the process's, which say how the interface preview shows its windows. ui: the interface
  // environment and haptics the windows follow; the program holds them and they outlive the windows.
  virtual std::unique_ptr<WindowModule> makeWindows(AppModel& model, std::vector<std::string> arguments,
                                                    platform::EngineUi ui) = 0;
  virtual std::unique_ptr<platform::UpdateWindows> makeUpdateWindows(platform::EngineUi ui) = 0;
};

}  // namespace korvanite

// The module's interface name and version: a module built against another version of this header is
// refused when it is loaded.
#define KRV_WINDOW_MODULE_IID "io.korvanite.Korvanite.WindowModuleFactory/4"
Q_DECLARE_INTERFACE(korvanite::WindowModuleFactory, KRV_WINDOW_MODULE_IID)
