/*
 * Reads arbitrary bytes as a remote request and builds the matching reply, an error or a result.
 */
#include <QByteArray>

#include "fuzz_support.h"
#include "remote/request_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (pravik::fuzz::initialize(), true);
    (void)ready;
    const QByteArray message(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto read = pravik::remote::readRequest(message);
    // Exactly one of the two, and whatever the server would answer can be written.
    if (read.request.has_value() == read.error.has_value()) {
        __builtin_trap();
    }
    // Past the trap, no error means the request is set, so the else branch may dereference it.
    if (read.error) {
        (void)pravik::remote::errorMessage(read.error->id, read.error->code, read.error->message);
    } else {
        (void)pravik::remote::resultMessage(read.request->id, read.request->params);
    }
    return 0;
}
