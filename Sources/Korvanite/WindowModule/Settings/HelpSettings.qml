import QtQuick
import Korvanite.Design
import Korvanite.Settings

// The help page: help texts with the online guide and support, the diagnostics export and copy with
// the result of the last one, and the about card with name, version, build and requirements.
Column {
    id: page

    width: parent ? parent.width : implicitWidth
    spacing: 20

    HelpSettingsState {
        id: state
        objectName: "helpState"
        model: appModel
    }

    Card {
        objectName: "helpCard"
        width: page.width
        title: qsTrId("help.section")

        FinePrint {
            text: qsTrId("help.hiddenMenuIcon")
        }
        FinePrint {
            text: qsTrId("help.externalDisplayChange")
        }
        Hairline {}
        ExternalLink {
            objectName: "guideLink"
            visible: state.guideAddress !== ""
            title: qsTrId("help.guide")
            address: state.guideAddress
            accessibleName: qsTrId("help.openGuide")
            onActivated: guideOpener.open(address)
        }
        LinkOpener {
            id: guideOpener
            model: appModel
        }
        LinkFailureNotice {
            objectName: "guideLinkFailed"
            opener: guideOpener
        }
        Column {
            objectName: "guideUnavailable"
            visible: state.guideAddress === ""
            width: parent.width
            spacing: 4

            BodyText {
                width: parent.width
                text: qsTrId("help.guide")
            }
            FinePrint {
                text: qsTrId("help.guideUnavailable")
            }
        }
        Hairline {}
        ExternalLink {
            objectName: "supportLink"
            visible: state.supportAddress !== ""
            title: qsTrId("help.support")
            address: state.supportAddress
            accessibleName: qsTrId("help.openSupport")
            onActivated: supportOpener.open(address)
        }
        LinkOpener {
            id: supportOpener
            model: appModel
        }
        LinkFailureNotice {
            objectName: "supportLinkFailed"
            opener: supportOpener
        }
        Column {
            objectName: "supportUnavailable"
            visible: state.supportAddress === ""
            width: parent.width
            spacing: 4

            BodyText {
                width: parent.width
                text: qsTrId("help.support")
            }
            FinePrint {
                text: qsTrId("help.contactUnavailable")
            }
        }
    }

    Card {
        objectName: "diagnosticsCard"
        width: page.width
        title: qsTrId("help.diagnostics")

        FinePrint {
            text: qsTrId("help.diagnosticsNotice")
        }
        Item {
            width: parent.width
            height: diagnosticsButtons.height

            Row {
                id: diagnosticsButtons
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12

                TactileButton {
                    objectName: "exportDiagnostics"
                    kind: TactileButton.Kind.Secondary
                    text: qsTrId("help.exportDiagnostics")
                    enabled: !appModel.diagnostics.exportingDiagnostics
                    onClicked: appModel.diagnostics.exportDiagnostics()
                }
                TactileButton {
                    objectName: "copyDiagnostics"
                    kind: TactileButton.Kind.Secondary
                    text: qsTrId("help.copyDiagnostics")
                    onClicked: appModel.diagnostics.copyDiagnostics()
                }
            }
        }
        FinePrint {
            objectName: "diagnosticResult"
            visible: appModel.diagnostics.diagnosticMessageKey !== ""
            text: visible ? qsTrId(appModel.diagnostics.diagnosticMessageKey) : ""
        }
    }

    Card {
        objectName: "aboutCard"
        width: page.width
        title: qsTrId("help.aboutTitle")

        Row {
            spacing: 12

            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                name: "korvanite.mark"
                color: Theme.palette.accent
                Accessible.ignored: true
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

                BodyText {
                    objectName: "productName"
                    text: state.publicName
                    font: Theme.font(TextStyle.Headline, Font.DemiBold)
                }
                Repeater {
                    model: [{ "label": "help.version", "value": state.version, "name": "versionLine" },
                            { "label": "help.build", "value": state.build, "name": "buildLine" }]

                    Row {
                        required property var modelData
                        objectName: modelData.name
                        spacing: 6
                        Accessible.role: Accessible.StaticText
                        Accessible.name: labelText.text + " " + valueText.text

                        Text {
                            id: labelText
                            text: qsTrId(modelData.label)
                            font: Theme.font(TextStyle.Caption)
                            color: Theme.palette.muted
                        }
                        TextEdit {
                            id: valueText
                            objectName: "bundleValue"
                            readOnly: true
                            selectByMouse: true
                            text: modelData.value !== "" ? modelData.value : qsTrId("help.versionUnavailable")
                            font: Theme.font(TextStyle.Caption)
                            color: Theme.palette.text
                            selectionColor: Theme.palette.accent
                        }
                    }
                }
            }
        }
        FinePrint {
            text: qsTrId("help.requirements")
        }
        FinePrint {
            text: qsTrId("settings.format")
        }
        FinePrint {
            objectName: "previewNotice"
            visible: state.isPreviewBuild
            text: qsTrId("preview.notice")
        }
    }
}
