import QtQuick
import Korvanite.Design
import Korvanite.Settings

// The card of the general settings that tells which remote-desktop applications switch the iPad
// display on by themselves, which only in trial, and which not at all, and that lets the user ask for
// one more through the request sheet.
Card {
    id: card

    property QtObject model: appModel
    // The request sheet is shown; it starts with requestedName typed.
    property bool requestPresented: false
    property string requestedName: ""
    readonly property alias support: supportState

    function presentRequest(name) {
        requestedName = name
        requestPresented = true
    }

    title: qsTrId("remote.support.title")
    contentSpacing: 10

    RemoteSupportState {
        id: supportState
        model: card.model
    }

    FinePrint {
        text: qsTrId("remote.support.notice")
    }

    DisclosureSection {
        objectName: "supportedGroup"
        title: qsTrId("remote.support.disclosure")

        Repeater {
            model: supportState.supportedRows

            // A new language changes the texts of the rows where they stand.
            Item {
                id: supportedRow
                required property var model
                objectName: "supported_" + model.id
                width: parent.width
                height: Math.max(appName.implicitHeight, supportText.implicitHeight)

                BodyText {
                    id: appName
                    anchors.verticalCenter: parent.verticalCenter
                    text: supportedRow.model.name
                }
                Text {
                    id: supportText
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: supportedRow.model.support
                    font: Theme.font(TextStyle.Body)
                    color: Theme.palette.muted
                }
            }
        }
        FinePrint {
            text: qsTrId("remote.support.screenSharingNotice")
        }
        FinePrint {
            text: qsTrId("remote.support.betaNotice")
        }
    }

    DisclosureSection {
        objectName: "unavailableGroup"
        title: qsTrId("remote.support.unavailableTitle")

        Repeater {
            model: supportState.unavailableRows

            // Likewise: a request button that has the keyboard focus keeps it through a new language.
            Item {
                id: unavailableRow
                required property var model
                objectName: "unavailable_" + model.id
                width: parent.width
                height: Math.max(unavailableName.implicitHeight, rowButton.height)

                BodyText {
                    id: unavailableName
                    anchors.left: parent.left
                    anchors.right: rowButton.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: unavailableRow.model.name
                }
                TactileButton {
                    id: rowButton
                    objectName: "requestRow_" + unavailableRow.model.id
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    kind: TactileButton.Kind.Secondary
                    text: qsTrId("remote.support.requestRow")
                    Accessible.name: unavailableRow.model.requestName
                    onClicked: card.presentRequest(unavailableRow.model.name)
                }
            }
        }
    }

    Item {
        width: parent.width
        height: requestButton.height

        TactileButton {
            id: requestButton
            objectName: "requestButton"
            anchors.right: parent.right
            kind: TactileButton.Kind.Secondary
            text: qsTrId("remote.support.request")
            onClicked: card.presentRequest("")
        }
    }

    Loader {
        id: sheetLoader
        objectName: "sheetLoader"
        // Takes no place in the card; the sheet is a window of its own, modal to the window that shows
        // the card (the settings window or the interface preview) and centred over it.
        visible: false
        active: card.requestPresented
        sourceComponent: RemoteRequestSheet {
            support: supportState
            host: card.Window.window
            visible: true
            // Closed by itself: dropped on a later turn, once its own closing has ended.
            onDismissed: Qt.callLater(() => card.requestPresented = false)
        }
        // The name is read once, when the sheet is built.
        onLoaded: item.name = card.requestedName
    }
}
