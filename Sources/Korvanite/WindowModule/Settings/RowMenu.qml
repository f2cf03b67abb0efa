import QtQuick
import Korvanite.Design

// The pop-up menu of a form row, 190 points wide with its value at the trailing edge. A click opens
// the options over the window; choosing one reports it through activated, and the menu shows whatever
// the owner holds afterwards. Tab reaches it; Space or Return opens the options with the current one
// highlighted, Up and Down move the highlight, Space or Return chooses it and Escape closes.
Item {
    id: menu

    property var options: []
    property int currentIndex: -1
    property string accessibleName: ""
    signal activated(int index)

    readonly property bool open: popup.visible
    // The option under the pointer or picked with the arrow keys; -1 for none.
    property int highlighted: -1
    readonly property string currentText: currentIndex >= 0 && currentIndex < options.length
                                          ? options[currentIndex] : ""

    implicitWidth: 190
    implicitHeight: 24
    opacity: enabled ? 1 : 0.45
    activeFocusOnTab: enabled

    Accessible.role: Accessible.ComboBox
    Accessible.name: accessibleName
    Accessible.description: currentText
    Accessible.onPressAction: openPopup()

    function openPopup(highlight = -1) {
        if (!enabled || options.length === 0)
            return
        const host = menu.Window.contentItem
        if (!host)
            return
        const origin = menu.mapToItem(host, 0, 0)
        popup.parent = host
        popup.x = Math.max(0, origin.x + menu.width - popup.width)
        popup.y = Math.min(origin.y + menu.height + 4, Math.max(0, host.height - popup.height))
        highlighted = highlight
        popup.visible = true
    }
    function choose(index) {
        popup.visible = false
        if (index !== currentIndex)
            activated(index)
    }

    Keys.onPressed: event => {
        const activates = KeyboardFocus.activates(event.key, event.modifiers, event.isAutoRepeat)
        if (!open) {
            event.accepted = activates
            if (activates)
                openPopup(currentIndex)
        } else if (activates) {
            if (highlighted >= 0)
                choose(highlighted)
            else
                popup.visible = false
        } else if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
            const step = event.key === Qt.Key_Down ? 1 : -1
            highlighted = highlighted < 0 ? Math.max(0, currentIndex)
                                          : Math.min(Math.max(highlighted + step, 0), options.length - 1)
        } else if (event.key === Qt.Key_Escape) {
            popup.visible = false
        } else {
            event.accepted = false
        }
    }
    // A menu left with Tab closes its options.
    onActiveFocusChanged: if (!activeFocus) popup.visible = false

    Rectangle {
        id: button
        objectName: "menuButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(menu.width, valueText.implicitWidth + 34)
        height: menu.height
        radius: 6
        color: Theme.palette.surface
        border.width: 1
        border.color: Theme.palette.hairline

        Text {
            id: valueText
            objectName: "menuValue"
            anchors.left: parent.left
            anchors.leftMargin: 9
            anchors.right: chevron.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: menu.currentText
            elide: Text.ElideRight
            font: Theme.font(TextStyle.Body)
            color: Theme.palette.text
        }
        SymbolImage {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 7
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 12
            name: "chevron.up.down"
            color: Theme.palette.muted
            Accessible.ignored: true
        }
        MouseArea {
            anchors.fill: parent
            enabled: menu.enabled
            onClicked: menu.openPopup()
        }
        FocusRing {
            focused: menu.activeFocus
            radius: 9
        }
    }

    // Over the whole window while open: a click outside the list closes it without a choice.
    Item {
        id: popup
        objectName: "menuPopup"
        visible: false
        z: 1000
        width: Math.max(menu.width, list.implicitWidth)
        height: list.implicitHeight + 8

        MouseArea {
            parent: popup.visible ? popup.parent : popup
            anchors.fill: parent
            z: 999
            enabled: popup.visible
            onClicked: popup.visible = false
        }
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: Theme.palette.surface
            border.width: 1
            border.color: Theme.palette.hairline
        }
        Column {
            id: list
            x: 4
            y: 4
            width: popup.width - 8

            Repeater {
                model: menu.options

                Rectangle {
                    id: option
                    required property var modelData
                    required property int index
                    objectName: "menuOption"
                    width: list.width
                    implicitWidth: optionText.implicitWidth + 28
                    height: optionText.implicitHeight + 8
                    radius: 5
                    readonly property bool highlighted: index === menu.highlighted
                    color: highlighted ? Theme.palette.filledAccent : "transparent"
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: modelData
                    Accessible.onPressAction: menu.choose(index)

                    Text {
                        id: optionText
                        x: 20
                        anchors.verticalCenter: parent.verticalCenter
                        text: option.modelData
                        font: Theme.font(TextStyle.Body, option.index === menu.currentIndex ? Font.DemiBold : Font.Normal)
                        color: option.highlighted ? "white" : Theme.palette.text
                    }
                    MouseArea {
                        id: hover
                        anchors.fill: parent
                        hoverEnabled: true
                        onContainsMouseChanged: {
                            if (containsMouse)
                                menu.highlighted = option.index
                            else if (menu.highlighted === option.index)
                                menu.highlighted = -1
                        }
                        onClicked: menu.choose(option.index)
                    }
                }
            }
        }
    }
}
