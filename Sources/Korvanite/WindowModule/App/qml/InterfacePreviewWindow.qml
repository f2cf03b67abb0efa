import QtQuick
import QtQuick.Window
import Korvanite.Design

// The window of the interface preview: the pages of the application over a simulated display system.
Window {
    id: window

    // The room the window's screen leaves it, given by the program; empty while it is not known. The
    // window asks for its content's size only up to it: a page taller than the screen (the general
    // settings) and the result of an export below it would otherwise push the footer off the screen.
    property size usableSize: Qt.size(0, 0)

    function bounded(wanted, usable) {
        return usable > 0 ? Math.min(wanted, usable) : wanted
    }

    title: appModel.publicName
    color: Theme.palette.background
    width: bounded(Math.max(760, surface.implicitWidth), usableSize.width)
    height: bounded(Math.max(760, surface.implicitHeight), usableSize.height)
    minimumWidth: bounded(760, usableSize.width)
    minimumHeight: bounded(760, usableSize.height)

    AppSurface {
        id: surface
        anchors.fill: parent

        // Laid out to the window, so that a page that sizes the window (the settings) fits into it.
        PreviewWindow {
            objectName: "previewWindow"
            anchors.fill: parent
            menu: statusMenu
        }
    }
}
