import QtQuick
import Korvanite.Design
import Korvanite.Onboarding

// The setup assistant: the first-run flow in three steps (choose the iPad model, choose the size
// while a drawn iPad previews it, read how the remote connection and the mirroring work). Finish
// hands the choice to the application model; finished() follows once it was saved. While the display
// is on or busy the steps give way to a notice and come back unchanged.
Item {
    id: assistant

    property var model: null
    signal finished()

    readonly property alias flow: flow
    readonly property int step: flow.step
    readonly property var headingKeys: ["onboarding.chooseIPad", "onboarding.chooseSize", "onboarding.remoteTitle"]

    function primaryAction() {
        if (!flow.available || !flow.canAdvance)
            return
        if (flow.onLastStep)
            flow.finish()
        else
            flow.next()
    }

    implicitWidth: 580
    implicitHeight: 660

    OnboardingFlow {
        id: flow
        objectName: "onboardingFlow"
        appModel: assistant.model
        onFinished: assistant.finished()
        onStepChanged: {
            heading.forceActiveFocus()
            if (!Theme.reduceMotion)
                stepFade.restart()
        }
    }
    // A new step eases in.
    NumberAnimation {
        id: stepFade
        target: stepContent
        property: "opacity"
        from: 0
        to: 1
        duration: 160
        easing.type: Easing.OutQuad
    }
    Component.onCompleted: flow.start()

    AppBackground {
        anchors.fill: parent
    }

    Item {
        id: header
        objectName: "header"
        width: parent.width
        height: 38 + Math.max(38, titles.implicitHeight) + 14

        SymbolImage {
            id: icon
            x: 28
            y: 38
            width: 38
            height: 38
            name: "korvanite.mark"
            color: Theme.palette.accent
            Accessible.ignored: true
        }
        Column {
            id: titles
            anchors.left: icon.right
            anchors.leftMargin: 12
            anchors.verticalCenter: icon.verticalCenter
            spacing: 1

            Text {
                objectName: "publicName"
                text: assistant.model ? assistant.model.publicName : ""
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.palette.text
            }
            Text {
                text: qsTrId("onboarding.title")
                font: Theme.font(TextStyle.Callout)
                color: Theme.palette.muted
            }
        }

        Row {
            id: indicator
            objectName: "stepIndicator"
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: icon.verticalCenter
            spacing: 5
            Accessible.role: Accessible.Indicator
            Accessible.name: (flow.step + 1) + " / 3"

            Repeater {
                model: 3

                Rectangle {
                    required property int index
                    objectName: "stepCapsule" + index
                    width: index === flow.step ? 26 : 12
                    height: 6
                    radius: 3
                    color: index <= flow.step ? Theme.palette.accent : Theme.palette.well
                    border.width: 1
                    border.color: Theme.palette.hairline
                    Accessible.ignored: true

                    Behavior on width {
                        enabled: !Theme.reduceMotion
                        NumberAnimation {
                            duration: Theme.springDuration(0.3, 0.8)
                            easing: Theme.spring(0.3, 0.8)
                        }
                    }
                }
            }
        }

        Hairline {
            anchors.bottom: parent.bottom
        }
    }

    Item {
        id: stepArea
        objectName: "stepArea"
        anchors.top: header.bottom
        anchors.bottom: footer.visible ? footer.top : parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 28
        anchors.rightMargin: 28
        anchors.topMargin: 20
        anchors.bottomMargin: 12

        readonly property real spacing: flow.step === 2 ? 8 : 14

        Text {
            id: heading
            objectName: "heading"
            width: parent.width
            text: qsTrId(assistant.headingKeys[flow.step])
            wrapMode: Text.Wrap
            font: Theme.font(TextStyle.Title, Font.Bold)
            color: Theme.palette.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
            Accessible.focusable: true
        }

        Card {
            objectName: "unavailableCard"
            visible: !flow.available
            anchors.top: heading.bottom
            anchors.topMargin: stepArea.spacing
            width: parent.width
            contentSpacing: 12

            BodyText {
                width: parent.width
                text: qsTrId("onboarding.unavailable")
            }
        }

        Loader {
            id: stepContent
            objectName: "stepContent"
            active: flow.available
            anchors.top: heading.bottom
            anchors.topMargin: stepArea.spacing
            anchors.bottom: setupError.visible ? setupError.top : parent.bottom
            anchors.bottomMargin: setupError.visible ? stepArea.spacing : 0
            width: parent.width
            sourceComponent: [modelStep, sizeStep, remoteStep][flow.step]
        }

        Text {
            id: setupError
            objectName: "setupError"
            visible: flow.available && assistant.model !== null && assistant.model.setupError
            anchors.bottom: parent.bottom
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTrId("error.setup")
            font: Theme.font(TextStyle.Body)
            color: Qt.rgba(200 / 255, 71 / 255, 59 / 255, 1)
        }
    }

    Component {
        id: modelStep

        Item {
            FinePrint {
                id: manual
                width: parent.width
                text: qsTrId("onboarding.manual")
            }
            ModelPicker {
                objectName: "modelPicker"
                anchors.top: manual.bottom
                anchors.topMargin: 14
                anchors.bottom: parent.bottom
                width: parent.width
                model: assistant.model
                selectedID: flow.selectedID
                onChosen: id => flow.selectedID = id
            }
        }
    }

    Component {
        id: sizeStep

        Column {
            spacing: 14

            FinePrint {
                text: qsTrId("onboarding.selectedIPad") + " " + flow.selectedName
            }
            Item {
                objectName: "sizePreview"
                width: parent.width
                height: preview.implicitHeight + 10
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTrId("size.preview")
                Accessible.description: qsTrId(flow.sizeLabelKey(flow.size))

                IPadIllustration {
                    id: preview
                    objectName: "sizeIllustration"
                    y: 10
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: implicitWidth
                    height: implicitHeight
                    deviceWidth: 290
                    desktopScale: flow.previewScale
                    aspectRatio: flow.aspectRatio
                    Accessible.ignored: true
                }
            }
            RulerPicker {
                id: ruler
                objectName: "sizeRuler"
                width: parent.width
                sizes: flow.sizes
                selection: flow.size
                accessibilityTitle: qsTrId("onboarding.chooseSize")
                label: size => qsTrId(flow.sizeLabelKey(size))
                caption: size => {
                    // Read here so that the captions follow the chosen model.
                    const model = flow.selectedID
                    const text = flow.sizeCaption(size)
                    return model.length > 0 && text.length > 0 ? text : undefined
                }
                onSelectionChanged: {
                    flow.size = selection
                    selection = Qt.binding(() => flow.size)
                }
            }
            FinePrint {
                text: qsTrId("onboarding.sizeExplanation")
            }
        }
    }

    Component {
        id: remoteStep

        Column {
            spacing: 8

            Item {
                objectName: "mirrorPicture"
                width: parent.width
                height: flow.usageDataOffered ? 88 : mirror.implicitHeight + 16
                Accessible.ignored: true

                MirrorIllustration {
                    id: mirror
                    objectName: "mirrorIllustration"
                    anchors.centerIn: parent
                    width: implicitWidth
                    height: implicitHeight
                    scale: flow.usageDataOffered ? 0.4 : 1
                    desktopScale: flow.previewScale
                    aspectRatio: flow.aspectRatio
                }
            }
            Card {
                width: parent.width
                contentSpacing: 8

                Row {
                    spacing: 6

                    SymbolImage {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        name: "network"
                        color: Theme.palette.text
                        Accessible.ignored: true
                    }
                    BodyText {
                        text: qsTrId("onboarding.remoteAppNotice")
                        font: Theme.font(TextStyle.Body, Font.DemiBold)
                    }
                }
                BodyText {
                    width: parent.width
                    text: qsTrId("onboarding.remoteConnection")
                }
                BodyText {
                    width: parent.width
                    text: qsTrId("onboarding.mirroringNotice")
                }
            }
            FinePrint {
                text: qsTrId("onboarding.finishNotice")
            }
            Column {
                objectName: "usageData"
                visible: flow.usageDataOffered
                width: parent.width
                spacing: 4

                UsageToggle {
                    objectName: "usageToggle"
                    text: qsTrId("settings.telemetry")
                    checked: flow.sharesUsageData
                    onToggled: value => flow.sharesUsageData = value
                }
                FinePrint {
                    text: qsTrId("settings.telemetryNotice")
                }
            }
        }
    }

    Item {
        id: footer
        objectName: "footer"
        visible: flow.available
        anchors.bottom: parent.bottom
        width: parent.width
        height: Math.max(backButton.implicitHeight, primaryButton.implicitHeight) + 32

        Hairline {
            anchors.top: parent.top
        }
        TactileButton {
            id: backButton
            objectName: "backButton"
            visible: flow.step >= 1
            x: 28
            anchors.verticalCenter: parent.verticalCenter
            width: implicitWidth
            height: implicitHeight
            kind: TactileButton.Kind.Secondary
            text: qsTrId("action.back")
            onClicked: flow.back()
        }
        TactileButton {
            id: primaryButton
            objectName: "primaryButton"
            anchors.right: parent.right
            anchors.rightMargin: 28
            anchors.verticalCenter: parent.verticalCenter
            width: implicitWidth
            height: implicitHeight
            kind: TactileButton.Kind.Primary
            enabled: flow.canAdvance
            text: qsTrId(flow.onLastStep ? "action.finish" : "action.next")
            labels: [qsTrId("action.next"), qsTrId("action.finish")]
            onClicked: assistant.primaryAction()
        }
    }

    // Return is the primary button's key wherever the focus is.
    Shortcut {
        sequences: ["Return", "Enter"]
        context: Qt.WindowShortcut
        enabled: flow.available && flow.canAdvance
        onActivated: assistant.primaryAction()
    }
}
