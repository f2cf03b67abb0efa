import QtQuick
import Korvanite.Design
import Korvanite.App

// A button that opens the application's real status menu below itself, for trying the menu and its
// switch row inside a window. The frame is fixed; the button sits at its top leading corner.
Item {
    id: preview
    // The status menu to open.
    property alias menu: launcher.menu

    implicitWidth: 340
    implicitHeight: 200

    // Opens the menu below the button.
    function openMenu() {
        launcher.openMenu(openButton.mapToGlobal(0, openButton.height + 4), Window.window)
    }

    MenuLauncher {
        id: launcher
    }

    TactileButton {
        id: openButton
        objectName: "openMenuButton"
        x: 20
        y: 20
        kind: TactileButton.Kind.Secondary
        text: qsTrId("preview.openMenu")
        onClicked: preview.openMenu()
    }
}
