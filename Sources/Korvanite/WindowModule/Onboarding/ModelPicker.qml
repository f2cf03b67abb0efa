import QtQuick
import Korvanite.Design
import Korvanite.Onboarding
import Korvanite.Settings

// The list in which the user picks an iPad model: a search field over the catalog's offered models,
// the chosen model pinned above the list while the search hides it, Up and Down through the matches,
// and a link to the page on telling iPad models apart. The caller owns the choice: bind selectedID and
// follow chosen(). The search text lives only as long as the picker.
Item {
    id: picker

    property var model: null
    property string selectedID: ""
    signal chosen(string id)

    ModelPickerList {
        id: list
        objectName: "modelPickerList"
        appModel: picker.model
        selectedID: picker.selectedID
        search: searchField.text
        onChosen: id => picker.chosen(id)
    }

    readonly property bool hasHiddenSelection: list.hiddenSelection.id !== undefined

    Column {
        id: top
        width: picker.width
        spacing: 10

        SearchField {
            id: searchField
            objectName: "modelSearch"
            width: parent.width
            prompt: qsTrId("onboarding.search")
            clearLabel: qsTrId("action.clearSearch")
        }

        Column {
            objectName: "pinnedSelection"
            visible: picker.hasHiddenSelection
            width: parent.width
            spacing: 6

            FinePrint {
                leftPadding: 4
                rightPadding: 4
                text: qsTrId("onboarding.selectedIPad")
            }
            Loader {
                width: parent.width
                active: picker.hasHiddenSelection
                sourceComponent: ModelRow {
                    modelID: list.hiddenSelection.id ?? ""
                    name: list.hiddenSelection.name ?? ""
                    selected: modelID === picker.selectedID
                    onClicked: list.choose(modelID)
                }
            }
        }
    }

    Item {
        id: listFrame
        objectName: "modelListFrame"
        anchors.top: top.bottom
        anchors.topMargin: 10
        anchors.bottom: identifyLink.top
        anchors.bottomMargin: 10
        width: picker.width

        readonly property bool focused: rows.activeFocus

        SoftShadow {
            anchors.fill: parent
            anchors.margins: -reach
            cornerRadius: 14
            color: Qt.rgba(0, 0, 0, Theme.isDark ? 0.25 : 0.05)
            blurRadius: 10
            offsetY: 4
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Theme.palette.surface
        }

        ListView {
            id: rows
            objectName: "modelList"
            anchors.fill: parent
            anchors.margins: 6
            clip: true
            spacing: 2
            activeFocusOnTab: true
            boundsBehavior: Flickable.StopAtBounds
            model: list.matches
            Accessible.role: Accessible.List
            Accessible.name: qsTrId("onboarding.chooseIPad")

            // A new language renames the rows where they stand; a new search gives new rows.
            delegate: ModelRow {
                required property var model
                width: rows.width
                modelID: model.id
                name: model.name
                selected: modelID === picker.selectedID
                onClicked: list.choose(modelID)
            }

            // Both keys count as handled, also when there is nothing to move to.
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
                    const row = list.move(event.key === Qt.Key_Down ? 1 : -1)
                    if (row >= 0)
                        rows.positionViewAtIndex(row, ListView.Contain)
                    event.accepted = true
                }
            }

            FinePrint {
                objectName: "noResults"
                visible: rows.count === 0
                width: rows.width
                padding: 12
                text: qsTrId("onboarding.noResults")
            }
        }

        Rectangle {
            objectName: "modelListBorder"
            anchors.fill: parent
            radius: 14
            color: "transparent"
            border.width: listFrame.focused ? 2 : 1
            border.color: listFrame.focused
                          ? Qt.rgba(Theme.palette.accent.r, Theme.palette.accent.g, Theme.palette.accent.b, 0.6)
                          : Theme.palette.hairline
        }
    }

    Text {
        id: identifyLink
        objectName: "identifyLink"
        anchors.bottom: identifyFailed.top
        anchors.bottomMargin: identifyFailed.visible ? 6 : 0
        text: qsTrId("action.identify")
        font: Theme.font(TextStyle.Callout)
        color: Theme.palette.accent
        Accessible.role: Accessible.Link
        Accessible.name: text
        Accessible.onPressAction: identifyOpener.open(list.identifyAddress())
        activeFocusOnTab: true
        Keys.onPressed: event => {
            event.accepted = KeyboardFocus.activates(event.key, event.modifiers, event.isAutoRepeat)
            if (event.accepted)
                identifyOpener.open(list.identifyAddress())
        }

        FocusRing {
            radius: 5
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: identifyOpener.open(list.identifyAddress())
        }
    }
    LinkOpener {
        id: identifyOpener
        model: picker.model
    }
    LinkFailureNotice {
        id: identifyFailed
        objectName: "identifyLinkFailed"
        anchors.bottom: parent.bottom
        width: picker.width
        opener: identifyOpener
    }
}
