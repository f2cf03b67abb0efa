import QtQuick
import Korvanite.Design

// The monitor beside the iPad, bottoms aligned, both showing the same desktop: the attached display
// mirrors the iPad display.
Item {
    id: mirror

    property real desktopScale: 1
    property real aspectRatio: 4 / 3

    implicitWidth: monitor.width + 30 + ipad.width
    implicitHeight: Math.max(monitor.height, ipad.height)

    StudioDisplay {
        id: monitor
        width: 230
        height: implicitHeight
        y: mirror.height - height
        desktopScale: mirror.desktopScale
        aspectRatio: mirror.aspectRatio
    }
    IPadIllustration {
        id: ipad
        x: monitor.width + 30
        width: implicitWidth
        height: implicitHeight
        y: mirror.height - height
        deviceWidth: 160
        desktopScale: mirror.desktopScale
        aspectRatio: mirror.aspectRatio
    }
}
