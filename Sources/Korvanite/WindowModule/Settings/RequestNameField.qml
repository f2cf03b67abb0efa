import QtQuick
import Korvanite.Design

// The one-line field in which the user types an application's name: a recessed rounded box with the
// placeholder, which is also its accessible name. The caller owns the text: bind text and follow
// textChanged.
Item {
    id: field

    property string placeholder: ""
    property string text: ""

    implicitWidth: 240
    implicitHeight: 28

    function focusInput() { input.forceActiveFocus() }

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: Theme.palette.well
        border.width: 1
        border.color: input.activeFocus ? Theme.palette.accent : Theme.palette.hairline
    }
    TextInput {
        id: input
        objectName: "nameInput"
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        verticalAlignment: TextInput.AlignVCenter
        text: field.text
        onTextEdited: field.text = text
        clip: true
        font: Theme.font(TextStyle.Body)
        color: Theme.palette.text
        selectionColor: Theme.palette.accent
        selectByMouse: true
        activeFocusOnTab: true
        Accessible.role: Accessible.EditableText
        Accessible.name: field.placeholder

        Text {
            anchors.fill: parent
            verticalAlignment: Text.AlignVCenter
            visible: input.text.length === 0
            text: field.placeholder
            font: input.font
            color: Theme.palette.muted
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }
}
