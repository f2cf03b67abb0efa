// Guards the installation of an update: before the application is replaced and relaunched the iPad
// display must be off and the arrangement restored. When the user chooses to install, the coordinator
// takes a maintenance lease on the display controller (no activation while it is held), switches the
// display off through the normal restore, and tells the update delegate whether the application may
// relaunch now. It marks the relaunched application not to switch the display on by itself, and undoes
// all of it when the attempt is abandoned. Main thread only; the signals fire only on a real change.
//
// Lifetime: the lifecycle (with its controller) and the preferences outlive the coordinator. A
// preparation still suspended when the coordinator goes ends with false without touching it.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/Foundation/UUID.h"
#include "Sources/AppServices/Lifecycle/AppLifecycle.h"
#include "Sources/AppServices/Preferences/AppPreferences.h"
#include "Sources/AppServices/Updates/TaskCancellation.h"

namespace korvanite {

class UpdateCoordinator : public QObject {
  Q_OBJECT

 public:
  // appPreferences may be absent: the relaunch suppression is then neither set nor cleared.
  UpdateCoordinator(AppLifecycle& lifecycle, AppPreferences* appPreferences, QObject* parent = nullptr);
  ~UpdateCoordinator() override;

  // The controller's maintenance lease held for the current attempt.
  const std::optional<platform::UUID>& lease() const { return lease_; }
  // Counts abandoned attempts; a preparation that sees it change gives up.
  std::int64_t generation() const { return generation_; }
  // The last restore for an install failed.
  bool restoreFailed() const { return restoreFailed_; }
  // The display was off and idle when last checked.
  bool approved() const { return approved_; }
  // This coordinator set the one-shot suppression and clears it when the attempt is abandoned.
  bool markedRelaunchSuppression() const { return markedRelaunchSuppression_; }
  // Approved, leased, and the controller idle with the display off.
  bool mayRelaunch() const;

  // The user chose to install: takes the lease (one per attempt) and looks whether the display is off.
  void beginDeliberateInstall();
  // Restores the display for an install; mayRelaunch() at its end, or false when the attempt was
  // abandoned or cancellation was asked for meanwhile. A failed restore releases the lease.
  QCoro::Task<bool> prepareForInstall(TaskCancellation cancellation = {});
  // Abandons the attempt from any state: releases the lease, forgets the approval, removes the
  // suppression only if this coordinator set it, and makes a preparation in flight end without effect.
  void cancelInstall();
  // The chosen update is about to be installed: the relaunched application must not switch the display
  // on by itself at once.
  void markRelaunchForAutomaticActivationSuppression();

 signals:
  void leaseChanged();
  void generationChanged();
  void restoreFailedChanged();
  void approvedChanged();
  void markedRelaunchSuppressionChanged();

 private:
  DisplayController& controller() const { return lifecycle_.controller(); }
  bool displayIsIdleAndOff() const;
  void releaseLease();
  void setLease(std::optional<platform::UUID> lease);
  void setGeneration(std::int64_t value);
  void setRestoreFailed(bool value);
  void setApproved(bool value);
  void setMarkedRelaunchSuppression(bool value);

  AppLifecycle& lifecycle_;
  AppPreferences* appPreferences_;
  std::optional<platform::UUID> lease_;
  std::int64_t generation_ = 0;
  bool restoreFailed_ = false;
  bool approved_ = false;
  bool markedRelaunchSuppression_ = false;
  // False once the coordinator is gone; its preparations look before they touch it again.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvanite
