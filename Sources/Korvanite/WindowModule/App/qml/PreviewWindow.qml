import QtQuick
import Korvanite.Design
import Korvanite.App
import Korvanite.Onboarding
import Korvanite.Settings

// The content of the interface-preview window: a header to choose the page (setup assistant, status
// menu, settings), to make the simulated display fail and to export a picture of the page; the page;
// a line saying that nothing touches the real displays; the result of the last export.
Item {
    id: preview
    // The status menu, for the menu page.
    property QtObject menu: null

    implicitWidth: Math.max(760, header.implicitWidth, pageArea.implicitWidth)
    implicitHeight: Math.max(760, header.implicitHeight + pageArea.implicitHeight + footer.implicitHeight + 2)

    readonly property var pages: [
        {"page": "setup", "key": "preview.setup"},
        {"page": "popover", "key": "preview.popover"},
        {"page": "settings", "key": "preview.settings"}
    ]

    PreviewCapture {
        id: capture
        anchor: pageArea
    }

    Column {
        id: content
        anchors.fill: parent
        spacing: 0

        Row {
            id: header
            objectName: "previewHeader"
            padding: 12
            spacing: 8

            BodyText {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTrId("preview.title")
            }
            Repeater {
                model: preview.pages
                TactileButton {
                    objectName: "page-" + modelData.page
                    kind: appModel.previewPage === modelData.page ? TactileButton.Kind.Primary
                                                                  : TactileButton.Kind.Secondary
                    text: qsTrId(modelData.key)
                    onClicked: appModel.previewPage = modelData.page
                }
            }
            TactileButton {
                objectName: "simulateError"
                kind: TactileButton.Kind.Secondary
                text: qsTrId("preview.error")
                onClicked: previewControls.simulateError()
            }
            TactileButton {
                objectName: "exportPicture"
                kind: TactileButton.Kind.Secondary
                text: "Export PNG"
                onClicked: capture.exportPicture(previewControls.isUIPreview)
            }
        }

        Hairline {}

        Item {
            id: pageArea
            objectName: "previewPageArea"
            width: parent.width
            height: parent.height - header.height - footer.height - 2
            implicitHeight: page ? Math.max(page.implicitHeight, appModel.previewPage === "popover" ? 530 : 0) : 0
            implicitWidth: page ? Math.max(page.implicitWidth, appModel.previewPage === "popover" ? 580 : 0) : 0
            clip: true

            property Item page: null

            AppBackground {
                anchors.fill: parent
            }

            Component {
                id: menuPage
                Item {
                    implicitWidth: 580
                    implicitHeight: 530
                    MenuControlPreview {
                        anchors.centerIn: parent
                        menu: preview.menu
                    }
                }
            }

            Component {
                id: settingsPage
                SettingsContent {
                    extendsIntoTitlebar: false
                }
            }

            Component {
                id: setupPage
                SetupAssistant {
                    model: appModel
                    onFinished: appModel.previewPage = "popover"
                }
            }

            function show(which) {
                if (page) {
                    // Out of the window at once; the object itself goes on a later turn.
                    page.parent = null;
                    page.destroy();
                    page = null;
                }
                let shown;
                if (which === "popover") {
                    shown = menuPage.createObject(pageArea);
                } else if (which === "settings") {
                    shown = settingsPage.createObject(pageArea);
                } else {
                    shown = setupPage.createObject(pageArea);
                }
                shown.anchors.fill = pageArea;
                page = shown;
            }

            Component.onCompleted: show(appModel.previewPage)
            Connections {
                target: appModel
                function onPreviewPageChanged() { pageArea.show(appModel.previewPage) }
            }
        }

        Hairline {}

        Column {
            id: footer
            width: parent.width
            padding: 8
            spacing: 4

            FinePrint {
                width: parent.width - 16
                text: qsTrId("preview.simulated")
            }
            TextEdit {
                objectName: "captureResult"
                visible: capture.result !== ""
                width: parent.width - 16
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font: Theme.font(TextStyle.Caption)
                color: Theme.palette.muted
                text: capture.result
            }
        }
    }
}
