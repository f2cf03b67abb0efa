import QtQuick
import Korvanite.Design

// A labelled on/off switch for the usage-data choice: a small track in the off-switch colour that fills with
// the accent when on, its knob at the trailing end. Click, Space or Return toggles it; toggled() carries the new
// value, the caller owns checked.
Item {
    id: toggle

    property string text: ""
    property bool checked: false
    signal toggled(bool value)

    implicitWidth: track.width + 8 + label.implicitWidth
    implicitHeight: Math.max(track.height, label.implicitHeight)
    activeFocusOnTab: true

    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onToggleAction: toggle.toggled(!toggle.checked)
    Accessible.onPressAction: toggle.toggled(!toggle.checked)
    Keys.onPressed: event => {
        event.accepted = KeyboardFocus.activates(event.key, event.modifiers, event.isAutoRepeat)
        if (event.accepted)
            toggle.toggled(!toggle.checked)
    }

    Rectangle {
        id: track
        objectName: "toggleTrack"
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 18
        radius: 9
        color: toggle.checked ? Theme.palette.accent : Theme.palette.switchOff
        border.width: 1
        border.color: toggle.checked ? Theme.palette.hairline : Theme.palette.switchOff

        Rectangle {
            x: toggle.checked ? track.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            radius: 7
            color: "white"
        }
        FocusRing {
            focused: toggle.activeFocus
        }
    }
    BodyText {
        id: label
        anchors.left: track.right
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: toggle.text
    }
    MouseArea {
        anchors.fill: parent
        onClicked: toggle.toggled(!toggle.checked)
    }
}
