#include <QByteArray>

#include "fuzz_support.h"
#include "protocol/protocol_reader.h"
#include "protocol/schedule.h"

namespace {

void walkRamps(const std::vector<pravik::protocol::Step>& steps) {
    for (const auto& step : steps) {
        if (step.kind == pravik::protocol::StepKind::ramp) {
            const std::int64_t count = pravik::protocol::rampPointCount(step.ramp);
            // Both ends and the middle: the arithmetic at the bounds the reader lets through.
            for (std::int64_t k : {std::int64_t{0}, count / 2, count - 1}) {
                (void)pravik::protocol::rampPoint(step.ramp, k);
            }
        }
        walkRamps(step.repeat.steps);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (pravik::fuzz::initialize(), true);
    (void)ready;
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto result = pravik::protocol::readProtocol(text);
    if (!result.protocol) {
        return 0;
    }
    // What a file that reads asks of a run must stay bounded: the schedule unrolls every repeat.
    const auto schedule = pravik::protocol::planSchedule(*result.protocol);
    if (schedule.steps.size() > static_cast<std::size_t>(pravik::protocol::kMaxPlannedSteps)) {
        __builtin_trap();
    }
    walkRamps(result.protocol->steps);
    return 0;
}
