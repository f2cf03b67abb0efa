import QtQuick
import Korvanite.Design

// One iPad model in the picker: its symbol and name; when chosen, white on the filled accent with a
// check mark. The whole row takes the click.
Item {
    id: row

    property string modelID: ""
    property string name: ""
    property bool selected: false
    signal clicked()

    implicitHeight: 30
    height: 30

    Accessible.role: Accessible.ListItem
    Accessible.name: name
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: row.clicked()

    Item {
        anchors.fill: parent
        visible: row.selected

        SoftShadow {
            anchors.fill: parent
            anchors.margins: -reach
            cornerRadius: 8
            color: Qt.rgba(Theme.palette.accent.r, Theme.palette.accent.g, Theme.palette.accent.b, 0.3)
            blurRadius: 4
            offsetY: 2
        }
        Rectangle {
            objectName: "rowFill"
            anchors.fill: parent
            radius: 8
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.palette.filledAccentTop }
                GradientStop { position: 1; color: Theme.palette.filledAccent }
            }
        }
    }

    SymbolImage {
        id: symbol
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 15
        height: 15
        name: "ipad.landscape"
        color: row.selected ? "white" : Theme.palette.muted
        Accessible.ignored: true
    }
    Text {
        objectName: "rowName"
        anchors.left: symbol.right
        anchors.leftMargin: 10
        anchors.right: check.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: row.name
        elide: Text.ElideRight
        font: Theme.font(TextStyle.Body, row.selected ? Font.DemiBold : Font.Normal)
        color: row.selected ? "white" : Theme.palette.text
        Accessible.ignored: true
    }
    SymbolImage {
        id: check
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 11
        height: 11
        visible: row.selected
        name: "checkmark"
        color: "white"
        Accessible.ignored: true
    }

    MouseArea {
        anchors.fill: parent
        onClicked: row.clicked()
    }
}
