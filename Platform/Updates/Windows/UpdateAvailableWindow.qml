import QtQuick
import QtQuick.Window
import Korvanite.Design

// "Update available": the new and the installed version, the release notes as plain text, and the
// three choices. Closing the window is the same as later.
Window {
    id: window
    objectName: "updateAvailableWindow"
    // Wide enough for the three buttons side by side in every language.
    readonly property real buttonsWidth: skipButton.implicitWidth + laterButton.implicitWidth
                                         + installButton.implicitWidth + 12 + 24
    width: Math.max(520, buttonsWidth + 48)
    height: 480
    minimumWidth: Math.max(420, buttonsWidth + 48)
    minimumHeight: 360
    title: qsTrId("update.window.title")
    color: Theme.palette.background

    AppBackground {
        anchors.fill: parent
    }

    Column {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        spacing: 16

        Text {
            objectName: "updateHeadline"
            width: parent.width
            text: qsTrId("update.window.available")
            font: Theme.font(TextStyle.Title3, Font.DemiBold)
            color: Theme.palette.text
            wrapMode: Text.Wrap
        }

        Card {
            width: parent.width
            FormRow {
                title: qsTrId("update.window.newVersion")
                BodyText {
                    objectName: "newVersion"
                    text: updatePrompt.newVersion
                    textFormat: Text.PlainText
                }
            }
            Hairline {
                width: parent.width
            }
            FormRow {
                title: qsTrId("update.window.currentVersion")
                BodyText {
                    text: updatePrompt.currentVersion
                    textFormat: Text.PlainText
                    color: Theme.palette.muted
                }
            }
        }

        Text {
            objectName: "releaseNotesHeading"
            text: qsTrId("update.window.releaseNotes")
            leftPadding: 6
            font: Theme.font(TextStyle.Callout, Font.DemiBold)
            color: Theme.palette.muted
        }
    }

    Rectangle {
        id: notesBox
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: buttons.top
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 8
        anchors.bottomMargin: 20
        radius: 12
        color: Theme.palette.well
        border.width: 1
        border.color: Theme.palette.hairline
        clip: true

        Flickable {
            anchors.fill: parent
            anchors.margins: 12
            contentHeight: notes.implicitHeight
            boundsBehavior: Flickable.StopAtBounds

            BodyText {
                id: notes
                objectName: "releaseNotes"
                width: parent.width
                // The feed's notes are shown as they are written, never interpreted as markup.
                textFormat: Text.PlainText
                text: updatePrompt.releaseNotes
            }
        }
    }

    Item {
        id: buttons
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        height: installButton.implicitHeight

        TactileButton {
            id: skipButton
            objectName: "skipButton"
            anchors.left: parent.left
            kind: TactileButton.Kind.Secondary
            text: qsTrId("update.window.skip")
            onClicked: updatePrompt.choose(2)
        }
        Row {
            anchors.right: parent.right
            spacing: 12

            TactileButton {
                id: laterButton
                objectName: "laterButton"
                kind: TactileButton.Kind.Secondary
                text: qsTrId("update.window.later")
                onClicked: updatePrompt.choose(1)
            }
            TactileButton {
                id: installButton
                objectName: "installButton"
                kind: TactileButton.Kind.Primary
                text: qsTrId("update.window.install")
                onClicked: updatePrompt.choose(0)
            }
        }
    }
}
