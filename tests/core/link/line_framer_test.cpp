#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <string>
#include <vector>

#include "link/line_framer.h"
#include "link/port_reader.h"
#include "link/serial_backend.h"
#include "support/pty_board.h"

namespace pravik {
namespace {

using testing::PtyBoard;
using testing::waitUntil;

struct Framed {
    std::vector<std::string> lines;
    int discarded = 0;
    qsizetype maxPending = 0;

    void feed(LineFramer& framer, const QByteArray& chunk) {
        framer.feed(
            chunk.constData(), chunk.size(),
            [this](std::string_view line) { lines.emplace_back(trimLine(line)); },
            [this] { ++discarded; });
        maxPending = std::max(maxPending, framer.pendingSize());
    }
};

// A device that never ends its line must not make the program buffer without limit, and must not
// take the next, valid line down with it.
TEST(LineFramerTest, EndlessLineFromABoardIsDroppedOnceAndTheNextLineStillArrives) {
    PtyBoard board;
    ASSERT_TRUE(board.ok());
    OpenResult opened = makeSystemSerialBackend()->open(board.path());
    ASSERT_NE(opened.port, nullptr) << opened.error.message.toStdString();
    QObject receiver;
    LineFramer framer;
    Framed framed;
    PortReader reader(
        *opened.port, 1, &receiver,
        [&](std::uint64_t, const QByteArray& chunk) { framed.feed(framer, chunk); },
        [](std::uint64_t, const PortError&) {});
    reader.start();

    ASSERT_TRUE(board.send("System ready\r\n"));
    // The endless line ends with the board's next line end; the line after it is whole.
    ASSERT_TRUE(board.sendAll(std::string(1024 * 1024, 'x')));
    ASSERT_TRUE(board.send("\r\nV=1.5\r\n"));
    ASSERT_TRUE(waitUntil([&] { return framed.lines.size() >= 2; }));

    EXPECT_EQ(framed.lines, (std::vector<std::string>{"System ready", "V=1.5"}));
    EXPECT_EQ(framed.discarded, 1);
    EXPECT_EQ(framer.discardedLines(), 1U);
    EXPECT_LE(framed.maxPending, LineFramer::kMaxLineBytes);
    EXPECT_EQ(framer.pendingSize(), 0);
    reader.stop();
    QCoreApplication::removePostedEvents(&receiver);
}

// The limit is the line's length without its LF, however the line is cut into chunks.
TEST(LineFramerTest, LimitHoldsAtTheBoundaryInOneChunkOrByteWise) {
    const std::string fits(LineFramer::kMaxLineBytes, 'a');
    const std::string tooLong(LineFramer::kMaxLineBytes + 1, 'b');
    const QByteArray stream =
        QByteArray::fromStdString(fits + "\n" + tooLong + "\n" + "ok\n" + tooLong + tooLong + "\n");
    for (const qsizetype step : {stream.size(), qsizetype{1}, qsizetype{1000}}) {
        SCOPED_TRACE(step);
        LineFramer framer;
        Framed framed;
        for (qsizetype at = 0; at < stream.size(); at += step) {
            framed.feed(framer, stream.mid(at, step));
        }
        EXPECT_EQ(framed.lines, (std::vector<std::string>{fits, "ok"}));
        EXPECT_EQ(framed.discarded, 2);
        EXPECT_LE(framed.maxPending, LineFramer::kMaxLineBytes);
    }
}

}  // namespace
}  // namespace pravik
