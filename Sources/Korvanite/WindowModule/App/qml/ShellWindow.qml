import QtQuick
import QtQuick.Window
import Korvanite.Design
import Korvanite.App
import Korvanite.Onboarding
import Korvanite.Settings

// One window of the application: the common surface around the page it shows ("settings" or "setup").
Window {
    id: window
    property string page: "settings"
    title: appModel.publicName
    // The setup assistant needs room for its list and its size preview; the settings content says what
    // it needs.
    minimumWidth: settingsContent.item ? settingsContent.item.minimumSize.width : 560
    minimumHeight: settingsContent.item ? settingsContent.item.minimumSize.height : 640
    color: Theme.palette.background

    AppSurface {
        id: surface
        anchors.fill: parent

        // The assistant closes the window it runs in, never another one that is in front by then.
        Loader {
            anchors.fill: parent
            visible: active
            active: window.page === "setup"
            sourceComponent: SetupAssistant {
                model: appModel
                onFinished: window.close()
            }
        }

        // Only in the settings window: the content sizes and titles the window that holds it.
        Loader {
            id: settingsContent
            objectName: "settingsContent"
            anchors.fill: parent
            visible: active
            active: window.page === "settings"
            sourceComponent: SettingsContent {}
        }
    }
}
