import QtQuick
import Korvanite.Design

// The sections as segmented tabs at the top of the content, for the window without a toolbar, with a
// hairline under them. Choosing a segment (a click, or Space or Return on the focused one) reports it
// through chosen.
Item {
    id: tabs

    property var sections: []
    property string selection: ""
    property var title: function (section) { return section }
    property string accessibleName: ""
    signal chosen(string section)

    implicitHeight: segments.height + 24
    Accessible.role: Accessible.PageTabList
    Accessible.name: accessibleName

    Rectangle {
        id: segments
        objectName: "sectionTabs"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 12
        width: row.width + 4
        height: 26
        radius: 7
        color: Theme.palette.well

        Row {
            id: row
            x: 2
            y: 2

            Repeater {
                model: tabs.sections

                Rectangle {
                    id: segment
                    required property string modelData
                    readonly property bool selected: modelData === tabs.selection
                    objectName: "sectionTab_" + modelData
                    // Measured in the bold weight, so that the segments keep their places.
                    width: Math.max(90, boldLabel.width + 24)
                    height: 22
                    radius: 5
                    color: selected ? Theme.palette.surface : "transparent"
                    border.width: selected ? 1 : 0
                    border.color: Theme.palette.hairline
                    Accessible.role: Accessible.PageTab
                    Accessible.name: label.text
                    Accessible.selected: selected
                    Accessible.onPressAction: tabs.chosen(modelData)
                    activeFocusOnTab: true
                    Keys.onPressed: event => {
                        event.accepted = KeyboardFocus.activates(event.key, event.modifiers, event.isAutoRepeat)
                        if (event.accepted)
                            tabs.chosen(segment.modelData)
                    }

                    TextMetrics {
                        id: boldLabel
                        text: label.text
                        font: Theme.font(TextStyle.Callout, Font.DemiBold)
                    }
                    Text {
                        id: label
                        anchors.centerIn: parent
                        text: tabs.title(segment.modelData)
                        font: Theme.font(TextStyle.Callout, segment.selected ? Font.DemiBold : Font.Normal)
                        color: Theme.palette.text
                    }
                    FocusRing {
                        outset: 2
                        radius: 7
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: tabs.chosen(segment.modelData)
                    }
                }
            }
        }
    }
    Hairline {
        anchors.bottom: parent.bottom
    }
}
