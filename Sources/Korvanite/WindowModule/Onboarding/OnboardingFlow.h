// The state of one setup assistant: its step (model, size, remote connection), the chosen model and
// size, whether the display controller lets the setup run now, and the finish, which hands the choice
// to the application model. It persists nothing itself; closing the window without finishing
// discards the choice. One per assistant view, main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "Sources/DisplayCore/Model/DisplayMode.h"
#include "Sources/DisplayCore/Model/DisplaySelection.h"
#include "Sources/DisplayCore/Model/DisplaySize.h"
#include "Sources/Korvanite/WindowModule/Onboarding/ModelUsageData.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/ModelBinding.h"

namespace korvanite {

class AppModel;
class UsageDataSwitch;

class OnboardingFlow : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY appModelChanged)
  Q_PROPERTY(int step READ step NOTIFY stepChanged)
  Q_CLASSINFO("reads:step", "own.step")
  // The step that finishes instead of going on.
  Q_PROPERTY(bool onLastStep READ onLastStep NOTIFY onLastStepChanged)
  Q_CLASSINFO("reads:onLastStep", "own.step")
  Q_PROPERTY(QString selectedID READ selectedID WRITE setSelectedID NOTIFY selectedIDChanged)
  Q_CLASSINFO("reads:selectedID", "own.selectedID")
  // The size's raw value: "native", "roomy", "dense" or "maximum".
  Q_PROPERTY(QString size READ sizeText WRITE setSizeText NOTIFY sizeChanged)
  Q_CLASSINFO("reads:size", "own.size")
  Q_PROPERTY(QStringList sizes READ sizes CONSTANT)
  Q_PROPERTY(bool available READ available NOTIFY availableChanged)
  Q_CLASSINFO("reads:available", "controller.phase controller.isBusy")
  Q_PROPERTY(bool canAdvance READ canAdvance NOTIFY canAdvanceChanged)
  Q_CLASSINFO("reads:canAdvance", "own.selectedID")
  Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectedNameChanged)
  Q_CLASSINFO("reads:selectedName", "own.selectedID model.copy")
  Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY aspectRatioChanged)
  Q_CLASSINFO("reads:aspectRatio", "own.selectedID")
  Q_PROPERTY(double previewScale READ previewScale NOTIFY previewScaleChanged)
  Q_CLASSINFO("reads:previewScale", "own.size")
  // The usage-data switch ("own.usageData"): the model's own unless another took its place.
  Q_PROPERTY(bool usageDataOffered READ usageDataOffered NOTIFY usageDataOfferedChanged)
  Q_CLASSINFO("reads:usageDataOffered", "own.usageData")
  Q_PROPERTY(bool sharesUsageData READ sharesUsageData WRITE setSharesUsageData NOTIFY sharesUsageDataChanged)
  Q_CLASSINFO("reads:sharesUsageData", "own.usageData model.sharesAnonymousUsageData")

 public:
  static constexpr int lastStep = 2;

  explicit OnboardingFlow(QObject* parent = nullptr);

  void setAppModel(QObject* model);
  // The switch of the analytics service in place of the application model's own; without one no usage
  // data is offered.
  void setUsageDataSwitch(UsageDataSwitch* usageData);

  int step() const { return step_; }
  bool onLastStep() const { return step_ == lastStep; }
  const QString& selectedID() const { return selectedID_; }
  // A new model brings its own remembered size along, or native.
  void setSelectedID(const QString& id);
  DisplaySize size() const { return size_; }
  void setSize(DisplaySize size);
  QStringList sizes() const;
  // Idle and switched off: the setup may change the selection.
  bool available() const;
  bool canAdvance() const { return !selectedID_.isEmpty(); }
  QString selectedName() const;
  // Width over height of the chosen model's panel; 4/3 when it cannot be told.
  double aspectRatio() const;
  double previewScale() const;
  bool usageDataOffered() const;
  bool sharesUsageData() const;
  void setSharesUsageData(bool enabled);

  // The chosen model's mode at a size, or nothing when the catalog cannot derive one.
  std::optional<DisplayMode> mode(DisplaySize size) const;

  // Takes the saved selection when the assistant appears: its model when the catalog still offers it,
  // and its size.
  Q_INVOKABLE void start();
  Q_INVOKABLE void next();
  Q_INVOKABLE void back();
  // Hands the choice to the application model; finished() follows when it was saved.
  Q_INVOKABLE void finish();
  // "size.largerControls" and the other label keys.
  Q_INVOKABLE QString sizeLabelKey(const QString& size) const;
  // "width × height" of the chosen model's mode at the size in points; empty when there is none.
  Q_INVOKABLE QString sizeCaption(const QString& size) const;

 signals:
  void appModelChanged();
  void stepChanged();
  void onLastStepChanged();
  void selectedIDChanged();
  void sizeChanged();
  void availableChanged();
  void canAdvanceChanged();
  void selectedNameChanged();
  void aspectRatioChanged();
  void previewScaleChanged();
  void usageDataOfferedChanged();
  void sharesUsageDataChanged();
  // The choice was saved and the setup is complete.
  void finished();

 private:
  AppModel* model() const;
  QObject* appModelObject() const;
  QString sizeText() const;
  void setSizeText(const QString& size);
  QCoro::Task<void> runFinish(DisplaySelection selection);

  ModelBinding binding_{*this, "appModel"};
  std::unique_ptr<ModelUsageData> modelUsageData_;
  UsageDataSwitch* usageData_ = nullptr;
  int step_ = 0;
  QString selectedID_;
  DisplaySize size_ = DisplaySize::native;
};

}  // namespace korvanite
