import QtQuick
import Korvanite.Design
import Korvanite.Settings

// Said where a link was clicked when the desktop could not open its address: what happened, the
// address itself (selectable) and a button that copies it.
Column {
    id: notice

    required property LinkOpener opener

    visible: opener.failedAddress !== ""
    width: parent ? parent.width : implicitWidth
    // Takes no room while hidden, also where it is anchored rather than stacked.
    height: visible ? implicitHeight : 0
    spacing: 6

    FinePrint {
        objectName: "linkFailedText"
        text: qsTrId("link.openFailed")
    }
    TextEdit {
        objectName: "linkFailedAddress"
        width: parent.width
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAnywhere
        text: notice.opener.failedAddress
        font: Theme.font(TextStyle.Callout)
        color: Theme.palette.text
        selectionColor: Theme.palette.accent
    }
    TactileButton {
        objectName: "copyLinkAddress"
        kind: TactileButton.Kind.Secondary
        text: qsTrId(notice.opener.copied ? "link.copied" : "link.copyAddress")
        labels: [qsTrId("link.copyAddress"), qsTrId("link.copied")]
        onClicked: notice.opener.copyAddress()
    }
}
