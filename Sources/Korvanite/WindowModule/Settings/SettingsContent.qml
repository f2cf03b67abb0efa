import QtQuick
import Korvanite.Design
import Korvanite.Settings

// The content of the settings window: the section picker (toolbar items in the settings window,
// segmented tabs where the window has no toolbar), the iPad display controls above the scrolling area
// in the iPad section, and a scrolling column with the failure panel and the page of the chosen
// section. The chosen section lives in the application model, which remembers it.
Item {
    id: root

    // True in the settings window: the sections are a toolbar at the top. False in the preview
    // window: they are segmented tabs inside the content.
    property bool extendsIntoTitlebar: true

    // What the window sizer is told: the measured regions, the section and the title of its pane.
    readonly property real contentHeight: scroller.contentHeight
    readonly property real viewportHeight: scroller.height
    readonly property real controlsHeight: shownSection === "ipad" ? controls.implicitHeight + 24 : 0
    readonly property string section: shownSection
    readonly property string paneTitle: qsTrId(state.titleKey(shownSection))
    // The window showing this content gives it at least this much room.
    readonly property size minimumSize: Qt.size(600, 240)

    // The control that takes the focus inside the scrolling column is scrolled into view, its focus
    // ring included: Tab never leaves the focus below or above the visible part.
    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: reveal(focusedItem)

    function reveal(item) {
        let ancestor = item
        while (ancestor && ancestor !== column)
            ancestor = ancestor.parent
        if (!ancestor || scroller.height <= 0)
            return
        const margin = 8
        const top = item.mapToItem(scroller.contentItem, 0, 0).y - margin
        const bottom = top + item.height + 2 * margin
        const lowest = Math.max(0, scroller.contentHeight - scroller.height)
        if (top < scroller.contentY)
            scroller.contentY = Math.min(lowest, Math.max(0, top))
        else if (bottom > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(lowest, Math.max(0, bottom - scroller.height))
    }

    // A sheet of the page (the remote application request) blocks the window while it is open: the page
    // and its sheet stay, and a section chosen meanwhile (by a model action from the menu) is shown
    // once the sheet is closed.
    readonly property bool pageSheetOpen: sectionPage.item !== null && sectionPage.item.sheetOpen === true
    // The section whose page is shown: the chosen one, unless a sheet holds the page.
    property string shownSection: state.section
    readonly property string chosenSection: state.section

    onChosenSectionChanged: if (!pageSheetOpen) shownSection = chosenSection
    // On a later turn: the page goes only after its sheet has gone.
    onPageSheetOpenChanged: if (!pageSheetOpen) Qt.callLater(root.showChosenSection)
    function showChosenSection() {
        if (!pageSheetOpen)
            shownSection = chosenSection
    }
    // From here on the page changes only by the two handlers above.
    Component.onCompleted: shownSection = chosenSection

    implicitWidth: 640
    // Everything at its natural height: the window sizer fits the window to it.
    implicitHeight: toolbar.height + tabs.height + controlsRegion.height + scroller.contentHeight

    SettingsState {
        id: state
        objectName: "settingsState"
        model: appModel
    }

    AppBackground {
        anchors.fill: parent
    }

    Column {
        anchors.fill: parent
        spacing: 0

        SettingsToolbar {
            id: toolbar
            objectName: "settingsToolbar"
            visible: root.extendsIntoTitlebar
            width: parent.width
            height: visible ? implicitHeight : 0
            sections: state.sections
            selection: root.shownSection
            title: section => qsTrId(state.titleKey(section))
            symbol: section => state.symbolName(section)
            onChosen: section => state.section = section
        }

        SectionTabs {
            id: tabs
            objectName: "sectionTabs"
            visible: !root.extendsIntoTitlebar
            width: parent.width
            height: visible ? implicitHeight : 0
            sections: state.sections
            selection: root.shownSection
            accessibleName: qsTrId("action.settings")
            title: section => qsTrId(state.titleKey(section))
            onChosen: section => state.section = section
        }

        Item {
            id: controlsRegion
            objectName: "controlsRegion"
            visible: root.shownSection === "ipad"
            width: parent.width
            height: visible ? controls.implicitHeight + 24 : 0

            IPadDisplayControls {
                id: controls
                x: 24
                y: 16
                width: parent.width - 48
            }
        }

        Flickable {
            id: scroller
            objectName: "settingsScroller"
            width: parent.width
            height: parent.height - toolbar.height - tabs.height - controlsRegion.height
            contentWidth: width
            contentHeight: column.implicitHeight + 44
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: column
                objectName: "settingsColumn"
                x: 24
                y: 22
                width: scroller.width - 48
                spacing: 20

                DisplayFailurePanel {
                    objectName: "failurePanel"
                    // Its hover help may reach over the page below.
                    z: 1
                    visible: state.showsFailurePanel
                    width: column.width
                }

                Loader {
                    id: sectionPage
                    objectName: "sectionPage"
                    width: column.width
                    sourceComponent: root.shownSection === "general" ? generalPage
                                   : root.shownSection === "help" ? helpPage : ipadPage
                }
            }

            Rectangle {
                objectName: "scrollIndicator"
                visible: scroller.contentHeight > scroller.height
                x: scroller.width - 7
                y: scroller.contentY + scroller.visibleArea.yPosition * scroller.height
                width: 4
                height: Math.max(20, scroller.visibleArea.heightRatio * scroller.height)
                radius: 2
                color: Theme.palette.muted
                opacity: 0.5
            }
        }
    }

    // Fits whatever window shows this content (the settings window, or the interface preview's window
    // on its settings page) to the section shown, and titles it after the section. The section toolbar
    // is drawn inside this content rather than in a system title bar, so the window's share around the
    // measured regions is measured like that of any window without a system toolbar.
    SettingsWindowSizer {
        objectName: "settingsWindowSizer"
        width: 0
        height: 0
        contentHeight: root.contentHeight
        viewportHeight: root.viewportHeight
        controlsHeight: root.controlsHeight
        reportsControls: true
        section: root.section
        paneTitle: root.paneTitle
        usesNativeToolbar: false
    }

    Component {
        id: ipadPage
        IPadSection {}
    }
    Component {
        id: generalPage
        GeneralSettings {}
    }
    Component {
        id: helpPage
        HelpSettings {}
    }
}
