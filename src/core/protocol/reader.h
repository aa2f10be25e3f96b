#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/protocol.h"
#include "protocol/protocol_reader.h"
#include "protocol/read_fields.h"

// The reader behind protocol_reader.h. protocol_reader.cpp reads a file's layout (the format,
// the boards, the safe state, the steps and their repeats); read_board_steps.cpp reads the steps
// that act on a board or read one (set, ramp, wait until, a safe state's set steps).
namespace pravik::protocol {

class Reader {
  public:
    explicit Reader(std::vector<ReadError>& errors) : _errors(errors) {}

    std::optional<Protocol> read(const Json& root);
    // One step's members on their own, for a board of the given generation, read by readInto as
    // a step of a protocol that names that board alone; members hold no "board".
    template <typename Value>
    std::optional<Value> readLone(const Json& members, Generation generation,
                                  void (Reader::*readInto)(Fields&, Value&));

    // The kinds of step another caller hands in alone.
    void readSet(Fields& fields, SetAction& action);
    void readWaitUntil(Fields& fields, WaitUntil& wait);

  private:
    void readBoards(const Json& boards, Fields& fields, Protocol& protocol);
    void readSafeState(const Json& safe, Fields& fields, Protocol& protocol);
    std::vector<Step> readSteps(const Json& steps, const QString& prefix, int depth,
                                std::int64_t& planned);
    std::optional<Step> readStep(const Json& item, const QString& number, int depth,
                                 std::int64_t& planned);
    // The members of the step's kind (the position in the kinds' list); false when a repeat
    // could not be read, so neither can the step.
    bool readKind(std::size_t kind, Fields& fields, int depth, std::int64_t& planned, Step& step);
    bool readRepeat(Fields& fields, const QString& number, int depth, std::int64_t& planned,
                    Repeat& repeat);
    // Said once, at the step where the count passed the limit.
    void tooManySteps(const Context& context, const QString& member);

    std::optional<std::size_t> boardOf(Fields& fields);
    // The operation and the members that address its place; false when the rest cannot be read.
    bool readTarget(Fields& fields, SetAction& action, bool ramp);
    std::optional<SetAction> readSafeAction(const Json& item, const Context& context);
    void readRamp(Fields& fields, Ramp& ramp);

    std::vector<ReadError>& _errors;
    Protocol* _protocol = nullptr;
    bool _tooManySteps = false;
};

}  // namespace pravik::protocol
