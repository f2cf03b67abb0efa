import QtQuick
import Korvanite.Design
import Korvanite.Settings

// The general page: start-up (login item, the two automatic activations with the live connection
// status), the supported remote applications, the interface language and appearance, updates and
// privacy. It keeps no state: every control shows and writes the application model.
Column {
    id: page

    // The update service (UpdateSettingsAdapter); the application model always has one.
    readonly property var updateService: appModel.updateService
    readonly property bool updatesAvailable: updateService.isAvailable
    readonly property bool hasChannels: updateService.availableChannels.length > 0

    // The request sheet of the remote application list is open; it blocks the window.
    readonly property bool sheetOpen: remoteSupport.requestPresented

    width: parent ? parent.width : implicitWidth
    spacing: 20

    GeneralSettingsState {
        id: state
        objectName: "generalState"
        model: appModel
    }

    // The login item may have been changed elsewhere since the page was last shown.
    Component.onCompleted: state.refreshLoginItem()
    onVisibleChanged: if (visible) state.refreshLoginItem()

    Card {
        objectName: "startupCard"
        width: page.width
        title: qsTrId("settings.startup")

        FormRow {
            title: qsTrId("settings.loginStart")
            RowSwitch {
                objectName: "loginSwitch"
                accessibleName: qsTrId("settings.loginStart")
                checked: state.loginEnabled
                onToggled: value => state.loginEnabled = value
            }
        }
        FinePrint {
            objectName: "loginSimulationNote"
            visible: state.loginSimulated
            text: qsTrId("settings.loginSimulation")
        }
        FinePrint {
            objectName: "loginStatusNote"
            visible: state.loginNoteKey !== ""
            text: visible ? qsTrId(state.loginNoteKey) : ""
        }
        TactileButton {
            objectName: "openLoginItems"
            visible: state.loginNoteKey !== ""
            kind: TactileButton.Kind.Secondary
            text: qsTrId("settings.openLoginItems")
            onClicked: state.openLoginItems()
        }
        Row {
            objectName: "loginError"
            visible: state.loginFailed
            spacing: 6

            SymbolImage {
                width: 14
                height: 13
                anchors.verticalCenter: parent.verticalCenter
                name: "exclamationmark.triangle.fill"
                color: Qt.rgba(200 / 255, 71 / 255, 59 / 255, 1)
                Accessible.ignored: true
            }
            BodyText {
                text: qsTrId("settings.loginError")
                color: Qt.rgba(200 / 255, 71 / 255, 59 / 255, 1)
            }
        }
        Hairline {}
        FormRow {
            title: qsTrId("settings.autoActivate")
            RowSwitch {
                objectName: "launchSwitch"
                accessibleName: qsTrId("settings.autoActivate")
                checked: state.autoActivateOnLaunch
                onToggled: value => state.autoActivateOnLaunch = value
            }
        }
        FinePrint {
            text: qsTrId("settings.autoActivateNotice")
        }
        Hairline {}
        FormRow {
            title: qsTrId("settings.remoteActivation")
            RowSwitch {
                objectName: "remoteSwitch"
                accessibleName: qsTrId("settings.remoteActivation")
                checked: state.autoActivateOnRemoteConnection
                onToggled: value => state.autoActivateOnRemoteConnection = value
            }
        }
        FinePrint {
            text: qsTrId("settings.remoteActivationNotice")
        }
        FinePrint {
            objectName: "remoteStatus"
            visible: state.remoteStatusKey !== ""
            text: visible ? qsTrId(state.remoteStatusKey) : ""
        }
        FinePrint {
            objectName: "saveFailedNote"
            visible: state.saveFailed
            text: qsTrId("settings.saveFailed")
            color: Qt.rgba(200 / 255, 71 / 255, 59 / 255, 1)
        }
    }

    RemoteSupportList {
        id: remoteSupport
        objectName: "remoteSupportCard"
        width: page.width
    }

    Card {
        objectName: "displayCard"
        width: page.width
        title: qsTrId("settings.display")

        FormRow {
            title: qsTrId("settings.language")
            RowMenu {
                objectName: "languageMenu"
                accessibleName: qsTrId("settings.language")
                options: state.languageOptions
                currentIndex: state.languageIndex
                onActivated: index => state.languageIndex = index
            }
        }
        Hairline {}
        FormRow {
            title: qsTrId("settings.appearance")
            RowMenu {
                objectName: "appearanceMenu"
                accessibleName: qsTrId("settings.appearance")
                options: state.appearanceOptions
                currentIndex: state.appearanceIndex
                onActivated: index => state.appearanceIndex = index
            }
        }
    }

    Card {
        objectName: "updatesCard"
        width: page.width
        title: qsTrId("settings.updates")

        FormRow {
            title: qsTrId("settings.autoUpdates")
            RowSwitch {
                objectName: "autoUpdatesSwitch"
                accessibleName: qsTrId("settings.autoUpdates")
                enabled: page.updatesAvailable
                checked: page.updateService.automaticallyChecksForUpdates
                onToggled: value => page.updateService.automaticallyChecksForUpdates = value
            }
        }
        Hairline {
            visible: page.hasChannels
        }
        FormRow {
            visible: page.hasChannels
            title: qsTrId("settings.updateChannel")
            RowMenu {
                objectName: "updateChannelMenu"
                accessibleName: qsTrId("settings.updateChannel")
                enabled: page.updatesAvailable
                options: page.updateService.availableChannels.map(channel => qsTrId("update.channel." + channel))
                currentIndex: page.updateService.availableChannels.indexOf(page.updateService.selectedChannel)
                onActivated: index => page.updateService.selectedChannel = page.updateService.availableChannels[index]
            }
        }
        FinePrint {
            objectName: "updateChannelNote"
            visible: page.hasChannels
            text: page.updateService.selectedChannel === "dev" ? qsTrId("update.devChannelNotice")
                                                              : qsTrId("update.channelNotice")
        }
        FinePrint {
            objectName: "updateRestoreNote"
            text: qsTrId("update.restoreNotice")
        }
        Hairline {}
        Item {
            width: parent.width
            height: checkButton.height

            TactileButton {
                id: checkButton
                objectName: "checkUpdatesButton"
                anchors.right: parent.right
                kind: TactileButton.Kind.Secondary
                text: qsTrId("settings.checkUpdates")
                enabled: page.updatesAvailable
                onClicked: page.updateService.checkForUpdates()
            }
        }
        // The service's own message; its unavailability is said once, by the note below.
        FinePrint {
            objectName: "updateMessage"
            readonly property string key: page.updateService.messageKey
            visible: key !== "" && key !== "settings.updateUnavailable"
            text: !visible ? "" : key === "update.upToDate"
                ? qsTrId(key).arg(state.runningVersion !== "" ? state.runningVersion
                                                              : qsTrId("help.versionUnavailable"))
                : qsTrId(key)
        }
        // A check that failed can be tried again from where it says so.
        TactileButton {
            objectName: "retryUpdateCheck"
            visible: page.updateService.messageKey === "update.checkFailed"
            kind: TactileButton.Kind.Secondary
            text: qsTrId("action.retry")
            onClicked: page.updateService.checkForUpdates()
        }
        FinePrint {
            objectName: "updateUnavailableNote"
            visible: !page.updatesAvailable
            text: qsTrId("settings.updateUnavailable")
        }
    }

    Card {
        objectName: "privacyCard"
        width: page.width
        title: qsTrId("settings.privacySection")

        FormRow {
            title: qsTrId("settings.telemetry")
            RowSwitch {
                objectName: "telemetrySwitch"
                accessibleName: qsTrId("settings.telemetry")
                enabled: appModel.telemetryAvailable
                checked: appModel.sharesAnonymousUsageData
                onToggled: value => appModel.sharesAnonymousUsageData = value
            }
        }
        FinePrint {
            text: qsTrId("settings.telemetryNotice")
        }
        FinePrint {
            objectName: "telemetryUnavailableNote"
            visible: !appModel.telemetryAvailable
            text: qsTrId("settings.telemetryUnavailable")
        }
        Item {
            visible: state.hasPrivacyLink
            width: parent.width
            height: privacyButton.height

            TactileButton {
                id: privacyButton
                objectName: "privacyLink"
                anchors.right: parent.right
                kind: TactileButton.Kind.Secondary
                text: qsTrId("settings.privacy")
                Accessible.role: Accessible.Link
                onClicked: privacyOpener.open(state.privacyAddress)
            }
        }
        LinkOpener {
            id: privacyOpener
            model: appModel
        }
        LinkFailureNotice {
            objectName: "privacyLinkFailed"
            opener: privacyOpener
        }
    }
}
