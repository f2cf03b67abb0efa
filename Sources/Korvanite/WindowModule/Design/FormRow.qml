import QtQuick
import Korvanite.Design

// A form row: the title at the leading edge, the control at the trailing edge, at least 12 points
// apart; a long title wraps instead of pushing into the control.
Item {
    id: row

    property string title: ""
    default property alias control: holder.data

    width: parent ? parent.width : implicitWidth
    implicitWidth: label.implicitWidth + 12 + holder.childrenRect.width
    implicitHeight: Math.max(label.implicitHeight, holder.childrenRect.height)

    BodyText {
        id: label
        objectName: "formRowTitle"
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        width: Math.min(implicitWidth, Math.max(0, row.width - holder.width - 12))
    }
    Item {
        id: holder
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
