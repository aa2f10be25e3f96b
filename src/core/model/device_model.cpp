#include "model/device_model.h"

namespace pravik {

DeviceModel::DeviceModel(QObject* parent) : QObject(parent) {}

DeviceModel::~DeviceModel() = default;

void DeviceModel::showSnackBar(const QString& message) {
    emit snackBarRequested(message);
}

}  // namespace pravik
