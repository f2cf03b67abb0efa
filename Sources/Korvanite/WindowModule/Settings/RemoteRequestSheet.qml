import QtQuick
import QtQuick.Window
import Korvanite.Design
import Korvanite.Settings

// The sheet in which the user asks for support of a further remote-desktop application: the name,
// then copying the prepared message or opening the prepared mail or the support page. It sends
// nothing itself. Escape and the close button close it; what was typed goes with it. While it is open
// its host window takes no input.
Window {
    id: sheet
    objectName: "remoteRequestSheet"

    property QtObject support
    // The window the sheet belongs to: it blocks that window while it is open and sits centred over it.
    property QtObject host: null
    property string name: ""
    // The message is on the clipboard: copied since the name last changed, and nothing else (a part of the
    // mail below, another program's copy) taken the clipboard since.
    readonly property bool copied: messageCopy.text !== ""
    signal dismissed()

    // The request follows the interface language, the version and the build.
    readonly property bool hasRequest: support !== null && (support.locale, support.version, support.build,
                                                            support.hasRequest(name))
    readonly property string linkTitleKey: support !== null ? (support.locale, support.version, support.build,
                                                               support.linkTitleKey(name)) : ""
    readonly property string linkTitle: linkTitleKey !== "" ? qsTrId(linkTitleKey) : ""

    function copyRequest() {
        if (hasRequest)
            messageCopy.copy(support.requestText(name))
    }

    // A mail that could not be opened was written for the earlier name: its message is no longer the one
    // the copy button gives.
    onNameChanged: {
        messageCopy.forget()
        linkOpener.forget()
    }
    onClosing: dismissed()

    flags: Qt.Dialog
    modality: Qt.WindowModal
    transientParent: host
    x: host ? host.x + Math.round((host.width - width) / 2) : 0
    y: host ? host.y + Math.round((host.height - height) / 2) : 0
    title: qsTrId("remote.request.title")
    width: 500
    height: content.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Theme.palette.background

    Shortcut {
        sequence: "Escape"
        context: Qt.WindowShortcut
        onActivated: sheet.close()
    }

    AppBackground {
        anchors.fill: parent
    }
    // Its edge, so that it stands apart from the window beneath, which has the same background.
    Rectangle {
        objectName: "sheetEdge"
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: Theme.palette.isDark ? Qt.rgba(1, 1, 1, 0.2) : Qt.rgba(0, 0, 0, 0.2)
    }

    Column {
        id: content
        width: sheet.width
        padding: 24
        spacing: 16

        Text {
            objectName: "sheetTitle"
            width: parent.width - 48
            text: qsTrId("remote.request.title")
            font: Theme.font(TextStyle.Headline, Font.DemiBold)
            color: Theme.palette.text
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
        }
        RequestNameField {
            id: field
            objectName: "nameField"
            width: parent.width - 48
            placeholder: qsTrId("remote.request.name")
            text: sheet.name
            onTextChanged: sheet.name = text
            Component.onCompleted: focusInput()
        }
        FinePrint {
            width: parent.width - 48
            text: qsTrId("remote.request.notice")
        }
        Item {
            width: parent.width - 48
            height: Math.max(actions.height, closeButton.height)

            Row {
                id: actions
                spacing: 10

                TactileButton {
                    objectName: "copyButton"
                    kind: TactileButton.Kind.Secondary
                    text: qsTrId(sheet.copied ? "remote.request.copied" : "remote.request.copy")
                    labels: [qsTrId("remote.request.copy"), qsTrId("remote.request.copied")]
                    enabled: sheet.hasRequest
                    onClicked: sheet.copyRequest()
                }
                TactileButton {
                    objectName: "linkButton"
                    visible: sheet.linkTitle.length > 0
                    kind: TactileButton.Kind.Primary
                    text: sheet.linkTitle
                    Accessible.role: Accessible.Link
                    onClicked: linkOpener.open(sheet.support.linkAddress(sheet.name))
                }
            }
            TactileButton {
                id: closeButton
                objectName: "closeButton"
                anchors.right: parent.right
                kind: TactileButton.Kind.Secondary
                text: qsTrId("action.close")
                onClicked: sheet.close()
            }
        }
        ClipboardCopy {
            id: messageCopy
        }
        LinkOpener {
            id: linkOpener
            model: appModel
        }
        // The message is copied with the sheet's own button above, where it was before the mail failed.
        LinkFailureNotice {
            objectName: "requestLinkFailed"
            width: parent.width - 48
            opener: linkOpener
            copiesMessage: false
        }
    }
}
