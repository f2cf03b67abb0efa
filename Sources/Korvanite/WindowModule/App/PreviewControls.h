// What the interface-preview window asks of the model beyond its plain properties: whether the
// application runs as the interface preview, and the simulated display error that shows the menu in
// its recovery state. Main thread only.
#pragma once

#include <QObject>

#include "Sources/Korvanite/Program/Model/AppModel.h"

namespace korvanite {

class PreviewControls : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isUIPreview READ isUIPreview CONSTANT)

 public:
  explicit PreviewControls(AppModel& model, QObject* parent = nullptr);

  bool isUIPreview() const { return model_.isUIPreview(); }

  // Makes the simulated backend fail as if the arrangement needed restoring (nothing without one), then
  // shows the menu page, where that state is seen.
  Q_INVOKABLE void simulateError();

 private:
  AppModel& model_;
};

}  // namespace korvanite
