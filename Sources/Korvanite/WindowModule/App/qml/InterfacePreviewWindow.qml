import QtQuick
import QtQuick.Window
import Korvanite.Design

// The window of the interface preview: the pages of the application over a simulated display system.
Window {
    id: window
    title: appModel.publicName
    color: Theme.palette.background
    width: Math.max(760, surface.implicitWidth)
    height: Math.max(760, surface.implicitHeight)
    minimumWidth: 760
    minimumHeight: 760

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
