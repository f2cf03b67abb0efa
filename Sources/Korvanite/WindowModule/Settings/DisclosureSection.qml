import QtQuick
import Korvanite.Design

// A group that starts collapsed: a clickable title with a turning chevron, and below it the content
// while expanded. Tab reaches the title; Space and Return open and close the group.
Column {
    id: group

    property string title: ""
    property bool expanded: false
    default property alias content: body.data

    width: parent ? parent.width : implicitWidth
    spacing: 0

    Item {
        objectName: "disclosureHeader"
        width: group.width
        height: Math.max(22, header.implicitHeight)
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: group.title
        Accessible.checkable: true
        Accessible.checked: group.expanded
        Accessible.onPressAction: group.expanded = !group.expanded
        Keys.onPressed: event => {
            event.accepted = KeyboardFocus.activates(event.key, event.modifiers, event.isAutoRepeat)
            if (event.accepted)
                group.expanded = !group.expanded
        }

        Text {
            id: chevron
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            text: "›"
            horizontalAlignment: Text.AlignHCenter
            font: Theme.font(TextStyle.Body, Font.DemiBold)
            color: Theme.palette.muted
            rotation: group.expanded ? 90 : 0
            Behavior on rotation {
                enabled: !Theme.reduceMotion
                NumberAnimation { duration: 150 }
            }
        }
        BodyText {
            id: header
            anchors.left: chevron.right
            anchors.leftMargin: 4
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: group.title
            font: Theme.font(TextStyle.Body, Font.DemiBold)
        }
        FocusRing {
            radius: 5
        }
        MouseArea {
            anchors.fill: parent
            onClicked: group.expanded = !group.expanded
        }
    }
    Column {
        id: body
        objectName: "disclosureBody"
        visible: group.expanded
        width: group.width
        topPadding: 10
        spacing: 10
    }
}
