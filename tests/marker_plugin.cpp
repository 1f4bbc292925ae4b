// SPDX-License-Identifier: GPL-3.0-or-later
// A generic plugin that only leaves a mark: Qt creating it writes the file that
// ORVANE_PLUGIN_MARKER names. Whether a program loaded it is then plain to see.
#include <QFile>
#include <QGenericPlugin>

class MarkerPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "marker_plugin.json")

public:
    QObject* create(const QString&, const QString&) override {
        QFile marker(qEnvironmentVariable("ORVANE_PLUGIN_MARKER"));
        if (!marker.open(QIODevice::WriteOnly)) {
            qWarning("marker plugin: cannot write %s", qPrintable(marker.fileName()));
        }
        return new QObject; // the application deletes its generic plugins
    }
};

#include "marker_plugin.moc"
