import QtQuick
import Korvanite.Design
import Korvanite.Settings

// The page of the iPad section: a drawing of the chosen iPad at the chosen size, and the card in which
// the user picks the model and the size and can open the setup assistant again. A choice goes straight
// to the display controller; the menu and the ruler show what the controller saved, so they move only
// once it is saved and snap back when it is refused. The display controls (IPadDisplayControls) stand
// above the page, outside its scrolling area.
Column {
    id: page

    property QtObject model: appModel

    width: parent ? parent.width : implicitWidth
    spacing: 20

    IPadSectionState {
        id: section
        model: page.model
    }

    Item {
        objectName: "preview"
        visible: section.hasSelection
        width: page.width
        height: illustration.implicitHeight + 6
        Accessible.role: Accessible.Graphic
        Accessible.name: qsTrId("size.preview")
        Accessible.description: section.sizeLabels[section.selectedSize] ?? ""

        IPadIllustration {
            id: illustration
            objectName: "illustration"
            y: 6
            anchors.horizontalCenter: parent.horizontalCenter
            deviceWidth: 300
            aspectRatio: section.aspectRatio
            desktopScale: section.previewScale
            Accessible.ignored: true
        }
    }

    Card {
        objectName: "deviceCard"
        width: page.width
        title: qsTrId("settings.deviceAndSize")
        contentSpacing: 8

        FormRow {
            title: qsTrId("onboarding.chooseIPad")

            ChoiceMenu {
                objectName: "modelMenu"
                width: Math.min(260, implicitWidth)
                entries: section.modelEntries
                currentId: section.selectedModelID
                accessibleName: qsTrId("onboarding.chooseIPad")
                enabled: section.choicesEnabled
                onChosen: id => section.chooseModel(id)
            }
        }

        SectionNotice {
            objectName: "activeSelectionNotice"
            visible: section.displayIsOn
            symbol: "↻"
            text: qsTrId("settings.activeSelectionNotice")
        }
        SectionNotice {
            objectName: "selectionFailedNotice"
            visible: section.selectionChangeFailed
            symbol: "⚠"
            warning: true
            text: qsTrId("settings.selectionFailed")
        }

        Column {
            objectName: "sizeBlock"
            visible: section.hasSelection
            width: parent.width
            spacing: 8

            Hairline {}
            BodyText {
                text: qsTrId("onboarding.chooseSize")
            }
            RulerPicker {
                id: ruler
                objectName: "sizeRuler"
                width: parent.width
                sizes: section.sizes
                selection: section.selectedSize
                label: size => section.sizeLabels[size] ?? ""
                caption: size => section.sizeCaptions[size]
                accessibilityTitle: qsTrId("onboarding.chooseSize")
                enabled: section.choicesEnabled
                // The ruler writes its own selection; the controller's answer is what it shows next.
                onSelectionChanged: {
                    if (selection !== section.selectedSize) {
                        section.chooseSize(selection)
                        selection = Qt.binding(() => section.selectedSize)
                    }
                }
            }
            FinePrint {
                text: qsTrId("onboarding.sizeExplanation")
            }
            FinePrint {
                objectName: "legacyNotice"
                visible: section.showsLegacyNotice
                text: qsTrId("settings.legacy")
            }
        }

        Hairline {}

        TactileButton {
            objectName: "setupButton"
            kind: section.setupButtonProminent ? TactileButton.Kind.Primary : TactileButton.Kind.Secondary
            text: section.setupButtonTitle
            labels: [qsTrId("settings.openSetup"), qsTrId("settings.openSetupAgain")]
            enabled: section.setupButtonEnabled
            onClicked: section.openSetup()
        }
        FinePrint {
            objectName: "setupLocked"
            visible: section.showsSetupLocked
            text: qsTrId("settings.setupLocked")
        }
    }
}
