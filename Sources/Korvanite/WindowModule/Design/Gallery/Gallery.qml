import QtQuick
import Korvanite.Design

// Every component of the design system on one page, for a person to look at in each palette column.
Item {
    width: 1000
    height: 1240

    AppBackground {
        anchors.fill: parent
    }

    Column {
        x: 24
        y: 24
        width: 360
        spacing: 20

        Card {
            width: parent.width
            title: "Card with title"
            FormRow {
                title: "Form row"
                TactileButton { kind: TactileButton.Kind.Secondary; text: "Control" }
            }
            Hairline {}
            FormRow {
                title: "A long form row title that has to wrap before the control"
                StatusDot { tint: StatusDot.Tint.On; size: 9 }
            }
            FinePrint {
                text: "Fine print wraps over as many lines as it needs and never ends in an ellipsis, however long it gets."
            }
        }
        Card {
            width: parent.width
            BodyText { text: "Card without a title" }
        }
        Card {
            width: parent.width
            title: "Buttons"
            Row {
                spacing: 10
                TactileButton { kind: TactileButton.Kind.Primary; text: "Continue" }
                TactileButton { kind: TactileButton.Kind.Secondary; text: "Back" }
                TactileButton { kind: TactileButton.Kind.Destructive; text: "Restore" }
            }
            Row {
                spacing: 10
                TactileButton { kind: TactileButton.Kind.Primary; text: "Disabled"; enabled: false }
                TactileButton { kind: TactileButton.Kind.Destructive; text: "Disabled"; enabled: false }
            }
        }
        Card {
            width: parent.width
            title: "Status dots"
            Row {
                spacing: 24
                Repeater {
                    model: [StatusDot.Tint.On, StatusDot.Tint.Busy, StatusDot.Tint.Problem, StatusDot.Tint.Off]
                    StatusDot { required property int modelData; tint: modelData; size: 9 }
                }
            }
        }
        Card {
            width: parent.width
            title: "Search field"
            SearchField { width: parent.width; prompt: "Search iPad models"; clearLabel: "Clear" }
            SearchField { width: parent.width; prompt: "Search iPad models"; clearLabel: "Clear"; text: "Pro 13" }
        }
        Card {
            width: parent.width
            title: "Ruler picker"
            RulerPicker {
                width: parent.width
                sizes: ["native", "roomy", "dense", "maximum"]
                selection: "roomy"
                accessibilityTitle: "Size"
                label: size => ({ native: "Larger controls", roomy: "More space",
                                  dense: "Lots of space", maximum: "Maximum space" })[size]
                caption: size => ({ native: "1376 × 1032", roomy: "1600 × 1200",
                                    dense: "1920 × 1440", maximum: "2048 × 1536" })[size]
            }
        }
    }

    Column {
        x: 408
        y: 24
        spacing: 24

        IPadIllustration {
            deviceWidth: 300
            desktopScale: 1.0
            aspectRatio: 2752 / 2064
        }
        IPadIllustration {
            deviceWidth: 300
            desktopScale: 0.671875
            aspectRatio: 2752 / 2064
        }
        MirrorIllustration {
            desktopScale: 0.86
            aspectRatio: 2420 / 1668
        }
    }
}
