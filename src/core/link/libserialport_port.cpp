/*
 * Opens a serial device through libserialport, claims it, sets it to 115200 baud 8N1 and hands it
 * out as a port object; also lists the system's ports. Opening runs find, open, claim, configure,
 * then non-blocking mode, and a failed step frees what the earlier ones acquired. Afterwards the
 * library handle serves complete writes, flushing and closing, while the base class polls, reads
 * and writes on the raw descriptor taken from that handle. Closing resets both, so later calls
 * report a closed port or do nothing.
 */
#include "link/libserialport_port.h"

#include <fcntl.h>
#include <libserialport.h>

#include <cerrno>

#include "platform/log_categories.h"

namespace pravik {

namespace {

// The library has a system error (code and text) only after SP_ERR_FAIL; its other failures are
// its own and get its return value as the code.
PortError libraryError(sp_return result, const QString& doing) {
    if (result == SP_ERR_FAIL) {
        // The library allocates this text; fromLocal8Bit copies it into the error, so it can be
        // freed before returning.
        char* text = sp_last_error_message();
        PortError error{sp_last_error_code(),
                        doing + QStringLiteral(": ") + QString::fromLocal8Bit(text)};
        sp_free_error_message(text);
        return error;
    }
    QString reason;
    switch (result) {
        case SP_ERR_ARG:
            reason = QStringLiteral("invalid argument");
            break;
        case SP_ERR_MEM:
            reason = QStringLiteral("out of memory");
            break;
        case SP_ERR_SUPP:
            reason = QStringLiteral("not supported by this port");
            break;
        default:
            reason = QStringLiteral("error %1").arg(static_cast<int>(result));
            break;
    }
    // The library's codes are negative (SP_ERR_ARG is -1), so they cannot be mistaken for the
    // positive errno values of the branch above.
    return PortError{static_cast<int>(result), doing + QStringLiteral(": ") + reason};
}

// Takes over port, which may be null when the lookup itself failed. The caller says through opened
// whether sp_close is due, since a port that never opened must only be freed.
OpenResult failedOpen(sp_port* port, bool opened, sp_return result, const QString& doing) {
    OpenResult failed;
    // Built before the cleanup: closing or freeing the port could overwrite the system error that
    // libraryError reads.
    failed.error = libraryError(result, doing);
    if (port != nullptr) {
        if (opened) {
            sp_close(port);
        }
        sp_free_port(port);
    }
    return failed;
}

// The settings in the order the boards' firmware was brought up with: baud, parity, data bits,
// CTS, RTS, DTR, stop bits, XON/XOFF. A config left unset keeps the port's current value.
sp_return configure(sp_port* port) {
    sp_port_config* config = nullptr;
    sp_return result = sp_new_config(&config);
    if (result != SP_OK) {
        return result;
    }
    // All eight setters run, in this order, before the first result is checked. They only fill the
    // config object, so a failure among them leaves the port's settings untouched; sp_set_config
    // below applies them together.
    const sp_return steps[] = {
        sp_set_config_baudrate(config, 115200), sp_set_config_parity(config, SP_PARITY_NONE),
        sp_set_config_bits(config, 8),          sp_set_config_cts(config, SP_CTS_IGNORE),
        sp_set_config_rts(config, SP_RTS_ON),   sp_set_config_dtr(config, SP_DTR_ON),
        sp_set_config_stopbits(config, 1),      sp_set_config_xon_xoff(config, SP_XONXOFF_DISABLED),
    };
    for (const sp_return step : steps) {
        if (step != SP_OK) {
            sp_free_config(config);
            return step;
        }
    }
    result = sp_set_config(port, config);
    sp_free_config(config);
    return result;
}

}  // namespace

OpenResult LibserialportPort::open(const QString& path) {
    const QByteArray encoded = path.toLocal8Bit();
    sp_port* port = nullptr;
    sp_return result = sp_get_port_by_name(encoded.constData(), &port);
    if (result != SP_OK) {
        return failedOpen(nullptr, false, result, QStringLiteral("cannot find ") + path);
    }
    result = sp_open(port, SP_MODE_READ_WRITE);
    if (result != SP_OK) {
        // EBUSY: another holder set TIOCEXCL.
        if (result == SP_ERR_FAIL && sp_last_error_code() == EBUSY) {
            // The port never opened, so it is only freed. The caller gets the same EBUSY and
            // message as when the lock in claimExclusively is held elsewhere.
            sp_free_port(port);
            return OpenResult{nullptr, PortError{EBUSY, portInUseMessage(path)}};
        }
        return failedOpen(port, false, result, QStringLiteral("cannot open ") + path);
    }
    int fd = -1;
    result = sp_get_port_handle(port, &fd);
    if (result != SP_OK || fd < 0) {
        // A negative descriptor can come with SP_OK, which is 0 and would read as "no error";
        // SP_ERR_ARG stands in so the failure keeps a non-zero code.
        return failedOpen(port, true, result == SP_OK ? SP_ERR_ARG : result,
                          QStringLiteral("port did not stay open: ") + path);
    }
    // Before any setting changes: the line belongs to whoever holds it.
    if (PortError claim = claimExclusively(fd, path); claim.code != 0) {
        // The claim already carries a complete PortError, so it is passed on whole instead of
        // going through failedOpen, which builds its error from a library result.
        sp_close(port);
        sp_free_port(port);
        return OpenResult{nullptr, std::move(claim)};
    }
    result = configure(port);
    if (result != SP_OK) {
        return failedOpen(port, true, result, QStringLiteral("cannot configure ") + path);
    }
    // Our wait reads and writes without blocking; the library's own blocking write copes with
    // either mode.
    const int flags = ::fcntl(fd, F_GETFL);
    // readAvailable reads until EAGAIN; on a blocking descriptor its last read would stall once
    // the input is drained.
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) {
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }

