import QtQuick
import Korvanite.Design

// The preference-style toolbar of the settings window: one item per section with its symbol over its
// title, the chosen one highlighted, a hairline under the bar. Choosing an item (a click, or Space or
// Return while Tab has put the focus on it) reports it through chosen.
Item {
    id: toolbar

    property var sections: []
    property string selection: ""
    property var title: function (section) { return section }
    property var symbol: function (section) { return "" }
    signal chosen(string section)

    implicitHeight: 58
    Accessible.role: Accessible.ToolBar

    Row {
        anchors.centerIn: parent
        spacing: 4

        Repeater {
            model: toolbar.sections

            Rectangle {
                id: item
                required property string modelData
                readonly property bool selected: modelData === toolbar.selection
                objectName: "toolbarItem_" + modelData
                // Measured in the bold weight, so that the bar keeps its place when the choice moves.
                width: Math.max(64, boldLabel.width + 16)
                height: 50
                radius: 7
                color: selected ? Theme.palette.well : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: label.text
                Accessible.description: label.text
                Accessible.selected: selected
                Accessible.onPressAction: toolbar.chosen(modelData)
                activeFocusOnTab: true
                Keys.onPressed: event => {
                    event.accepted = KeyboardFocus.activates(event.key, event.modifiers, event.isAutoRepeat)
                    if (event.accepted)
                        toolbar.chosen(item.modelData)
                }

                SymbolImage {
                    objectName: "toolbarSymbol"
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 6
                    width: 22
                    height: 20
                    name: toolbar.symbol(item.modelData)
                    color: item.selected ? Theme.palette.accent : Theme.palette.muted
                    Accessible.ignored: true
                }
                TextMetrics {
                    id: boldLabel
                    text: label.text
                    font: Theme.font(TextStyle.Caption, Font.DemiBold)
                }
                Text {
                    id: label
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 30
                    text: toolbar.title(item.modelData)
                    font: Theme.font(TextStyle.Caption, item.selected ? Font.DemiBold : Font.Normal)
                    color: item.selected ? Theme.palette.accent : Theme.palette.text
                }
                FocusRing {
                    outset: 2
                    radius: 9
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: toolbar.chosen(item.modelData)
                }
            }
        }
    }
    Hairline {
        anchors.bottom: parent.bottom
    }
}
