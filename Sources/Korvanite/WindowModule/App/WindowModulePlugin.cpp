// The window module's file: its root object offers the application's windows to the program that loads
// it. The program itself holds the code the windows share with the status menu (the model, the
// services, the platform): the module's references to it are bound to the program when it is loaded.
#include <QtQml/qqmlextensionplugin.h>

#include <QObject>

#include "Sources/Korvanite/WindowModule/App/AppWindows.h"

// The QML modules of the windows are linked into this file.
Q_IMPORT_QML_PLUGIN(Korvanite_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Korvanite_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Korvanite_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Korvanite_AppPlugin)

namespace korvanite {

class WindowModulePlugin : public QObject, public AppWindowsFactory {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID KRV_WINDOW_MODULE_IID)
  Q_INTERFACES(korvanite::WindowModuleFactory)
};

}  // namespace korvanite

#include "WindowModulePlugin.moc"
