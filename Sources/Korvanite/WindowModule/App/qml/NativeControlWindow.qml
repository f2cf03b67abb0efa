import QtQuick
import QtQuick.Window
import Korvanite.Design

// The window of the menu launcher, for working with the status menu where no status item can be
// clicked: asked for by itself, or opened because the desktop shows no status item, which it then says
// below its button. It keeps the size its content asks for, and is wide enough for its title in a title bar
// that Qt draws itself.
Window {
    id: window
    // The desktop shows no status item.
    property bool statusItemMissing: false
    // Asked for by the launch argument: it keeps the argument's fixed title. Opened for anyone else (the
    // desktop shows no status item, or its panel draws no menus), it is titled in the interface's language.
    property bool byLaunchArgument: false

    title: appModel.publicName + " · "
           + (byLaunchArgument ? "Displaysteuerung" : qsTrId("nativeControl.title"))
    // The frame's width for the whole title where the compositor draws no title bars (Weston, GNOME) and
    // Qt's own show it: there the title, in the application's font at 14 pixels, is centred over the whole
    // frame and cut where the minimise, maximise and close buttons begin, 77 pixels from its right edge.
    // Centred, it needs that much on either side; the frame's edges take 3 pixels from each side.
    readonly property int titleBarWidth: Math.ceil(titleMetrics.advanceWidth) + 2 * 77 - 2 * 3
    // The status menu's width as it opens over the line below the button.
    property real menuWidth: statusMenu ? statusMenu.sizeHint.width : 0
    color: Theme.palette.background
    width: surface.implicitWidth
    height: surface.implicitHeight
    minimumWidth: surface.implicitWidth
    maximumWidth: surface.implicitWidth
    minimumHeight: surface.implicitHeight
    maximumHeight: surface.implicitHeight

    TextMetrics {
        id: titleMetrics
        font.family: Qt.application.font.family
        font.weight: Qt.application.font.weight
        font.pixelSize: 14
        text: window.title
    }

    // The menu's entries change with the language and the display's state; its width is read again as it
    // opens, before it shows.
    Connections {
        target: statusMenu
        function onAboutToShow() {
            window.menuWidth = statusMenu.sizeHint.width;
        }
    }

    AppSurface {
        id: surface
        anchors.fill: parent

        MenuControlPreview {
            objectName: "menuControlPreview"
            menu: statusMenu
            implicitWidth: Math.max(340, window.titleBarWidth)
            implicitHeight: Math.max(200, noStatusIconsLine.visible ? noStatusIconsLine.y + noStatusIconsLine.height + 20 : 0)

            // Below the button, where the menu opens over it: no wider than the menu, which covers it whole.
            Text {
                id: noStatusIconsLine
                objectName: "noStatusIconsLine"
                visible: window.statusItemMissing
                x: 20
                y: 76
                width: window.menuWidth > 0 ? Math.min(parent.width - 40, window.menuWidth) : parent.width - 40
                wrapMode: Text.WordWrap
                font: Theme.font(TextStyle.Callout)
                color: Theme.palette.text
                text: qsTrId("nativeControl.noStatusIcons")
            }
        }
    }
}
