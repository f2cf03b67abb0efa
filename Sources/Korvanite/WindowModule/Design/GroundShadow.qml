import QtQuick
import Korvanite.Design

// The soft shadow a device casts on the ground: a blurred dark ellipse, 14 points high.
Item {
    implicitHeight: 14

    SoftShadow {
        anchors.fill: parent
        anchors.margins: -reach
        ellipse: true
        color: Qt.rgba(0, 0, 0, 0.22)
        blurRadius: 9
    }
}
