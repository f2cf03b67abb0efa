import QtQuick
import QtQuick.Window
import Korvanite.Design
import Korvanite.App

// One window of the application: the common surface around the page it shows ("settings" or
// "setup"). The settings and setup pages plug in here; until they do, the surface shows the product.
Window {
    id: window
    property string page: "settings"
    title: appModel.publicName
    color: Theme.palette.background

    AppSurface {
        id: surface
        anchors.fill: parent

        Column {
            anchors.centerIn: parent
            spacing: 8

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: Theme.palette.text
                text: appModel.publicName
            }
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
