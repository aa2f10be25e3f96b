#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace pravik {
class DeviceModel;
class Prompter;
}  // namespace pravik

namespace pravik::ui {

// Where an update was started from and whom it talks to.
struct FirmwareUpdateContext {
    // The view that started the update (the device strip). Once it is gone the update asks
    // nothing more and shows nothing more; it only gives the board its port back.
    QPointer<QWidget> widget;
    QPointer<DeviceModel> model;
    Prompter* prompter = nullptr;  // lives at least as long as widget
};

// Replaces the firmware of the board on port from a package folder the user picks, with the
// flashing tool at esptoolPath: checks the package, releases the port, makes sure the connected
// chip is the one the package is for, asks, flashes behind a progress dialog, and opens the port
// again. Every failure is reported here; the caller does not wait for it.
QCoro::Task<> updateFirmware(FirmwareUpdateContext context, QString port, QString esptoolPath);

}  // namespace pravik::ui
