#pragma once

#include <cstdint>
#include <memory>

#include "link/line_framer.h"
#include "link/port_reader.h"
#include "link/serial_backend.h"
#include "model/device_model.h"
#include "platform/one_shot.h"

namespace pravik {

// One open port: the handle, its reader, the bytes not yet ended by a line feed and the boot
// banner wait. A fresh one per successful open, with a fresh id, so a chunk read before a close
// can never be taken for one of a later connection on the same port.
struct DeviceModel::Connection {
    std::uint64_t id = 0;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<PortReader> reader;
    LineFramer framer;
    OneShot bootBanner;

    ~Connection() {
        // The reader must be gone before the port it reads from.
        if (reader) {
            reader->stop();
        }
        reader.reset();
        if (port) {
            port->close();
        }
    }
};

}  // namespace pravik
