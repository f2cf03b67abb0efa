import QtQuick
import Korvanite.Design
import Korvanite.Settings

// The card that switches the iPad display inside the settings: the switch, or while an arrangement
// still has to be restored the restore or retry button; the status line; and the notices about the
// running display, a change from outside and what blocks switching on. It shows the model's state and
// keeps none of its own.
Card {
    id: card

    property QtObject model: appModel

    contentSpacing: 8

    IPadSectionState {
        id: section
        model: card.model
    }

    FormRow {
        title: qsTrId("settings.ipadModeControl")

        // Only one of the two is shown; the row holds the one that is.
        Row {
            TactileButton {
                objectName: "recoveryButton"
                visible: section.showsRecoveryButton
                kind: TactileButton.Kind.Secondary
                text: section.recoveryTitle
                labels: [qsTrId("action.restore"), qsTrId("action.retry")]
                enabled: !section.busy
                onClicked: section.restore()
            }
            DisplaySwitch {
                objectName: "displaySwitch"
                visible: !section.showsRecoveryButton
                checked: section.displayIsOn
                enabled: section.switchEnabled
                accessibleName: qsTrId("settings.ipadModeControl")
                onToggled: wanted => section.setDisplayEnabled(wanted)
            }
        }
    }

    Row {
        objectName: "statusLine"
        spacing: 6

        Item {
            width: 12
            height: statusText.implicitHeight

            ActivitySpinner {
                objectName: "statusSpinner"
                anchors.centerIn: parent
                visible: section.busy
            }
            StatusDot {
                objectName: "statusDot"
                anchors.centerIn: parent
                visible: !section.busy
                tint: section.statusTint
                size: 9
            }
        }
        BodyText {
            id: statusText
            objectName: "statusText"
            text: section.statusText
        }
    }

    FinePrint {
        objectName: "escapeNotice"
        visible: section.showsEscapeNotice
        text: qsTrId("settings.activeModeEscape")
    }
    FinePrint {
        objectName: "releasedReason"
        visible: section.controlReleased
        text: qsTrId("error.display.configurationChanged")
    }
    FinePrint {
        objectName: "releasedNotice"
        visible: section.controlReleased
        text: qsTrId("notice.displayControlReleased")
    }
    FinePrint {
        objectName: "blockMessage"
        visible: section.blockMessage.length > 0
        text: section.blockMessage
    }
}
