#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "link/port_reader.h"
#include "link/serial_backend.h"
#include "support/pty_board.h"

namespace pravik {
namespace {

using testing::PtyBoard;
using testing::waitUntil;

constexpr std::uint64_t kConnectionId = 42;
// The most a port hands over in one read.
constexpr qsizetype kMaxChunk = qsizetype{64} * 1024;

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
                _mostUnhandled = std::max(_mostUnhandled, _reader->unhandledBytes());
                _ids.push_back(id);
                _received += chunk;
                _offGuiThread |= QThread::currentThread() != _receiver.thread();
            },
            [this](std::uint64_t id, const PortError& error) {
                _ids.push_back(id);
                _errors.push_back(error);
                _offGuiThread |= QThread::currentThread() != _receiver.thread();
            },
            [this](std::uint64_t id, const PortError& error, const QStringList& dropped) {
                _ids.push_back(id);
                _writeFailures.push_back({error, dropped});
                _offGuiThread |= QThread::currentThread() != _receiver.thread();
            });
        _reader->start();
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
    std::vector<std::pair<PortError, QStringList>> _writeFailures;
    qsizetype _mostUnhandled = 0;
    bool _offGuiThread = false;
};

TEST_F(PortReaderTest, DeliversEveryByteOnTheReceiverThreadTaggedWithTheConnection) {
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
    _reader.reset();
    _reader = std::make_unique<PortReader>(
        *_port, kConnectionId, &_receiver,
        [this](std::uint64_t, const QByteArray& chunk) { _received += chunk; },
        [](std::uint64_t, const PortError&) {});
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

// A board that floods faster than the GUI thread handles must fill the system's buffer, not ours:
// while nothing is handled the reader stops after its bound, and every byte still arrives, in
// order, once the GUI thread catches up.
TEST_F(PortReaderTest, FloodWaitsInTheSystemBufferWhileTheReceiverIsBusy) {
    std::string flood(std::size_t{4} * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < flood.size(); ++i) {
        flood[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    }
    std::atomic<bool> sent{false};
    std::thread boardSide([&] { sent = _board.sendAll(flood, false); });

    // The GUI thread is busy meanwhile: no event runs, so nothing posted is handled.
    QElapsedTimer busy;
    busy.start();
    while (_reader->unhandledBytes() < PortReader::kMaxUnhandledBytes && busy.elapsed() < 10000) {
        std::this_thread::yield();
    }
    EXPECT_GE(_reader->unhandledBytes(), PortReader::kMaxUnhandledBytes);
    EXPECT_FALSE(sent.load()) << "the reader took the whole flood while nothing was handled";

    EXPECT_TRUE(waitUntil([&] { return _received.size() >= qsizetype(flood.size()); }, 30000));
    boardSide.join();
    EXPECT_TRUE(sent.load());
    EXPECT_TRUE(_received == QByteArray::fromStdString(flood)) << "bytes lost or out of order";
    // One chunk may be on its way when the bound is reached.
    EXPECT_LE(_mostUnhandled, PortReader::kMaxUnhandledBytes + kMaxChunk);
    EXPECT_TRUE(_errors.empty());
}

// Nobody reads the board side: queued commands must never block the GUI thread, and once the
// board reads again it gets whole lines in order, with the ones that waited too long left out and
// reported, and the next command on a line of its own.
TEST_F(PortReaderTest, StalledBoardGetsWholeLinesOnlyAndTheDroppedOnesAreReported) {
    std::vector<QByteArray> lines;
    for (int i = 0; i < 60; ++i) {
        const QByteArray head = QByteArray("P1V") + QByteArray::number(i) + ' ';
        lines.push_back(head + QByteArray(1000 - head.size() - 2, char('a' + i % 26)) + "\r\n");
        ASSERT_TRUE(_reader->enqueueLine(lines.back()));
    }
    // More than the queue holds while the port takes nothing is refused, not waited for.
    EXPECT_FALSE(_reader->enqueueLine(QByteArray(PortReader::kMaxQueuedBytes, 'x')));

    ASSERT_TRUE(waitUntil([&] { return !_writeFailures.empty(); }));
    const auto& [error, dropped] = _writeFailures.front();
    EXPECT_EQ(error.code, ETIMEDOUT);
    EXPECT_FALSE(error.message.isEmpty());
    ASSERT_FALSE(dropped.isEmpty());
    ASSERT_LT(dropped.size(), qsizetype(lines.size()));
    const std::size_t kept = lines.size() - static_cast<std::size_t>(dropped.size());
    for (qsizetype i = 0; i < dropped.size(); ++i) {
        EXPECT_EQ(dropped[i], QString::fromLatin1(lines[kept + std::size_t(i)].chopped(2)));
    }

    ASSERT_TRUE(_reader->enqueueLine("V\r\n"));
    // Each received line by the number of the queued line it is, so a failure reads short.
    auto named = [&](const std::string& received) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (received == lines[i].chopped(2).toStdString()) {
                return "line " + std::to_string(i);
            }
        }
        return received.size() <= 8 ? received : "fragment " + received.substr(0, 8) + "...";
    };
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < kept; ++i) {
        expected.push_back("line " + std::to_string(i));
    }
    expected.emplace_back("V");
    EXPECT_TRUE(waitUntil([&] { return _board.commands().size() >= expected.size(); }));
    std::vector<std::string> received;
    for (const std::string& command : _board.commands()) {
        received.push_back(named(command));
    }
    EXPECT_EQ(received, expected);
    EXPECT_EQ(_writeFailures.size(), 1U) << "one stall, one report";
    EXPECT_EQ(_reader->queuedBytes(), 0);
    EXPECT_FALSE(_offGuiThread);
}

}  // namespace
}  // namespace pravik
