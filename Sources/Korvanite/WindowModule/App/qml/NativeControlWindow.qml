import QtQuick
import QtQuick.Window
import Korvanite.Design

// The window of the menu launcher, for working with the status menu where no status item can be
// clicked: asked for by itself, or opened because the desktop shows no status item, which it then says
// below its button. It keeps the size its content asks for.
Window {
    id: window
    // The desktop shows no status item.
    property bool statusItemMissing: false
    // Asked for by the launch argument: it keeps the argument's fixed title. Opened for anyone else (the
    // desktop shows no status item, or its panel draws no menus), it is titled in the interface's language.
    property bool byLaunchArgument: false

    title: appModel.publicName + " · "
           + (byLaunchArgument ? "Displaysteuerung" : qsTrId("nativeControl.title"))
    color: Theme.palette.background
    width: surface.implicitWidth
    height: surface.implicitHeight
    minimumWidth: surface.implicitWidth
    maximumWidth: surface.implicitWidth
    minimumHeight: surface.implicitHeight
    maximumHeight: surface.implicitHeight

    AppSurface {
        id: surface
        anchors.fill: parent

        MenuControlPreview {
            objectName: "menuControlPreview"
            menu: statusMenu

            // Below the button, where the menu opens over it.
            Text {
                objectName: "noStatusIconsLine"
                visible: window.statusItemMissing
                x: 20
                y: 76
                width: parent.width - 40
                wrapMode: Text.WordWrap
                font: Theme.font(TextStyle.Callout)
                color: Theme.palette.text
                text: qsTrId("nativeControl.noStatusIcons")
            }
        }
    }
}
