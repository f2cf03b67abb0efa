import QtQuick
import Korvanite.Design

// A drawn iPad of deviceWidth points whose screen shows the miniature desktop at desktopScale (the
// chosen size's previewScale). Its height follows the panel's aspect ratio; a new scale zooms the
// desktop on a spring, or at once under Reduce Motion.
Item {
    id: ipad

    property real desktopScale: 1
    property real aspectRatio: 4 / 3
    property real deviceWidth: 300

    readonly property real panelRatio: (isFinite(aspectRatio) && aspectRatio > 0) ? aspectRatio : 4 / 3
    readonly property real bezel: 0.032 * deviceWidth
    readonly property real screenWidth: deviceWidth - 2 * bezel
    readonly property real screenHeight: screenWidth / panelRatio
    readonly property real deviceHeight: screenHeight + 2 * bezel
    readonly property real cornerRadius: 0.055 * deviceWidth

    // The scale the screen shows right now; it trails desktopScale while the zoom runs.
    property real shownScale: desktopScale
    Behavior on shownScale {
        enabled: !Theme.reduceMotion
        NumberAnimation {
            duration: Theme.springDuration(0.45, 0.86)
            easing: Theme.spring(0.45, 0.86)
        }
    }

    implicitWidth: deviceWidth
    implicitHeight: deviceHeight + 18

    GroundShadow {
        width: 0.9 * ipad.deviceWidth
        x: (ipad.deviceWidth - width) / 2
        y: ipad.deviceHeight
    }

    Item {
        id: device
        objectName: "ipadDevice"
        width: ipad.deviceWidth
        height: ipad.deviceHeight

        SoftShadow {
            anchors.fill: parent
            anchors.margins: -reach
            cornerRadius: ipad.cornerRadius
            color: Qt.rgba(0, 0, 0, 0.22)
            blurRadius: 22
            offsetY: 16
        }
        SoftShadow {
            anchors.fill: parent
            anchors.margins: -reach
            cornerRadius: ipad.cornerRadius
            color: Qt.rgba(0, 0, 0, 0.18)
            blurRadius: 2
            offsetY: 1
        }
        GradientShape {
            anchors.fill: parent
            cornerRadius: ipad.cornerRadius
            colors: [Qt.rgba(44 / 255, 44 / 255, 46 / 255, 1), Qt.rgba(17 / 255, 17 / 255, 19 / 255, 1)]
        }
        GradientShape {
            anchors.fill: parent
            cornerRadius: ipad.cornerRadius
            lineWidth: 1.5
            colors: [Qt.rgba(228 / 255, 228 / 255, 232 / 255, 1), Qt.rgba(142 / 255, 142 / 255, 147 / 255, 1),
                     Qt.rgba(90 / 255, 90 / 255, 94 / 255, 1)]
        }
        DesktopScreen {
            objectName: "desktopScreen"
            x: ipad.bezel
            y: ipad.bezel
            width: ipad.screenWidth
            height: ipad.screenHeight
            cornerRadius: ipad.cornerRadius - ipad.bezel
            desktopScale: ipad.shownScale
            aspectRatio: ipad.panelRatio
            Accessible.ignored: true
        }
        GradientShape {
            anchors.fill: parent
            cornerRadius: ipad.cornerRadius
            colors: [Qt.rgba(1, 1, 1, 0.12), Qt.rgba(1, 1, 1, 0)]
            positions: [0, 0.42]
            start: Qt.point(0, 0)
            end: Qt.point(1, 1)
        }
    }
}
