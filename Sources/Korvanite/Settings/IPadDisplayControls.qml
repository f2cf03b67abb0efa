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
    // An interface text; read through the locale so that a new language shows at once.
    function t(key) { return section.locale, section.text(key) }

    contentSpacing: 8

    IPadSectionState {
        id: section
        model: card.model
    }

    FormRow {
        title: card.t("settings.ipadModeControl")

        // Only one of the two is shown; the row holds the one that is.
        Row {
            TactileButton {
                objectName: "recoveryButton"
                visible: section.showsRecoveryButton
                kind: TactileButton.Kind.Secondary
                text: section.recoveryTitle
                labels: [card.t("action.restore"), card.t("action.retry")]
                enabled: !section.busy
                onClicked: section.restore()
            }
            DisplaySwitch {
                objectName: "displaySwitch"
                visible: !section.showsRecoveryButton
                checked: section.displayIsOn
                enabled: section.switchEnabled
                accessibleName: card.t("settings.ipadModeControl")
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
        text: card.t("settings.activeModeEscape")
    }
    FinePrint {
        objectName: "releasedReason"
        visible: section.controlReleased
        text: card.t("error.display.configurationChanged")
    }
    FinePrint {
        objectName: "releasedNotice"
        visible: section.controlReleased
        text: card.t("notice.displayControlReleased")
    }
    FinePrint {
        objectName: "blockMessage"
        visible: section.blockMessage.length > 0
        text: section.blockMessage
    }
}
