import QtQuick
import Korvanite.Design

// A titled card: an optional header in the callout style, then a raised rounded box of the surface
// colour holding the content in a column. An empty title shows no header and leaves no space.
Item {
    id: card

    property string title: ""
    property real contentSpacing: 8
    default property alias content: body.data

    implicitWidth: body.implicitWidth + 32
    implicitHeight: stack.implicitHeight

    Column {
        id: stack
        width: card.width
        spacing: 8

        Text {
            objectName: "cardTitle"
            visible: card.title.length > 0
            text: card.title
            leftPadding: 6
            font: Theme.font(TextStyle.Callout, Font.DemiBold)
            color: Theme.palette.muted
            Accessible.role: Accessible.Heading
            Accessible.name: card.title
        }

        Item {
            id: box
            objectName: "cardBox"
            width: card.width
            height: body.implicitHeight + 32

            SoftShadow {
                anchors.fill: parent
                anchors.margins: -reach
                cornerRadius: 16
                color: Qt.rgba(0, 0, 0, Theme.isDark ? 0.25 : 0.05)
                blurRadius: 14
                offsetY: 6
            }
            SoftShadow {
                anchors.fill: parent
                anchors.margins: -reach
                cornerRadius: 16
                color: Qt.rgba(0, 0, 0, Theme.isDark ? 0.30 : 0.04)
                blurRadius: 1
                offsetY: 1
            }
            Rectangle {
                anchors.fill: parent
                radius: 16
                color: Theme.palette.surface
            }
            Rectangle {
                anchors.fill: parent
                radius: 16
                color: "transparent"
                border.width: 1
                border.color: Theme.palette.hairline
            }
            Column {
                id: body
                x: 16
                y: 16
                width: box.width - 32
                spacing: card.contentSpacing
            }
        }
    }
}
