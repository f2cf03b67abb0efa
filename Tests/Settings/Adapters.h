// Every adapter the settings and setup pages bind to, made and given a model the same way, for the
// tests that go through all of them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Sources/Korvanite/WindowModule/Onboarding/ModelPickerList.h"
#include "Sources/Korvanite/WindowModule/Onboarding/OnboardingFlow.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/FailurePanelState.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/GeneralSettingsState.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/HelpSettingsState.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/IPadSectionState.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/RemoteSupportState.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/SettingsState.h"

namespace korvanite::testing {

struct Adapter {
  const char* name;
  std::function<std::unique_ptr<QObject>()> make;
  std::function<void(QObject&, AppModel*)> setModel;
  // The adapter's own property for the model, which notifies only when it takes another one.
  const char* modelProperty;

  std::unique_ptr<QObject> attach(AppModel& model) const {
    auto state = make();
    setModel(*state, &model);
    return state;
  }
};

template <typename State>
Adapter adapter(const char* name) {
  constexpr bool setup = std::is_same_v<State, OnboardingFlow> || std::is_same_v<State, ModelPickerList>;
  return {name, [] { return std::unique_ptr<QObject>(std::make_unique<State>()); },
          [](QObject& state, AppModel* model) {
            if constexpr (setup) {
              static_cast<State&>(state).setAppModel(model);
            } else {
              static_cast<State&>(state).setModel(model);
            }
          },
          setup ? "appModel" : "model"};
}

inline std::vector<Adapter> adapters() {
  return {
      adapter<IPadSectionState>("IPadSectionState"),   adapter<GeneralSettingsState>("GeneralSettingsState"),
      adapter<FailurePanelState>("FailurePanelState"), adapter<RemoteSupportState>("RemoteSupportState"),
      adapter<SettingsState>("SettingsState"),         adapter<HelpSettingsState>("HelpSettingsState"),
      adapter<OnboardingFlow>("OnboardingFlow"),       adapter<ModelPickerList>("ModelPickerList"),
  };
}

}  // namespace korvanite::testing
