import QtQuick
import Korvanite.Design
import Korvanite.App

// What every window of the application shows around its own content: the background, the content, and
// below it across the full width the hint to copy the application to a writable place when it runs
// from a read-only one. The window's colours follow the application's appearance setting. Ctrl+, opens
// the settings from any window, and the Close shortcut (Ctrl+W) closes the window.
Item {
    id: surface
    default property alias content: contentArea.data
    // The content item shown (the first visible one), whose natural size the window may take.
    readonly property Item shownContent: {
        for (let i = 0; i < contentArea.children.length; ++i) {
            if (contentArea.children[i].visible) {
                return contentArea.children[i];
            }
        }
        return null;
    }
    // The interface language's locale, for values the content formats.
    readonly property var locale: Qt.locale(appModel.locale)

    implicitWidth: shownContent ? shownContent.implicitWidth : 0
    implicitHeight: (shownContent ? shownContent.implicitHeight : 0) + (installHint.visible ? installHint.height : 0)

    AppBackground {
        anchors.fill: parent
    }

    WindowAppearance {
        objectName: "windowAppearance"
        anchors.centerIn: parent
        width: 0
        height: 0
        colorScheme: appModel.colorScheme
    }

    Column {
        anchors.fill: parent
        spacing: 0

        Item {
            id: contentArea
            objectName: "contentArea"
            width: parent.width
            height: parent.height - (installHint.visible ? installHint.height : 0)
        }

        Rectangle {
            id: installHint
            objectName: "installHint"
            visible: appModel.needsInstallHint
            width: parent.width
            height: hintText.implicitHeight + 24
            color: Qt.rgba(217 / 255, 146 / 255, 30 / 255, 0.12)

            Hairline {
                anchors.top: parent.top
            }
            SymbolImage {
                id: hintSymbol
                x: 12
                y: 12
                width: 16
                height: 16
                name: "externaldrive"
                color: Theme.palette.text
            }
            Text {
                id: hintText
                x: hintSymbol.x + hintSymbol.width + 6
                y: 12
                width: parent.width - x - 12
                wrapMode: Text.WordWrap
                font: Theme.font(TextStyle.Callout)
                color: Theme.palette.text
                text: qsTrId("help.copyToApplications")
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.WindowShortcut
        onActivated: appModel.openSettingsWindow()
    }

    // The platform's Close shortcut closes the window as its close button does; where no window manager
    // draws that button (scripts/run), it is the only way.
    Shortcut {
        sequences: [StandardKey.Close]
        context: Qt.WindowShortcut
        onActivated: surface.Window.window.close()
    }
}
