import QtQuick
import Korvanite.Design

// The small switch of a form row. It shows checked and reports a flip through toggled; the owner
// decides, and the switch shows whatever the owner holds afterwards.
Item {
    id: control

    property bool checked: false
    property string accessibleName: ""
    signal toggled(bool checked)

    implicitWidth: 32
    implicitHeight: 18
    opacity: enabled ? 1 : 0.45
    activeFocusOnTab: enabled

    Accessible.role: Accessible.CheckBox
    Accessible.name: accessibleName
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: flip()
    Accessible.onToggleAction: flip()

    function flip() {
        if (enabled)
            toggled(!checked)
    }

    Keys.onPressed: event => {
        event.accepted = KeyboardFocus.activates(event.key, event.modifiers, event.isAutoRepeat)
        if (event.accepted)
            flip()
    }

    Rectangle {
        objectName: "switchTrack"
        anchors.fill: parent
        radius: height / 2
        color: control.checked ? Theme.palette.filledAccent : Theme.palette.switchOff
        border.width: 1
        border.color: control.checked ? Theme.palette.hairline : Theme.palette.switchOff
    }
    Rectangle {
        objectName: "switchThumb"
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
            NumberAnimation { duration: 120 }
        }
    }
    FocusRing {}
    MouseArea {
        anchors.fill: parent
        enabled: control.enabled
        onClicked: control.flip()
    }
}
