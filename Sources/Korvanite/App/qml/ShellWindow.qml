import QtQuick
import QtQuick.Window
import Korvanite.Design
import Korvanite.Settings

// One window of the application: the common surface around the page it shows ("settings" or
// "setup"). The settings content plugs in here; until the setup page does, that window shows the product.
Window {
    id: window
    property string page: "settings"
    title: appModel.publicName
    color: Theme.palette.background

    AppSurface {
        anchors.fill: parent

        SettingsContent {
            visible: window.page === "settings"
            anchors.fill: parent
        }

        Column {
            visible: window.page !== "settings"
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
}
