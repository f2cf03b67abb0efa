import QtQuick
import Korvanite.Design

// A pop-up menu button: it shows the name of the current entry and, when clicked, lists every entry
// over the window; choosing one reports it through chosen() and closes the list. It never changes
// currentId itself, so it keeps showing the caller's choice. entries: objects with id and name. Tab
// reaches it; Space or Return opens the list with the current entry highlighted, Up and Down move the
// highlight, Space or Return chooses it and Escape closes.
Item {
    id: menu

    property var entries: []
    property string currentId: ""
    property string accessibleName: ""
    property bool open: false
    // The entry under the pointer or picked with the arrow keys; -1 for none.
    property int highlighted: -1
    signal chosen(string id)

    readonly property var currentEntry: {
        for (const entry of entries) {
            if (entry.id === currentId)
                return entry
        }
        return null
    }

    implicitWidth: Math.min(260, label.implicitWidth + 44)
    implicitHeight: 26
    opacity: enabled ? 1 : 0.45
    activeFocusOnTab: enabled
    onEnabledChanged: if (!enabled) open = false

    Accessible.role: Accessible.ComboBox
    Accessible.name: accessibleName
    Accessible.description: currentEntry ? currentEntry.name : ""
    Accessible.onPressAction: if (menu.enabled) menu.open = !menu.open

    Keys.onPressed: event => {
        const activates = KeyboardFocus.activates(event.key, event.modifiers, event.isAutoRepeat)
        if (!open) {
            event.accepted = activates
            if (activates) {
                highlighted = entries.findIndex(entry => entry.id === currentId)
                open = true
            }
        } else if (activates) {
            if (highlighted >= 0 && highlighted < entries.length)
                choose(entries[highlighted].id)
            else
                open = false
        } else if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
            const step = event.key === Qt.Key_Down ? 1 : -1
            highlighted = highlighted < 0 ? 0 : Math.min(Math.max(highlighted + step, 0), entries.length - 1)
        } else if (event.key === Qt.Key_Escape) {
            open = false
        } else {
            event.accepted = false
        }
    }
    // A menu left with Tab closes its list.
    onActiveFocusChanged: if (!activeFocus) open = false

    function choose(id) {
        open = false
        chosen(id)
    }

    Rectangle {
        anchors.fill: parent
        radius: 7
        color: Theme.palette.surface
        border.width: 1
        border.color: Theme.palette.hairline
    }
    Text {
        id: label
        objectName: "menuLabel"
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: menu.width - 36
        text: menu.currentEntry ? menu.currentEntry.name : ""
        font: Theme.font(TextStyle.Body)
        color: Theme.palette.text
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignRight
    }
    Text {
        anchors.right: parent.right
        anchors.rightMargin: 9
        anchors.verticalCenter: parent.verticalCenter
        text: "⌃\n⌄"
        lineHeight: 0.55
        font: Theme.font(TextStyle.Caption, Font.DemiBold)
        color: Theme.palette.muted
        Accessible.ignored: true
    }
    MouseArea {
        anchors.fill: parent
        enabled: menu.enabled
        onClicked: {
            menu.forceActiveFocus()
            menu.highlighted = -1
            menu.open = !menu.open
        }
    }
    FocusRing {
        radius: 9
    }

    // The list lies over the whole window, so that no later sibling covers it and a click anywhere
    // outside it closes it.
    Item {
        id: overlay
        objectName: "menuOverlay"
        parent: menu.Window.contentItem
        visible: menu.open && parent !== null
        anchors.fill: parent
        z: 1000

        MouseArea {
            anchors.fill: parent
            onClicked: menu.open = false
        }
        // The entries are made while the list is open, not with every window that holds a menu.
        Loader {
            active: overlay.visible
            sourceComponent: Component {
                Item {
                    id: panel
                    readonly property point origin: overlay.visible ? menu.mapToItem(overlay, 0, 0) : Qt.point(0, 0)
                    width: Math.max(menu.width, 240)
                    height: list.implicitHeight + 10
                    x: Math.max(4, Math.min(origin.x + menu.width - width, overlay.width - width - 4))
                    y: Math.max(4, Math.min(origin.y + menu.height + 4, overlay.height - height - 4))

                    SoftShadow {
                        anchors.fill: parent
                        anchors.margins: -reach
                        cornerRadius: 9
                        color: Qt.rgba(0, 0, 0, Theme.isDark ? 0.45 : 0.18)
                        blurRadius: 12
                        offsetY: 4
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 9
                        color: Theme.palette.surface
                        border.width: 1
                        border.color: Theme.palette.hairline
                    }
                    Column {
                        id: list
                        x: 5
                        y: 5
                        width: panel.width - 10

                        Repeater {
                            model: menu.entries

                            Rectangle {
                                id: row
                                required property var modelData
                                required property int index
                                readonly property bool highlighted: index === menu.highlighted
                                objectName: "menuEntry_" + modelData.id
                                width: list.width
                                height: 24
                                radius: 5
                                color: highlighted ? Theme.palette.accent : "transparent"
                                Accessible.role: Accessible.MenuItem
                                Accessible.name: modelData.name
                                Accessible.onPressAction: menu.choose(row.modelData.id)

                                Text {
                                    x: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: row.modelData.id === menu.currentId ? "✓" : ""
                                    font: Theme.font(TextStyle.Body)
                                    color: row.highlighted ? "white" : Theme.palette.text
                                }
                                Text {
                                    x: 26
                                    width: row.width - 34
                                    anchors.verticalCenter: parent.verticalCenter
                                    elide: Text.ElideRight
                                    text: row.modelData.name
                                    font: Theme.font(TextStyle.Body)
                                    color: row.highlighted ? "white" : Theme.palette.text
                                }
                                MouseArea {
                                    id: hover
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    onContainsMouseChanged: {
                                        if (containsMouse)
                                            menu.highlighted = row.index
                                        else if (menu.highlighted === row.index)
                                            menu.highlighted = -1
                                    }
                                    onClicked: menu.choose(row.modelData.id)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
