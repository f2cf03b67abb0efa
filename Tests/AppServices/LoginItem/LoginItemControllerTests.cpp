// The observable login-item state over a scripted service: errors kept until the next success, the
// status re-read after every change, notifications only on a real change.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Sources/AppServices/LoginItem/LoginItemController.h"
#include "Sources/AppServices/LoginItem/PreviewLoginItemService.h"
#include "Tests/DisplayCore/QtTestLoop.h"

namespace korvanite {
namespace {

// A service whose status and next failure the test sets.
class ScriptedLoginItems : public LoginItemManaging {
 public:
  // Reads the status alone, so a service left in requiresApproval after enabling counts as off.
  bool isEnabled() const override { return status_ == LoginItemStatus::enabled; }
  LoginItemStatus status() const override { return status_; }
  // A pending failure is thrown and leaves the status as it was. Only a call with no pending
  // failure moves the status: to statusAfterEnabling when enabling, to notRegistered when
  // disabling.
  void setEnabled(bool enabled) override {
    if (!nextFailure.empty()) {
      // std::exchange hands the text to the exception and empties nextFailure in the same step, so
      // the failure is thrown once and the next call succeeds.
      throw std::runtime_error(std::exchange(nextFailure, {}));
    }
    status_ = enabled ? statusAfterEnabling : LoginItemStatus::notRegistered;
  }
  void openSystemSettings() override { ++opened; }

  LoginItemStatus status_ = LoginItemStatus::notRegistered;
  // Lets a test make enabling end somewhere other than enabled, as the approval case does.
  LoginItemStatus statusAfterEnabling = LoginItemStatus::enabled;
  std::string nextFailure;
  int opened = 0;
};

class LoginItemControllerTest : public testing::QtLoop {
 protected:
  void SetUp() override {
    // The controller shares this service, so a test can change status_ directly and the
    // controller's next refresh reads it.
    controller = std::make_unique<LoginItemController>(service);
    QObject::connect(controller.get(), &LoginItemController::statusChanged,
                     [this] { ++statusNotifications; });
    QObject::connect(controller.get(), &LoginItemController::errorMessageChanged,
                     [this] { ++errorNotifications; });
  }

  std::shared_ptr<ScriptedLoginItems> service = std::make_shared<ScriptedLoginItems>();
  std::unique_ptr<LoginItemController> controller;
  int statusNotifications = 0;
  int errorNotifications = 0;
};

TEST_F(LoginItemControllerTest, AFailureKeepsItsTextAndTheStatusTheSystemReports) {
  service->nextFailure = "Cannot write the autostart entry: Permission denied";
  controller->setEnabled(true);
  // The failing call leaves notRegistered in place, so no status signal is sent. The error goes
  // from none to the message, which sends one error signal.
  EXPECT_EQ(controller->status(), LoginItemStatus::notRegistered);
  EXPECT_EQ(controller->errorMessage(), "Cannot write the autostart entry: Permission denied");
  EXPECT_EQ(statusNotifications, 0);
  EXPECT_EQ(errorNotifications, 1);

  controller->refresh();
  EXPECT_TRUE(controller->errorMessage().has_value()) << "refreshing keeps the text";

  // This call succeeds because the throw cleared nextFailure. The status moves to enabled, the
  // first status signal, and the error clears, the second error signal.
  controller->setEnabled(true);
  EXPECT_EQ(controller->status(), LoginItemStatus::enabled);
  EXPECT_TRUE(controller->isEnabled());
  EXPECT_EQ(controller->errorMessage(), std::nullopt);
  EXPECT_EQ(statusNotifications, 1);
  EXPECT_EQ(errorNotifications, 2);
}

TEST_F(LoginItemControllerTest, RefreshNotifiesOnlyWhenTheStatusChanged) {
  controller->refresh();
  EXPECT_EQ(statusNotifications, 0);
  // The earlier refresh found the same notRegistered and sent nothing. This change sends the one
  // signal, and the refresh after it finds requiresApproval again and adds none.
  service->status_ = LoginItemStatus::requiresApproval;
  controller->refresh();
  EXPECT_EQ(controller->status(), LoginItemStatus::requiresApproval);
  EXPECT_FALSE(controller->isEnabled());
  controller->refresh();
  EXPECT_EQ(statusNotifications, 1);
}

TEST_F(LoginItemControllerTest, TheSwitchShowsWhatTheSystemDidNotWhatWasAsked) {
  // Enabling ends in requiresApproval, so the controller reports the switch as off even though on
  // was asked for.
  service->statusAfterEnabling = LoginItemStatus::requiresApproval;
  controller->setEnabled(true);
  EXPECT_FALSE(controller->isEnabled());
  EXPECT_EQ(controller->status(), LoginItemStatus::requiresApproval);
  controller->openSystemSettings();
  EXPECT_EQ(service->opened, 1);
}

TEST(PreviewLoginItemServiceTest, AnInMemorySwitch) {
  auto preview = std::make_shared<PreviewLoginItemService>();
  LoginItemController controller(preview);
  EXPECT_EQ(controller.status(), LoginItemStatus::notRegistered);
  controller.setEnabled(true);
  EXPECT_EQ(controller.status(), LoginItemStatus::enabled);
  EXPECT_TRUE(controller.isEnabled());
  controller.openSystemSettings();
  controller.setEnabled(false);
  EXPECT_EQ(controller.status(), LoginItemStatus::notRegistered);
}

}  // namespace
}  // namespace korvanite
