import QtQuick
import Korvanite.Design

// A drawn desktop monitor, 230 points wide, showing the miniature desktop at the panel's aspect ratio
// on a neck and foot.
Item {
    id: studio

    property real desktopScale: 1
    property real aspectRatio: 4 / 3

    readonly property real panelRatio: (isFinite(aspectRatio) && aspectRatio > 0) ? aspectRatio : 4 / 3

    implicitWidth: 230
    implicitHeight: stand.height + 18

    GroundShadow {
        width: 150
        x: (studio.width - width) / 2
        y: stand.height - height + 10
    }

    Column {
        id: stand
        width: studio.width

        Item {
            z: 1
            width: 230
            height: 218 / studio.panelRatio + 12

            SoftShadow {
                anchors.fill: parent
                anchors.margins: -reach
                cornerRadius: 8
                color: Qt.rgba(0, 0, 0, 0.22)
                blurRadius: 16
                offsetY: 10
            }
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: Qt.rgba(17 / 255, 17 / 255, 19 / 255, 1)
            }
            GradientShape {
                anchors.fill: parent
                cornerRadius: 8
                lineWidth: 1.5
                colors: [Qt.rgba(228 / 255, 228 / 255, 232 / 255, 1), Qt.rgba(142 / 255, 142 / 255, 147 / 255, 1)]
            }
            DesktopScreen {
                objectName: "monitorScreen"
                x: 6
                y: 6
                width: 218
                height: 218 / studio.panelRatio
                cornerRadius: 2
                desktopScale: studio.desktopScale
                aspectRatio: studio.panelRatio
                Accessible.ignored: true
            }
        }
        GradientShape {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 54
            height: 34
            colors: [Qt.rgba(183 / 255, 184 / 255, 188 / 255, 1), Qt.rgba(221 / 255, 222 / 255, 225 / 255, 1)]
        }
        GradientShape {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 92
            height: 5
            cornerRadius: 2
            colors: [Qt.rgba(237 / 255, 237 / 255, 239 / 255, 1), Qt.rgba(181 / 255, 182 / 255, 186 / 255, 1)]
        }
    }
}
