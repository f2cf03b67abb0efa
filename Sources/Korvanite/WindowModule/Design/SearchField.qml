import QtQuick
import Korvanite.Design

// The search field of the model picker: a recessed well with a magnifying glass, a one-line text
// input whose prompt is also its accessible name, and a clear button while there is text. The caller
// owns the text: bind text and follow textChanged.
Item {
    id: field

    property string prompt: ""
    property string clearLabel: ""
    property string text: ""

    // Empties the field; the focus of the clear button, which goes away with the text, goes to the input.
    function clear() {
        if (clearButton.activeFocus)
            input.forceActiveFocus(Qt.TabFocusReason)
        text = ""
    }

    implicitWidth: 240
    implicitHeight: 32

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Theme.palette.well
    }
    Rectangle {
        anchors.fill: parent
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: Theme.palette.hairline
    }

    SymbolImage {
        id: glass
        x: 11
        anchors.verticalCenter: parent.verticalCenter
        width: 13
        height: 13
        name: "magnifyingglass"
        color: Theme.palette.muted
        Accessible.ignored: true
    }
    TextInput {
        id: input
        objectName: "searchInput"
        anchors.left: glass.right
        anchors.leftMargin: 7
        anchors.right: clearButton.visible ? clearButton.left : parent.right
        anchors.rightMargin: clearButton.visible ? 7 : 11
        anchors.verticalCenter: parent.verticalCenter
        text: field.text
        onTextEdited: field.text = text
        clip: true
        font: Theme.font(TextStyle.Body)
        color: Theme.palette.text
        selectionColor: Theme.palette.accent
        activeFocusOnTab: true
        Accessible.role: Accessible.EditableText
        Accessible.name: field.prompt

        Text {
            anchors.fill: parent
            verticalAlignment: Text.AlignVCenter
            visible: input.text.length === 0
            text: field.prompt
            font: input.font
            color: Theme.palette.muted
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }
    SymbolImage {
        id: clearButton
        objectName: "searchClear"
        anchors.right: parent.right
        anchors.rightMargin: 11
        anchors.verticalCenter: parent.verticalCenter
        width: 13
        height: 13
        visible: field.text.length > 0
        name: "xmark.circle.fill"
        color: Theme.palette.muted
        Accessible.role: Accessible.Button
        Accessible.name: field.clearLabel
        Accessible.onPressAction: field.clear()
        activeFocusOnTab: true
        Keys.onPressed: event => {
            event.accepted = KeyboardFocus.activates(event.key, event.modifiers, event.isAutoRepeat)
            if (event.accepted)
                field.clear()
        }

        FocusRing {
            outset: 4
        }
        MouseArea {
            anchors.fill: parent
            anchors.margins: -4
            onClicked: field.text = ""
        }
    }
    FocusRing {
        focused: input.activeFocus
        radius: 13
    }
}
