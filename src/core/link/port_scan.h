#pragma once

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "link/serial_backend.h"

namespace pravik {

// Lists the backend's ports on a thread of the global pool and resumes on the application's
// thread with the names, or none when the scan failed (said as a warning). Listing ports can take
// seconds right after a board was plugged in, so no caller on the GUI thread lists them itself.
// The backend is shared with the scan, so a scan outlives the registry that started it safely.
[[nodiscard]] QCoro::Task<std::optional<QStringList>> scanPorts(
    std::shared_ptr<SerialBackend> backend);
// The same with what each port is (see SerialBackend::describePorts), for the connect menu.
[[nodiscard]] QCoro::Task<std::optional<std::vector<PortListing>>> describePorts(
    std::shared_ptr<SerialBackend> backend);

}  // namespace pravik
