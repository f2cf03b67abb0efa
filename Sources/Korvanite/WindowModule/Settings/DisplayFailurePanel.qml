import QtQuick
import Korvanite.Design
import Korvanite.Settings

// The amber card at the top of the settings column: what went wrong with the display arrangement,
// what to do, and the actions that apply. It decides nothing itself; its state follows the model.
Item {
    id: panel

    readonly property color amber: Qt.rgba(217 / 255, 146 / 255, 30 / 255, 1)

    width: parent ? parent.width : implicitWidth
    implicitWidth: 400
    implicitHeight: content.implicitHeight + 32

    FailurePanelState {
        id: state
        model: appModel
    }

    Rectangle {
        objectName: "failureFill"
        anchors.fill: parent
        radius: 16
        color: Qt.rgba(panel.amber.r, panel.amber.g, panel.amber.b, Theme.isDark ? 0.16 : 0.10)
        border.width: 1
        border.color: Qt.rgba(panel.amber.r, panel.amber.g, panel.amber.b, 0.35)
    }

    Row {
        id: content
        x: 16
        y: 16
        width: panel.width - 32
        spacing: 12

        SymbolImage {
            objectName: "failureSymbol"
            width: 24
            height: 22
            name: "exclamationmark.triangle.fill"
            color: panel.amber
            Accessible.ignored: true
        }

        Column {
            width: content.width - 36
            spacing: 6

            BodyText {
                objectName: "failureHeadline"
                width: parent.width
                text: qsTrId("state.error")
                font: Theme.font(TextStyle.Headline, Font.DemiBold)
            }
            BodyText {
                objectName: "failureReason"
                width: parent.width
                text: qsTrId(state.reasonKey)
            }
            FinePrint {
                objectName: "failureGuidance"
                text: qsTrId(state.guidanceKey)
            }
            Item {
                width: parent.width
                height: buttons.height + 4

                Row {
                    id: buttons
                    y: 4
                    spacing: 8

                    TactileButton {
                        objectName: "failurePrimary"
                        kind: TactileButton.Kind.Primary
                        text: qsTrId(state.actionKey)
                        labels: [qsTrId("action.restore"), qsTrId("action.retry")]
                        enabled: !state.busy
                        onClicked: state.restore()
                    }
                    TactileButton {
                        objectName: "failureQuit"
                        visible: state.offersQuit
                        kind: TactileButton.Kind.Secondary
                        text: qsTrId("action.quit")
                        enabled: !state.busy
                        onClicked: state.quit()
                    }
                }
            }
            TactileButton {
                id: removal
                objectName: "failureRemoval"
                visible: state.offersRemoval
                kind: TactileButton.Kind.Destructive
                text: qsTrId(state.removalKey)
                labels: [qsTrId("action.removeDisplay"), qsTrId("action.removeDisplayAndQuit")]
                Accessible.description: qsTrId("error.removeDisplayHelp")
                onClicked: state.removeOwnedDisplay()

                HoverHandler {
                    id: removalHover
                }
                // What the removal does, while the pointer rests on the button.
                Rectangle {
                    objectName: "removalHelp"
                    visible: removalHover.hovered
                    z: 10
                    y: removal.height + 6
                    width: Math.min(360, panel.width - 32)
                    height: helpText.implicitHeight + 16
                    radius: 6
                    color: Theme.palette.surface
                    border.width: 1
                    border.color: Theme.palette.hairline

                    FinePrint {
                        id: helpText
                        x: 8
                        y: 8
                        width: parent.width - 16
                        text: qsTrId("error.removeDisplayHelp")
                    }
                }
            }
        }
    }
}
