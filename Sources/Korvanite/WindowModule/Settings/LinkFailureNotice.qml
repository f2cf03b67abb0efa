import QtQuick
import Korvanite.Design
import Korvanite.Settings

// Said where a link was clicked when the desktop could not open its address: what happened, the
// address itself (selectable) and a button that copies it. A mail that no mail program took shows its
// recipient, subject and message instead, readable and each with a button that copies it (the message
// with the host's own where it has one), so that the mail can be written by hand.
Column {
    id: notice

    required property LinkOpener opener
    readonly property bool mail: opener.failedMail
    // False where the notice's host has a button of its own that copies the mail's message (the request
    // sheet's): the message then shows without a second button that copies the same text.
    property bool copiesMessage: true

    // One part of the mail: its name above the text, the copy button beside the name.
    component MailPart: Column {
        id: part

        required property string name
        required property string label
        required property string value
        required property string copyTitle
        property bool copyable: true
        readonly property bool copied: notice.opener.copiedPart === name

        visible: notice.mail && value !== ""
        width: notice.width
        height: visible ? implicitHeight : 0
        spacing: 4

        Item {
            width: parent.width
            // As tall with the button as without, so that the parts keep one rhythm.
            height: Math.max(partLabel.implicitHeight, partCopy.implicitHeight)

            Text {
                id: partLabel
                objectName: "mailLabel_" + part.name
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - (partCopy.visible ? partCopy.width + 12 : 0)
                text: part.label
                font: Theme.font(TextStyle.Callout, Font.DemiBold)
                color: Theme.palette.muted
                elide: Text.ElideRight
            }
            TactileButton {
                id: partCopy
                objectName: "copyMail_" + part.name
                anchors.right: parent.right
                visible: part.copyable
                kind: TactileButton.Kind.Secondary
                text: part.copied ? qsTrId("link.mail.copied") : part.copyTitle
                labels: [part.copyTitle, qsTrId("link.mail.copied")]
                Accessible.description: part.label
                onClicked: notice.opener.copyPart(part.name)
            }
        }
        TextEdit {
            objectName: "mail_" + part.name
            width: parent.width
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            text: part.value
            font: Theme.font(TextStyle.Callout)
            color: Theme.palette.text
            selectionColor: Theme.palette.accent
        }
    }

    visible: opener.failedAddress !== ""
    width: parent ? parent.width : implicitWidth
    // Takes no room while hidden, also where it is anchored rather than stacked.
    height: visible ? implicitHeight : 0
    spacing: 6

    FinePrint {
        objectName: "linkFailedText"
        text: qsTrId(notice.mail ? "link.mail.openFailed" : "link.openFailed")
    }
    TextEdit {
        objectName: "linkFailedAddress"
        visible: !notice.mail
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
        visible: !notice.mail
        kind: TactileButton.Kind.Secondary
        text: qsTrId(notice.opener.copied ? "link.copied" : "link.copyAddress")
        labels: [qsTrId("link.copyAddress"), qsTrId("link.copied")]
        onClicked: notice.opener.copyAddress()
    }
    MailPart {
        name: "recipient"
        label: qsTrId("link.mail.recipient")
        value: notice.opener.mailRecipient
        copyTitle: qsTrId("link.copyAddress")
    }
    MailPart {
        name: "subject"
        label: qsTrId("link.mail.subject")
        value: notice.opener.mailSubject
        copyTitle: qsTrId("link.mail.copySubject")
    }
    MailPart {
        name: "message"
        label: qsTrId("link.mail.message")
        value: notice.opener.mailMessage
        copyTitle: qsTrId("link.mail.copyMessage")
        copyable: notice.copiesMessage
    }
}
