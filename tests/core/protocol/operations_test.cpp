/*
 * Holds the table of operations and the protocol reader to each other, so that neither can change
 * alone. The first test builds a step's members from a row, has the reader accept them, then
 * removes each member in turn and adds a foreign one, expecting a refusal both times. The second
 * checks lookup by name and generation, and the rules that each row must keep.
 */
#include "protocol/operations.h"

#include <gtest/gtest.h>

#include "protocol/protocol_reader.h"
#include "support/qt_printers.h"

namespace pravik::protocol {
namespace operations_test {
namespace {

using Json = nlohmann::ordered_json;

// A step's members as a file would write them for the row: its place and one accepted value
// of each member.
Json membersOf(const OperationRow& row, Generation generation) {
    // Generation 3 is addressed by a location text. A generation-2 row has a numbered address or
    // none, and in the last case no place is written at all.
    Json members = Json::object();
    if (generation == Generation::gen3) {
        members["location"] = "SC11";
    } else if (row.address != Address::none) {
        // Files count addresses from 1, so the count itself is the highest valid address. Using it
        // also shows that the upper end is accepted.
        members[addressName(row.address)] = addressCount(row.address);
    }
    for (const ValueMember& member : row.members) {
        switch (member.kind) {
            case ValueKind::number:
            case ValueKind::whole:
                // The upper bound is taken because it must itself be valid; a reader that excluded
                // it would fail here.
                members[member.name] = member.high;
                break;
            case ValueKind::flag:
                members[member.name] = true;
                break;
            case ValueKind::choice:
                // The last choice is valid only if the reader knows the list to its end.
                members[member.name] = member.choices.back();
                break;
            case ValueKind::sensor:
                members[member.name] = "Pressure";
                break;
        }
    }
    return members;
}

// Whatever a row names, the reader takes, and it takes nothing the row does not name: the step
// dialog, the remote methods and files all write what the rows list.
TEST(OperationsTest, TheReaderTakesExactlyTheMembersOfEachRow) {
    for (const OperationRow& row : operations()) {
        for (const Generation generation : {Generation::gen2, Generation::gen3}) {
            // A row may belong to one generation only, and the reader refuses its operation for
            // the other.
            if (!row.offeredOn(generation)) {
                continue;
            }
            const Json members = membersOf(row, generation);
            const SetActionRead read = readSetAction(row.operation, members, generation);
            ASSERT_TRUE(read.action) << row.name << ": " << read.errors.front().text.toStdString();
            EXPECT_EQ(read.action->operation, row.operation);
            for (const auto& [name, value] : members.items()) {
                Json without = members;
                // One member is removed from a fresh copy each time, so the first error must name
                // exactly that one. This makes each member of a row mandatory: an optional one
                // would fail here.
                without.erase(name);
                const SetActionRead missing = readSetAction(row.operation, without, generation);
                ASSERT_FALSE(missing.errors.empty()) << row.name << " without " << name;
                EXPECT_EQ(missing.errors.front().member, QString::fromStdString(name)) << row.name;
            }
            Json extra = members;
            extra["strange"] = 1;
            EXPECT_FALSE(readSetAction(row.operation, extra, generation).errors.empty())
                << row.name;
        }
    }
}

TEST(OperationsTest, RowsAreFoundByNameOnlyOnTheirGenerations) {
    // The row is dereferenced at once, so a name missing from the table crashes this test instead
    // of failing an expectation.
    EXPECT_EQ(operationRow(u"setPumpVoltage", Generation::gen3)->operation,
              Operation::setPumpVoltage);
    EXPECT_EQ(operationRow(u"setPumpVoltage", Generation::gen2), nullptr);
    EXPECT_EQ(operationRow(u"setPumpAmplitude", Generation::gen2)->operation,
              Operation::setPumpAmplitude);
    EXPECT_EQ(operationRow(u"switchSensor", Generation::gen2)->operation, Operation::switchSensor);
    EXPECT_EQ(operationRow(u"jump", Generation::gen3), nullptr);
    for (const OperationRow& row : operations()) {
        // Comparing addresses shows that the lookup returns the table's own row and not a copy,
        // and that no two rows share an operation.
        EXPECT_EQ(&operationRow(row.operation), &row);
        EXPECT_TRUE(row.offeredOn(Generation::gen2) || row.offeredOn(Generation::gen3)) << row.name;
        // The members are looked at only for rows that ramp, so front() is not called on an empty
        // list of a row without members. A ramp drives the first member, which therefore has to be
        // numeric.
        EXPECT_TRUE(!row.ramps || row.members.front().kind == ValueKind::number ||
                    row.members.front().kind == ValueKind::whole)
            << row.name << " ramps a member that is no number";
    }
}

}  // namespace
}  // namespace operations_test
}  // namespace pravik::protocol
