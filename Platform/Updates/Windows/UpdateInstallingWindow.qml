import QtQuick
import QtQuick.Window
import Korvanite.Design

// "Installing": shown while the update is downloaded, checked and put in place. It offers no choice:
// the engine finishes or refuses the update by itself and closes it.
Window {
    id: window
    objectName: "updateInstallingWindow"
    width: 420
    height: 200
    minimumWidth: 360
    minimumHeight: 180
    title: qsTrId("update.window.title")
    color: Theme.palette.background

    AppBackground {
        anchors.fill: parent
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 24
        spacing: 12

        Row {
            spacing: 10
            StatusDot {
                tint: StatusDot.Tint.Busy
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "installingHeadline"
                text: qsTrId("update.window.installing")
                font: Theme.font(TextStyle.Headline)
                color: Theme.palette.text
            }
        }
        BodyText {
            objectName: "installingVersion"
            width: parent.width
            textFormat: Text.PlainText
            text: qsTrId("update.window.newVersion") + ": " + updatePrompt.newVersion
        }
        FinePrint {
            objectName: "installingDetail"
            width: parent.width
            text: qsTrId("update.window.installingDetail")
        }
    }
}
