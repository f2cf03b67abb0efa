import QtQuick
import Korvanite.Design

// A row that opens an outside address: its title, and an arrow at the trailing edge. The whole row
// takes the click, and Space or Return while it has the focus; assistive technologies hear
// accessibleName and the address as hint.
Item {
    id: link

    property string title: ""
    property string address: ""
    property string accessibleName: ""
    signal activated()

    width: parent ? parent.width : implicitWidth
    implicitWidth: label.implicitWidth + 24
    implicitHeight: Math.max(label.implicitHeight, 16)

    Accessible.role: Accessible.Link
    Accessible.name: accessibleName
    Accessible.description: address
    Accessible.onPressAction: activated()

    activeFocusOnTab: true
    Keys.onPressed: event => {
        event.accepted = KeyboardFocus.activates(event.key, event.modifiers, event.isAutoRepeat)
        if (event.accepted)
            link.activated()
    }

    BodyText {
        id: label
        anchors.verticalCenter: parent.verticalCenter
        text: link.title
        color: hit.containsMouse ? Theme.palette.accent : Theme.palette.text
    }
    SymbolImage {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        name: "arrow.up.right"
        color: Theme.palette.muted
        Accessible.ignored: true
    }
    FocusRing {
        radius: 5
    }
    MouseArea {
        id: hit
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
}
