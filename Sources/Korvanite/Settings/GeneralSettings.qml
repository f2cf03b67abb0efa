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

    function t(key) {
        return appModel.locale, appModel.text(key)
    }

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
        title: page.t("settings.startup")

        FormRow {
            title: page.t("settings.loginStart")
            RowSwitch {
                objectName: "loginSwitch"
                accessibleName: page.t("settings.loginStart")
                checked: state.loginEnabled
                onToggled: value => state.loginEnabled = value
            }
        }
        FinePrint {
            objectName: "loginSimulationNote"
            visible: state.loginSimulated
            text: page.t("settings.loginSimulation")
        }
        FinePrint {
            objectName: "loginStatusNote"
            visible: state.loginNoteKey !== ""
            text: visible ? page.t(state.loginNoteKey) : ""
        }
        TactileButton {
            objectName: "openLoginItems"
            visible: state.loginNoteKey !== ""
            kind: TactileButton.Kind.Secondary
            text: page.t("settings.openLoginItems")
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
                text: page.t("settings.loginError")
                color: Qt.rgba(200 / 255, 71 / 255, 59 / 255, 1)
            }
        }
        Hairline {}
        FormRow {
            title: page.t("settings.autoActivate")
            RowSwitch {
                objectName: "launchSwitch"
                accessibleName: page.t("settings.autoActivate")
                checked: state.autoActivateOnLaunch
                onToggled: value => state.autoActivateOnLaunch = value
            }
        }
        FinePrint {
            text: page.t("settings.autoActivateNotice")
        }
        Hairline {}
        FormRow {
            title: page.t("settings.remoteActivation")
            RowSwitch {
                objectName: "remoteSwitch"
                accessibleName: page.t("settings.remoteActivation")
                checked: state.autoActivateOnRemoteConnection
                onToggled: value => state.autoActivateOnRemoteConnection = value
            }
        }
        FinePrint {
            text: page.t("settings.remoteActivationNotice")
        }
        FinePrint {
            objectName: "remoteStatus"
            visible: state.remoteStatusKey !== ""
            text: visible ? page.t(state.remoteStatusKey) : ""
        }
        FinePrint {
            objectName: "saveFailedNote"
            visible: state.saveFailed
            text: page.t("settings.saveFailed")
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
        title: page.t("settings.display")

        FormRow {
            title: page.t("settings.language")
            RowMenu {
                objectName: "languageMenu"
                accessibleName: page.t("settings.language")
                options: state.languageOptions
                currentIndex: state.languageIndex
                onActivated: index => state.languageIndex = index
            }
        }
        Hairline {}
        FormRow {
            title: page.t("settings.appearance")
            RowMenu {
                objectName: "appearanceMenu"
                accessibleName: page.t("settings.appearance")
                options: state.appearanceOptions
                currentIndex: state.appearanceIndex
                onActivated: index => state.appearanceIndex = index
            }
        }
    }

    Card {
        objectName: "updatesCard"
        width: page.width
        title: page.t("settings.updates")

        FormRow {
            title: page.t("settings.autoUpdates")
            RowSwitch {
                objectName: "autoUpdatesSwitch"
                accessibleName: page.t("settings.autoUpdates")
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
            title: page.t("settings.updateChannel")
            RowMenu {
                objectName: "updateChannelMenu"
                accessibleName: page.t("settings.updateChannel")
                enabled: page.updatesAvailable
                options: page.updateService.availableChannels.map(channel => page.t("update.channel." + channel))
                currentIndex: page.updateService.availableChannels.indexOf(page.updateService.selectedChannel)
                onActivated: index => page.updateService.selectedChannel = page.updateService.availableChannels[index]
            }
        }
        FinePrint {
            objectName: "updateChannelNote"
            visible: page.hasChannels
            text: page.updateService.selectedChannel === "dev" ? page.t("update.devChannelNotice")
                                                              : page.t("update.channelNotice")
        }
        FinePrint {
            objectName: "updateRestoreNote"
            text: page.t("update.restoreNotice")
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
                text: page.t("settings.checkUpdates")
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
                ? page.t(key).arg(state.runningVersion !== "" ? state.runningVersion
                                                              : page.t("help.versionUnavailable"))
                : page.t(key)
        }
        // A check that failed can be tried again from where it says so.
        TactileButton {
            objectName: "retryUpdateCheck"
            visible: page.updateService.messageKey === "update.checkFailed"
            kind: TactileButton.Kind.Secondary
            text: page.t("action.retry")
            onClicked: page.updateService.checkForUpdates()
        }
        FinePrint {
            objectName: "updateUnavailableNote"
            visible: !page.updatesAvailable
            text: page.t("settings.updateUnavailable")
        }
    }

    Card {
        objectName: "privacyCard"
        width: page.width
        title: page.t("settings.privacySection")

        FormRow {
            title: page.t("settings.telemetry")
            RowSwitch {
                objectName: "telemetrySwitch"
                accessibleName: page.t("settings.telemetry")
                enabled: appModel.telemetryAvailable
                checked: appModel.sharesAnonymousUsageData
                onToggled: value => appModel.sharesAnonymousUsageData = value
            }
        }
        FinePrint {
            text: page.t("settings.telemetryNotice")
        }
        FinePrint {
            objectName: "telemetryUnavailableNote"
            visible: !appModel.telemetryAvailable
            text: page.t("settings.telemetryUnavailable")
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
                text: page.t("settings.privacy")
                Accessible.role: Accessible.Link
                onClicked: privacyOpener.open(state.privacyAddress)
            }
        }
        LinkOpener {
            id: privacyOpener
        }
        LinkFailureNotice {
            objectName: "privacyLinkFailed"
            opener: privacyOpener
        }
    }
}
