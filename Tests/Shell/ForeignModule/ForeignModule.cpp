// A Qt plugin that offers another interface than the window module: what a wrong file in the module's
// place looks like to the loader.
#include <QObject>
#include <QtPlugin>

class ForeignModule : public QObject {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "io.korvanite.Tests.ForeignModule/1")
};

#include "ForeignModule.moc"
