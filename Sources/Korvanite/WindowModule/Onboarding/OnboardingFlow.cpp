/*
 * Holds the setup assistant's own state, the step, chosen model and size, and reports each change
 * to binding_ under an "own." key, while availability, names, aspect ratios and mode captions are
 * read live from the attached AppModel. The usage-data switch is either a ModelUsageData built for
 * that model or one supplied through setUsageDataSwitch. start() seeds the choice from the
 * controller's saved selection, next() and back() move between step 0 and lastStep, and finish()
 * hands a DisplaySelection to AppModel::finishSetup in a coroutine that emits finished() only when
 * the save succeeded.
 */
#include "Sources/Korvanite/WindowModule/Onboarding/OnboardingFlow.h"

#include <algorithm>

#include "Sources/DisplayCore/Model/DisplayConfiguration.h"
#include "Sources/Korvanite/Program/Model/AppModel.h"
#include "Sources/Korvanite/WindowModule/Design/Types/PreviewScale.h"
#include "Sources/Korvanite/WindowModule/Onboarding/UsageDataSwitch.h"

namespace korvanite {

namespace {

// A string_view need not end in a terminator, so its size is passed along.
QString text(std::string_view value) {
  return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

}  // namespace

OnboardingFlow::OnboardingFlow(QObject* parent) : QObject(parent) {
  binding_.remember();
}

AppModel* OnboardingFlow::model() const {
  return binding_.model();
}

QObject* OnboardingFlow::appModelObject() const {
  return model();
}

void OnboardingFlow::setAppModel(QObject* model) {
  if (!binding_.attach(qobject_cast<AppModel*>(model))) {
    return;
  }
  // The model's own analytics service offers the usage data unless another switch took its place.
  const bool ownSwitch = usageData_ == modelUsageData_.get();
  modelUsageData_ = this->model() ? std::make_unique<ModelUsageData>(*this->model()) : nullptr;
  if (ownSwitch) {
    // Repointed right after the reset, because the old ModelUsageData it pointed to has just been
    // destroyed; detaching leaves both null.
    usageData_ = modelUsageData_.get();
  }
  emit appModelChanged();
  binding_.refresh();
}

void OnboardingFlow::setUsageDataSwitch(UsageDataSwitch* usageData) {
  usageData_ = usageData;
  // No equality check, so even setting the same switch reports a change.
  binding_.changed("own.usageData");
}

void OnboardingFlow::setSelectedID(const QString& id) {
  if (id == selectedID_) {
    return;
  }
  selectedID_ = id;
  if (model()) {
    const auto remembered = model()->controller().selection(id.toStdString());
    // A model with a remembered "dense" selection brings dense along; a model never chosen before
    // falls back to native. Without a model the size is kept, yet "own.size" is still reported.
    size_ = remembered ? remembered->size : DisplaySize::native;
  }
  binding_.changed({"own.selectedID", "own.size"});
}

void OnboardingFlow::setSize(DisplaySize size) {
  if (size != size_) {
    size_ = size;
    binding_.changed("own.size");
  }
}

QString OnboardingFlow::sizeText() const {
  return text(rawValue(size_));
}

void OnboardingFlow::setSizeText(const QString& size) {
  // The ruler only offers the four sizes; anything else leaves the choice as it is.
  if (const auto parsed = fromRawValue<DisplaySize>(size.toStdString())) {
    setSize(*parsed);
  }
}

QStringList OnboardingFlow::sizes() const {
  QStringList result;
  for (const DisplaySize size : allCases<DisplaySize>()) {
    result.append(text(rawValue(size)));
  }
  return result;
}

bool OnboardingFlow::available() const {
  if (!model()) {
    return false;
  }
  const DisplayController& controller = model()->controller();
  // Both conditions must hold: a controller that is inactive but still busy does not make the
  // setup available.
  return controller.phase() == DisplayPhase::inactive && !controller.isBusy();
}

QString OnboardingFlow::selectedName() const {
  if (!model()) {
    return {};
  }
  return QString::fromStdString(model()->modelName(selectedID_.toStdString()));
}

double OnboardingFlow::aspectRatio() const {
  if (!model()) {
    return ProductCatalog::defaultAspectRatio;
  }
  return model()->catalog().aspectRatio(selectedID_.toStdString());
}

double OnboardingFlow::previewScale() const {
  return korvanite::previewScale(size_);
}

bool OnboardingFlow::usageDataOffered() const {
  return usageData_ && usageData_->isAvailable();
}

bool OnboardingFlow::sharesUsageData() const {
  return usageData_ && usageData_->isEnabled();
}

void OnboardingFlow::setSharesUsageData(bool enabled) {
  // Ignored when nothing is offered, and a value equal to the current one neither writes nor
  // reports.
  if (!usageDataOffered() || enabled == usageData_->isEnabled()) {
    return;
  }
  usageData_->setEnabled(enabled);
  binding_.changed("own.usageData");
}

std::optional<DisplayMode> OnboardingFlow::mode(DisplaySize size) const {
  if (!model()) {
    return std::nullopt;
  }
  const ProductCatalog& catalog = model()->catalog();
  const IPadGeometry* geometry = catalog.geometryOfModel(selectedID_.toStdString());
  if (!geometry) {
    return std::nullopt;
  }
  try {
    // DisplayConfiguration::make can throw for this geometry, so the throw is caught below.
    return DisplayConfiguration::make(*geometry, size, catalog.metadata.publicName).selectedMode();
  } catch (const std::exception&) {
    // A geometry the catalog cannot turn into modes: the ruler shows no captions.
    return std::nullopt;
  }
}

void OnboardingFlow::start() {
  if (!model()) {
    return;
  }
  const auto& saved = model()->controller().selectedSelection();
  QString id;
  if (saved) {
    const auto& models = model()->catalog().models;
    const auto offered = std::find_if(models.begin(), models.end(), [&](const auto& model) {
      // A saved model that is legacy-only or gone from the catalog leaves the id empty, so
      // canAdvance is false until the user picks one.
      return model.id == saved->modelID && !model.legacyOnly;
    });
    if (offered != models.end()) {
      id = QString::fromStdString(offered->id);
    }
  }
  // The size is set first: when the id differs from the current one, setSelectedID then replaces
  // it with that model's remembered size or native; when both ids are empty it returns early and
  // the saved size stands.
  setSize(saved ? saved->size : DisplaySize::native);
  setSelectedID(id);
}

void OnboardingFlow::next() {
  // Step 0 without a chosen model stays put; step lastStep never advances, since finish() ends the
  // setup there.
  if (step_ < lastStep && canAdvance()) {
    ++step_;
    binding_.changed("own.step");
  }
}

void OnboardingFlow::back() {
  if (step_ > 0) {
    --step_;
    binding_.changed("own.step");
  }
}

void OnboardingFlow::finish() {
  // A finish under way keeps the controller busy, so a second press finds the setup unavailable.
  if (!model() || step_ != lastStep || !canAdvance() || !available()) {
    return;
  }
  // The task is not awaited here; the coroutine goes on while finish() returns.
  runFinish(DisplaySelection{selectedID_.toStdString(), size_});
}

QCoro::Task<void> OnboardingFlow::runFinish(DisplaySelection selection) {
  // The assistant may go with its window while the model saves; the model outlives every window.
  const QPointer<OnboardingFlow> self(this);
  // Taken before the co_await, because after it this object may already be destroyed.
  const QPointer<AppModel> model(this->model());
  const bool saved = co_await model->finishSetup(std::move(selection));
  // finished() is emitted only when the flow still exists and the model reported the selection
  // saved.
  if (self && saved) {
    emit finished();
  }
}

QString OnboardingFlow::sizeLabelKey(const QString& size) const {
  const auto parsed = fromRawValue<DisplaySize>(size.toStdString());
  if (!parsed) {
    return {};
  }
  // Each of the four sizes maps to a label key; the empty fallback after the switch is taken only
  // for a value outside them.
  switch (*parsed) {
    case DisplaySize::native:
      return QStringLiteral("size.largerControls");
    case DisplaySize::roomy:
      return QStringLiteral("size.moreSpace");
    case DisplaySize::dense:
      return QStringLiteral("size.lotsOfSpace");
    case DisplaySize::maximum:
      return QStringLiteral("size.maximumSpace");
  }
  return {};
}

QString OnboardingFlow::sizeCaption(const QString& size) const {
  const auto parsed = fromRawValue<DisplaySize>(size.toStdString());
  const auto found = parsed ? mode(*parsed) : std::nullopt;
  if (!found) {
    return {};
  }
  // A mode of 1366 by 1024 gives "1366 × 1024", with a narrow no-break space on each side of the
  // sign.
  return QString::number(found->width()) + QStringLiteral(" × ") + QString::number(found->height());
}

}  // namespace korvanite
