import QtQuick
import Korvanite.Design

// The dot beside the display switch: the state's colour with a top highlight and, except when off, a
// soft glow that overflows the dot without enlarging it. The text beside it carries the meaning.
Item {
    id: dot

    enum Tint { On, Busy, Problem, Off }

    property int tint: StatusDot.Tint.Off
    property real size: 9

    readonly property color tintColor: {
        switch (tint) {
        case StatusDot.Tint.On:
            return Qt.rgba(46 / 255, 158 / 255, 91 / 255, 1)
        case StatusDot.Tint.Busy:
            return Qt.rgba(217 / 255, 146 / 255, 30 / 255, 1)
        case StatusDot.Tint.Problem:
            return Qt.rgba(200 / 255, 71 / 255, 59 / 255, 1)
        default:
            return Qt.rgba(165 / 255, 158 / 255, 148 / 255, 1)
        }
    }
    readonly property real glowOpacity: tint === StatusDot.Tint.Off ? 0 : 0.22

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Rectangle {
        objectName: "statusGlow"
        anchors.centerIn: parent
        width: dot.size * 2.1
        height: width
        radius: width / 2
        visible: dot.glowOpacity > 0
        color: Qt.rgba(dot.tintColor.r, dot.tintColor.g, dot.tintColor.b, dot.glowOpacity)
    }
    Rectangle {
        anchors.fill: parent
        radius: dot.size / 2
        color: dot.tintColor
    }
    Rectangle {
        anchors.fill: parent
        radius: dot.size / 2
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.5) }
            GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0) }
        }
    }
}