    qCDebug(lcLink) << "opened" << path << "through libserialport";
    // From here the object owns the handle, and its close() frees it. The constructor is private,
    // so std::make_unique could not call it.
    return OpenResult{std::unique_ptr<SerialPort>(new LibserialportPort(port, fd)), {}};
}

LibserialportPort::~LibserialportPort() {
    // Named with its class because virtual dispatch no longer reaches further down during
    // destruction. After an explicit close() this does nothing.
    LibserialportPort::close();
}

bool LibserialportPort::isOpen() const {
    return _port != nullptr;
}

WriteResult LibserialportPort::writeAll(const QByteArray& data, int timeoutMs) {
    if (_port == nullptr) {
        return WriteResult{false, systemError(EBADF, QStringLiteral("port is closed"))};
    }
    if (data.isEmpty()) {
        return {};
    }
    // A timeout of 0 means "wait for ever" to the library; ours means "do not wait".
    const sp_return wrote =
        timeoutMs > 0
            ? sp_blocking_write(_port, data.constData(), static_cast<std::size_t>(data.size()),
                                static_cast<unsigned>(timeoutMs))
            : sp_nonblocking_write(_port, data.constData(), static_cast<std::size_t>(data.size()));
    // Negative results are library errors; anything else is the number of bytes accepted.
    if (wrote < 0) {
        return WriteResult{false, libraryError(wrote, QStringLiteral("write"))};
    }
    // A short write counts as a failure, also with a timeout of 0: 4 of 10 bytes accepted gives
    // ETIMEDOUT. Those 4 are already with the port, so sending the whole block again would repeat
    // them.
    if (wrote < data.size()) {
        return WriteResult{
            false, PortError{ETIMEDOUT, QStringLiteral("wrote only %1 of %2 bytes within %3 ms")
                                            .arg(static_cast<int>(wrote))
                                            .arg(data.size())
                                            .arg(timeoutMs)}};
    }
    return {};
}

void LibserialportPort::flushBuffers() {
    if (_port != nullptr) {
        // Drops both received bytes not yet read and written bytes not yet sent.
        sp_flush(_port, SP_BUF_BOTH);
    }
}

void LibserialportPort::close() {
    if (_port != nullptr) {
        // Needs the descriptor still open, so it comes before sp_close, which also closes _fd: the
        // descriptor belongs to the library handle and is never closed separately.
        releaseExclusive(_fd);
        sp_close(_port);
        sp_free_port(_port);
        _port = nullptr;
        _fd = -1;
    }
}

QStringList listLibserialportPorts() {
    QStringList names;
    sp_port** ports = nullptr;
    const sp_return result = sp_list_ports(&ports);
    if (result != SP_OK) {
        qCWarning(lcLink) << "listing serial ports failed:"
                          << libraryError(result, QStringLiteral("list")).message;
        return names;
    }
    // The array has no count; a null pointer marks its end.
    for (sp_port** port = ports; *port != nullptr; ++port) {
        names.append(QString::fromLocal8Bit(sp_get_port_name(*port)));
    }
    sp_free_port_list(ports);
    return names;
}

std::vector<PortListing> describeLibserialportPorts() {
    std::vector<PortListing> listings;
    sp_port** ports = nullptr;
    const sp_return result = sp_list_ports(&ports);
    if (result != SP_OK) {
        qCWarning(lcLink) << "listing serial ports failed:"
                          << libraryError(result, QStringLiteral("list")).message;
        return listings;
    }
    // The texts come from the device: a null is "not told", never a text.
    const auto text = [](const char* value) {
        // Padding is trimmed, so a text of spaces alone ends up empty.
        return value != nullptr ? QString::fromUtf8(value).trimmed() : QString();
    };
    for (sp_port** port = ports; *port != nullptr; ++port) {
        PortListing listing{.name = QString::fromLocal8Bit(sp_get_port_name(*port))};
        switch (sp_get_port_transport(*port)) {
            case SP_TRANSPORT_USB:
                listing.kind = PortListing::Kind::usb;
                listing.product = text(sp_get_port_usb_product(*port));
                listing.manufacturer = text(sp_get_port_usb_manufacturer(*port));
                listing.serialNumber = text(sp_get_port_usb_serial(*port));
                break;
            case SP_TRANSPORT_NATIVE:
                listing.kind = PortListing::Kind::builtIn;
                break;
            // Other transports, such as Bluetooth, keep the listing's default kind and are still
            // listed by name.
            default:
                break;
        }
        listings.push_back(std::move(listing));
    }
    // Frees the ports along with the array, which is fine only because each listing holds its own
    // copies of the texts.
    sp_free_port_list(ports);
    return listings;
}

}  // namespace pravik
