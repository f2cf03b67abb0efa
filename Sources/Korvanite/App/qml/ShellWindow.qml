import QtQuick
import QtQuick.Window
import Korvanite.Design

// One window of the application: the common surface around the page it shows ("settings" or
// "setup"). The settings and setup pages plug in here; until they do, the surface shows the product.
Window {
    id: window
    property string page: "settings"
    title: appModel.publicName
    color: Theme.palette.background

    AppSurface {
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
}
