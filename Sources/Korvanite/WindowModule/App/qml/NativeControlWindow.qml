import QtQuick
import QtQuick.Window
import Korvanite.Design

// The window of the menu launcher, for working with the status menu where no status item can be
// clicked. It keeps the size its content asks for.
Window {
    id: window
    title: appModel.publicName + " · Displaysteuerung"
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
        }
    }
}
