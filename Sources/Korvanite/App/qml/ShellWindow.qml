import QtQuick
import QtQuick.Window
import Korvanite.Design
import Korvanite.Onboarding
import Korvanite.Settings

// One window of the application: the common surface around the page it shows ("settings" or "setup").
Window {
    id: window
    property string page: "settings"
    title: appModel.publicName
    // The setup assistant needs room for its list and its size preview.
    minimumWidth: page === "setup" ? 560 : 0
    minimumHeight: page === "setup" ? 640 : 0
    color: Theme.palette.background

    AppSurface {
        anchors.fill: parent

        // The assistant closes the window it runs in, never another one that is in front by then.
        Loader {
            anchors.fill: parent
            active: window.page === "setup"
            sourceComponent: SetupAssistant {
                model: appModel
                onFinished: window.close()
            }
        }

        SettingsContent {
            visible: window.page === "settings"
            anchors.fill: parent
        }
    }
}
