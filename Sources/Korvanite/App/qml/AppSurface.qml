import QtQuick
import Korvanite.Design

// What every window of the application shows around its own content: the background, the content, and
// below it across the full width the hint to copy the application to a writable place when it runs
// from a read-only one. Ctrl+, opens the settings from any window.
Item {
    id: surface
    default property alias content: contentArea.data

    AppBackground {
        anchors.fill: parent
    }

    Column {
        anchors.fill: parent
        spacing: 0

        Item {
            id: contentArea
            width: parent.width
            height: parent.height - (installHint.visible ? installHint.height : 0)
        }

        Rectangle {
            id: installHint
            objectName: "installHint"
            visible: appModel.needsInstallHint
            width: parent.width
            height: hintText.implicitHeight + 24
            color: Qt.rgba(217 / 255, 146 / 255, 30 / 255, 0.12)

            Hairline {
                anchors.top: parent.top
            }
            Text {
                id: hintText
                anchors.fill: parent
                anchors.margins: 12
                wrapMode: Text.WordWrap
                color: Theme.palette.text
                text: appModel.text("help.copyToApplications")
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.WindowShortcut
        onActivated: appModel.openSettingsWindow()
    }
}
