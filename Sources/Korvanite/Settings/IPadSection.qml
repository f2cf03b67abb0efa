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
    // An interface text; read through the locale so that a new language shows at once.
    function t(key) { return section.locale, section.text(key) }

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
        Accessible.name: page.t("size.preview")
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
        title: page.t("settings.deviceAndSize")
        contentSpacing: 8

        FormRow {
            title: page.t("onboarding.chooseIPad")

            ChoiceMenu {
                objectName: "modelMenu"
                width: Math.min(260, implicitWidth)
                entries: section.modelEntries
                currentId: section.selectedModelID
                accessibleName: page.t("onboarding.chooseIPad")
                enabled: section.choicesEnabled
                onChosen: id => section.chooseModel(id)
            }
        }

        SectionNotice {
            objectName: "activeSelectionNotice"
            visible: section.displayIsOn
            symbol: "↻"
            text: page.t("settings.activeSelectionNotice")
        }
        SectionNotice {
            objectName: "selectionFailedNotice"
            visible: section.selectionChangeFailed
            symbol: "⚠"
            warning: true
            text: page.t("settings.selectionFailed")
        }

        Column {
            objectName: "sizeBlock"
            visible: section.hasSelection
            width: parent.width
            spacing: 8

            Hairline {}
            BodyText {
                text: page.t("onboarding.chooseSize")
            }
            RulerPicker {
                id: ruler
                objectName: "sizeRuler"
                width: parent.width
                sizes: section.sizes
                selection: section.selectedSize
                label: size => section.sizeLabels[size] ?? ""
                caption: size => section.sizeCaptions[size]
                accessibilityTitle: page.t("onboarding.chooseSize")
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
                text: page.t("onboarding.sizeExplanation")
            }
            FinePrint {
                objectName: "legacyNotice"
                visible: section.showsLegacyNotice
                text: page.t("settings.legacy")
            }
        }

        Hairline {}

        TactileButton {
            objectName: "setupButton"
            kind: section.setupButtonProminent ? TactileButton.Kind.Primary : TactileButton.Kind.Secondary
            text: section.setupButtonTitle
            labels: [page.t("settings.openSetup"), page.t("settings.openSetupAgain")]
            enabled: section.setupButtonEnabled
            onClicked: section.openSetup()
        }
        FinePrint {
            objectName: "setupLocked"
            visible: section.showsSetupLocked
            text: page.t("settings.setupLocked")
        }
    }
}
