import QtQuick
import Korvanite.Design

// The small on/off switch of the display controls. It shows checked and never changes it itself: a
// click, Space or Return asks through toggled(), and the caller's state decides what it shows next.
Item {
    id: control

    property bool checked: false
    property string accessibleName: ""
    signal toggled(bool wanted)

    implicitWidth: 34
    implicitHeight: 20
    opacity: enabled ? 1 : 0.45
    activeFocusOnTab: enabled

    Accessible.role: Accessible.CheckBox
    Accessible.name: accessibleName
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onToggleAction: if (control.enabled) control.toggled(!control.checked)
    Accessible.onPressAction: if (control.enabled) control.toggled(!control.checked)

    Keys.onPressed: event => {
        event.accepted = KeyboardFocus.activates(event.key, event.modifiers, event.isAutoRepeat)
        if (event.accepted)
            control.toggled(!control.checked)
    }

    Rectangle {
        objectName: "switchTrack"
        anchors.fill: parent
        radius: height / 2
        color: control.checked ? Theme.palette.accent : Theme.palette.switchOff
        border.width: 1
        border.color: control.checked ? Qt.darker(Theme.palette.accent, 1.15) : Theme.palette.switchOff

        Behavior on color {
            enabled: !Theme.reduceMotion
            ColorAnimation { duration: 120 }
        }
    }
    Rectangle {
        objectName: "switchKnob"
        width: control.height - 4
        height: width
        radius: width / 2
        y: 2
        x: control.checked ? control.width - width - 2 : 2
        color: "white"
        border.width: 1
        border.color: control.checked ? Qt.rgba(0, 0, 0, 0.12) : Theme.palette.switchOff

        Behavior on x {
            enabled: !Theme.reduceMotion
            NumberAnimation {
                duration: Theme.springDuration(0.25, 0.8)
                easing: Theme.spring(0.25, 0.8)
            }
        }
    }
    FocusRing {}
    MouseArea {
        anchors.fill: parent
        enabled: control.enabled
        onClicked: control.toggled(!control.checked)
    }
}
