#include <QApplication>
#include <QLocale>

#include "application_shell.h"
#include "model/device_model.h"
#include "platform/storage.h"
#include "startup.h"
#include "theme.h"

int main(int argc, char** argv) {
    pravik::ui::ignoreBrokenPipes();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QLatin1String(pravik::kOrganizationName));
    QApplication::setApplicationName(QLatin1String(pravik::kApplicationName));
    QApplication::setApplicationVersion(QStringLiteral(PRAVIK_VERSION));
    const pravik::ui::StartupOptions options =
        pravik::ui::parseStartupOptions(QApplication::arguments());
    // One locale everywhere, so number fields read and show a point as decimal separator
    // whatever the desktop's language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // The window's size must be known before the window exists, so it is read first.
    const auto savedSize = pravik::ui::readSavedWindowSize();

    pravik::DeviceModel model;
    model.preferences().load();
    pravik::ui::followDebugOutputPreference(model.preferences());

    pravik::ui::applyCoosTheme(app);
    pravik::ui::ApplicationShell shell(model);
    shell.start(savedSize);
    if (!options.connectPorts.isEmpty()) {
        pravik::ui::connectAtStart(model, options.connectPorts);
    }
    return QApplication::exec();
}
