// Renders the design-system gallery in the four palette columns (light, dark, and both with
// increased contrast) to PNG files, by default into Testing/design beside the build's bin folder.
#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <cstdio>

#include "Platform/UiEnvironment/EngineUi.h"
#include "Platform/UiEnvironment/HapticFeedbackPerformer.h"
#include "Platform/UiEnvironment/UiEnvironment.h"

// Registers the design module's C++ types; generated with the module.
void qml_register_types_Korvanite_Design();

namespace {

using korvanite::platform::ColorScheme;
using korvanite::platform::ColorSchemeContrast;
using korvanite::platform::MotionPreference;
using korvanite::platform::UiOverrides;

struct Column {
  const char* name;
  ColorScheme scheme;
  ColorSchemeContrast contrast;
};

constexpr Column columns[] = {
    {"light", ColorScheme::light, ColorSchemeContrast::standard},
    {"dark", ColorScheme::dark, ColorSchemeContrast::standard},
    {"light-increased-contrast", ColorScheme::light, ColorSchemeContrast::increased},
    {"dark-increased-contrast", ColorScheme::dark, ColorSchemeContrast::increased},
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  qml_register_types_Korvanite_Design();
  const QStringList arguments = app.arguments();
  const QString folder = arguments.size() > 1
                             ? arguments.at(1)
                             : QDir(QCoreApplication::applicationDirPath()).filePath("../Testing/design");
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "krv-design-gallery: cannot create %s\n", qPrintable(folder));
    return 1;
  }
  const auto environment = korvanite::platform::UiEnvironment::fromProcess();
  korvanite::platform::SilentHapticFeedbackPerformer haptics;
  for (const Column& column : columns) {
    // Motion is reduced so every spring has already settled when the page is captured.
    environment->setOverrides(UiOverrides{column.scheme, column.contrast, MotionPreference::reduced});
    QQuickView view;
    korvanite::platform::EngineUi(*environment, haptics).attachTo(*view.engine());
    view.engine()->addImportPath("qrc:/qt/qml");
    view.setSource(QUrl("qrc:/gallery/Gallery/Gallery.qml"));
    if (view.status() != QQuickView::Ready) {
      for (const auto& error : view.errors()) {
        std::fprintf(stderr, "krv-design-gallery: %s\n", qPrintable(error.toString()));
      }
      return 1;
    }
    view.show();
    const QString path = QDir(folder).filePath(QString("gallery-%1.png").arg(column.name));
    if (!view.grabWindow().save(path)) {
      std::fprintf(stderr, "krv-design-gallery: cannot write %s\n", qPrintable(path));
      return 1;
    }
    std::printf("%s\n", qPrintable(QDir::cleanPath(path)));
  }
  return 0;
}
