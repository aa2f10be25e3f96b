#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <vector>

#include "link/port_reader.h"
#include "link/serial_backend.h"
#include "support/pty_board.h"

namespace pravik {
namespace {

using testing::PtyBoard;
using testing::waitUntil;

constexpr std::uint64_t kConnectionId = 42;

// A board on a pseudo-terminal, its port opened through the real backend, and a reader that
// records what reaches the GUI thread.
class PortReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(_board.ok());
        OpenResult opened = makeSystemSerialBackend()->open(_board.path());
        ASSERT_NE(opened.port, nullptr) << opened.error.message.toStdString();
        _port = std::move(opened.port);
        _reader = std::make_unique<PortReader>(
            *_port, kConnectionId, &_receiver,
            [this](std::uint64_t id, const QByteArray& chunk) {
                _ids.push_back(id);
                _received += chunk;
                _offGuiThread |= QThread::currentThread() != _receiver.thread();
            },
            [this](std::uint64_t id, const PortError& error) {
                _ids.push_back(id);
                _errors.push_back(error);
                _offGuiThread |= QThread::currentThread() != _receiver.thread();
            });
    }

    void TearDown() override {
        _reader.reset();
        // Chunks posted before a stop still arrive; they must not reach a destroyed fixture.
        QCoreApplication::removePostedEvents(&_receiver);
    }

    PtyBoard _board;
    QObject _receiver;
    std::unique_ptr<SerialPort> _port;
    std::unique_ptr<PortReader> _reader;
    QByteArray _received;
    std::vector<std::uint64_t> _ids;
    std::vector<PortError> _errors;
    bool _offGuiThread = false;
};

TEST_F(PortReaderTest, DeliversEveryByteOnTheReceiverThreadTaggedWithTheConnection) {
    _reader->start();
    const QByteArray parts[] = {"System rea", "dy\r\n", "FLOW=1.25\nPRESS", "URE=3\n"};
    QByteArray expected;
    for (const QByteArray& part : parts) {
        ASSERT_TRUE(_board.send(part));
        expected += part;
        ASSERT_TRUE(testing::waitUntil([&] { return _received.size() >= expected.size(); }));
    }
    EXPECT_EQ(_received, expected);
    EXPECT_FALSE(_offGuiThread);
    EXPECT_TRUE(_errors.empty());
    for (const std::uint64_t id : _ids) {
        EXPECT_EQ(id, kConnectionId);
    }
}

TEST_F(PortReaderTest, NothingIsReadAfterStop) {
    _reader->start();
    ASSERT_TRUE(_board.send("before\n"));
    ASSERT_TRUE(testing::waitUntil([&] { return _received == "before\n"; }));

    _reader->stop();
    _reader->stop();
    ASSERT_TRUE(_board.send("after\n"));
    // The bytes did reach the port, so the reader would have had them had it still run.
    QByteArray pending;
    ASSERT_TRUE(testing::waitUntil([&] {
        pending += _port->waitAndRead(50).bytes;
        return pending == "after\n";
    }));
    EXPECT_EQ(_received, "before\n");
}

TEST_F(PortReaderTest, StopBeforeStartAndRestartAfterStopWork) {
    _reader->stop();
    _reader->start();
    _reader->stop();
    _reader->start();
    ASSERT_TRUE(_board.send("again\n"));
    ASSERT_TRUE(testing::waitUntil([&] { return _received == "again\n"; }));
}

// An unplugged board: the model closes the port on this error, so it must come exactly once and
// carry a code the model can show.
TEST_F(PortReaderTest, BoardSideHangupIsReportedOnceWithACode) {
    _reader->start();
    ASSERT_TRUE(_board.send("last words\n"));
    ASSERT_TRUE(testing::waitUntil([&] { return _received == "last words\n"; }));

    _board.hangUp();
    ASSERT_TRUE(testing::waitUntil([&] { return !_errors.empty(); }));
    _reader->stop();
    QCoreApplication::processEvents();
    ASSERT_EQ(_errors.size(), 1U);
    EXPECT_NE(_errors.front().code, 0);
    EXPECT_FALSE(_errors.front().message.isEmpty());
    EXPECT_FALSE(_offGuiThread);
}

}  // namespace
}  // namespace pravik
