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
    // The setup assistant needs room for its list and its size preview.
    minimumWidth: page === "setup" ? 560 : 0
    minimumHeight: page === "setup" ? 640 : 0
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

        SettingsContent {
            id: settingsContent
            visible: window.page === "settings"
            anchors.fill: parent
        }
    }

    // The settings window takes the height of the page it shows. A page that keeps controls outside
    // its scrolling area reports their height as its controlsHeight; its implicit height counts both.
    SettingsWindowSizer {
        readonly property Item shown: window.page === "settings" ? surface.shownContent : null
        readonly property real controls: shown && shown.controlsHeight !== undefined ? shown.controlsHeight : 0
        contentHeight: shown ? shown.implicitHeight - controls : 0
        viewportHeight: shown ? surface.contentAreaHeight - controls : 0
        controlsHeight: controls
        reportsControls: shown !== null && shown.controlsHeight !== undefined
        section: appModel.settingsSection
        // Read again when the interface language changes.
        paneTitle: {
            appModel.locale;
            return appModel.text({"ipad": "settings.ipad", "general": "settings.general",
                                  "help": "settings.helpAbout"}[appModel.settingsSection]);
        }
    }
}
