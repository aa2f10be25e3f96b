// Runs the real simulator executable and talks to its ports the way any serial program would,
// with nothing but open(), termios and poll().
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/prctl.h>

#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <deque>
#include <functional>
#include <optional>
#include <regex>

#include "sim/inventory.h"
#include "sim/sim_board.h"

namespace pravik::sim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Limit for a single wait, not for a whole test: each waitFor() call starts its own five seconds.
constexpr auto kDeadline = 5s;

// The environment variable wins when it is set and not empty; otherwise the simulator is expected
// beside the test executable.
QString simulatorPath() {
    const auto fromEnvironment = qEnvironmentVariable("TESSARO_SIM_BIN");
    return fromEnvironment.isEmpty()
               ? QCoreApplication::applicationDirPath() + QStringLiteral("/tessaro-sim")
               : fromEnvironment;
}

// A line-based client for one port. Bytes pass from readSome() into _buffer, complete lines move
// on to _lines, and waitFor() takes them out in the order they arrived. The object owns the
// descriptor and closes it on destruction, so copying is ruled out; two copies would close the
// same number twice.
class PortClient {
  public:
    // O_NOCTTY keeps the port from becoming the controlling terminal of the test process, and
    // O_NONBLOCK lets a read without data return at once, so that waiting is left to poll().
    explicit PortClient(const QString& path)
        : _fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        if (_fd >= 0) {
            // Raw mode switches off echo and line editing. With echo on, the terminal would send
            // the simulator's own output back to it as if it were commands.
            termios settings{};
            ::tcgetattr(_fd, &settings);
            ::cfmakeraw(&settings);
            ::tcsetattr(_fd, TCSANOW, &settings);
        }
    }
    ~PortClient() { close(); }
    PortClient(const PortClient&) = delete;
    PortClient& operator=(const PortClient&) = delete;

    [[nodiscard]] bool isOpen() const { return _fd >= 0; }
    void close() {
        if (_fd >= 0) {
            ::close(_fd);
            // Marks the descriptor as gone, so that the destructor does nothing after an explicit
            // close.
            _fd = -1;
        }
    }

    void send(const std::string& command) {
        const auto bytes = command + "\r\n";
        // The port is non-blocking and could accept only part of the bytes, so the full length is
        // checked.
        ASSERT_EQ(::write(_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Consumes received lines up to the first one that `matches`; every consumed line is kept in
    // `seen`.
    std::optional<std::string> waitFor(const std::function<bool(const std::string&)>& matches,
                                       std::vector<std::string>* seen = nullptr) {
        const auto end = Clock::now() + kDeadline;
        while (true) {
            // Queued lines are examined before the clock is, so a line that has already arrived
            // still counts after the deadline. Lines behind the match stay queued for the next
            // call.
            while (!_lines.empty()) {
                auto line = _lines.front();
                _lines.pop_front();
                if (seen != nullptr) {
                    seen->push_back(line);
                }
                if (matches(line)) {
                    return line;
                }
            }
            if (Clock::now() >= end || !readSome(end)) {
                return std::nullopt;
            }
        }
    }

    std::optional<std::string> waitForLine(const std::string& exact,
                                           std::vector<std::string>* seen = nullptr) {
        return waitFor([&](const std::string& line) { return line == exact; }, seen);
    }

    // True once the board end has gone away: a hang-up, an end of file or a read error.
    bool waitForHangup() {
        const auto end = Clock::now() + kDeadline;
        while (Clock::now() < end) {
            // Waits at most 100 ms at a time, so the deadline is checked again even when the port
            // stays silent.
            pollfd entry{_fd, POLLIN, 0};
            if (::poll(&entry, 1, 100) > 0) {
                if ((entry.revents & (POLLHUP | POLLERR)) != 0) {
                    return true;
                }
                char buffer[256];
                // Whatever arrives is thrown away. Left unread, it would make every poll() return
                // at once and the loop would spin.
                const auto count = ::read(_fd, buffer, sizeof buffer);
                if (count == 0 || (count < 0 && errno != EAGAIN)) {
                    return true;
                }
            }
        }
        return false;
    }

  private:
    bool readSome(Clock::time_point end) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd entry{_fd, POLLIN, 0};
        // A negative timeout makes poll() wait without limit, so a deadline that has just passed
        // is raised to 1 ms.
        if (::poll(&entry, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) {
            return true;  // the deadline check ends the wait
        }
        char buffer[1024];
        const auto count = ::read(_fd, buffer, sizeof buffer);
        if (count <= 0) {
            return errno == EAGAIN;
        }
        _buffer.append(buffer, static_cast<std::size_t>(count));
        // One read may hold several lines or just a piece of one. After "Tessaro v" nothing is
        // queued; once "3.2\r\n" follows, the whole line is. The unfinished rest stays in _buffer.
        for (auto newline = _buffer.find('\n'); newline != std::string::npos;
             newline = _buffer.find('\n')) {
            auto line = _buffer.substr(0, newline);
            _buffer.erase(0, newline + 1);
            // Removes the carriage return and trailing blanks, so that tests compare bare text.
            // Lines left empty by this are dropped and never reach waitFor().
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
                line.pop_back();
            }
            if (!line.empty()) {
                _lines.push_back(line);
            }
        }
        return true;
    }

    int _fd;
    std::string _buffer;
    std::deque<std::string> _lines;
};

// Gives each test its own temporary folder and simulator process. _ports and _types are filled
// together, so an index means the same board in both.
class TessaroSimTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Tests that have already ended the simulator themselves pass through here without effect.
        // That also allows a test to call TearDown() by hand between two runs.
        if (_process.state() != QProcess::NotRunning) {
            _process.terminate();
            _process.waitForFinished(5000);
        }
    }

    // Starts a generation-3 board on the first port and a generation-2 board on the second.
    void startSimulator(const QStringList& extra = {}) {
        ASSERT_TRUE(_dir.isValid());
        // The seed and the order of the boards fix their ids: seed 1 with gen3 at position 0 and
        // gen2 at position 1. Tests build the same boards in memory to know what to expect, so
        // these must change together.
        QStringList arguments{"--publish", publishDir(), "--log", logPath(), "--seed",
                              "1",         "--board",    "gen3",  "--board", "gen2"};
        // A test killed by its timeout must not leave boards running.
        _process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        _process.start(simulatorPath(), arguments + extra);
        ASSERT_TRUE(_process.waitForStarted(5000)) << simulatorPath().toStdString();
        const auto end = Clock::now() + kDeadline;
        while (_ports.size() < 2 && Clock::now() < end) {
            // Reads only complete lines; a partial one would be split at the wrong blank. Looping
            // ends with two ports or at the deadline.
            if (!_process.canReadLine()) {
                _process.waitForReadyRead(100);
                continue;
            }
            const auto line = QString::fromUtf8(_process.readLine()).trimmed();
            // The path may hold blanks itself; the type is what follows the last one.
            const auto blank = line.lastIndexOf(' ');
            ASSERT_GT(blank, 0) << line.toStdString();
            _ports << line.left(blank);
            _types << line.mid(blank + 1);
        }
        // Shows the simulator's error output, which usually explains why a port is missing.
        ASSERT_EQ(_ports.size(), 2) << _process.readAllStandardError().toStdString();
    }

    // Only the first test creates this folder beforehand; in the others the simulator has to
    // create it.
    QString publishDir() const { return _dir.filePath("links"); }
    QString logPath() const { return _dir.filePath("commands.log"); }

    QTemporaryDir _dir;
    QProcess _process;
    QStringList _ports;
    QStringList _types;
};

TEST_F(TessaroSimTest, AnnouncesOnePublishedPortPerBoard) {
    // A link left behind by a simulator that died points nowhere and is taken over.
    ASSERT_TRUE(QDir().mkpath(publishDir()));
    ASSERT_TRUE(QFile::link(_dir.filePath("gone"), publishDir() + "/ttySIM0"));
    startSimulator();
    EXPECT_EQ(_ports, (QStringList{publishDir() + "/ttySIM0", publishDir() + "/ttySIM1"}));
    EXPECT_EQ(_types, (QStringList{"Tessaro3", "Tessaro2"}));
    for (const auto& port : _ports) {
        EXPECT_TRUE(QFileInfo(port).isSymLink());
        EXPECT_TRUE(QFileInfo(port).symLinkTarget().startsWith("/dev/pts/"));
    }
    // In Qt's permission flags these bits belong to the group and to others, so the folder must be
    // open to its owner alone.
    EXPECT_EQ(QFile::permissions(publishDir()) & 0x0077, 0);
}

// Identification must read the same with and without cut-up writes.
TEST_F(TessaroSimTest, IdentifiesBothBoards) {
    for (const auto& extra : {QStringList{}, QStringList{"--chunking", "random"}}) {
        SCOPED_TRACE(extra.join(' ').toStdString());
        startSimulator(extra);
        const std::vector<std::vector<std::string>> expected = {
            [] {
                std::vector<std::string> lines{"Tessaro v3.2",
                                               "ID=" + SimBoard::gen3(demoInventory(), 1, 0).id()};
                const auto& block = demoInventory().lines;
                lines.insert(lines.end(), block.begin(), block.end());
                return lines;
            }(),
            {"Tessaro v2.7", "ID=" + SimBoard::gen2("4HD", 1, 1).id(), "Driver:4HD"},
        };
        // Each board is opened, read and closed before the next one, which fixes the order of the
        // log entries checked further down.
        for (int i = 0; i < 2; ++i) {
            PortClient port(_ports[i]);
            ASSERT_TRUE(port.isOpen());
            // Consumes the boot output, so that everything read afterwards is an answer.
            ASSERT_TRUE(port.waitForLine("System ready"));
            // The empty command must get no answer, yet it appears in the log as an entry with
            // nothing after the port name.
            for (const auto* command : {"V", "GETID", "", "#"}) {
                port.send(command);
            }
            for (const auto& line : expected[static_cast<std::size_t>(i)]) {
                std::vector<std::string> seen;
                EXPECT_TRUE(port.waitForLine(line, &seen)) << line;
                // Only the expected line itself may have been consumed; a larger count means
                // something unexpected came before it.
                EXPECT_EQ(seen.size(), 1U) << "lines before " << line;
            }
        }

        QFile log(logPath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const std::regex form(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\t(ttySIM\d)\t(.*)$)");
        std::vector<std::string> entries;
        for (const auto& raw : log.readAll().split('\n')) {
            if (raw.isEmpty()) {
                continue;
            }
            std::smatch match;
            const auto line = raw.toStdString();
            ASSERT_TRUE(std::regex_match(line, match, form)) << line;
            entries.push_back(match[1].str() + "|" + match[2].str());
        }
        EXPECT_EQ(entries, (std::vector<std::string>{"ttySIM0|V", "ttySIM0|GETID", "ttySIM0|",
                                                     "ttySIM0|#", "ttySIM1|V", "ttySIM1|GETID",
                                                     "ttySIM1|", "ttySIM1|#"}));
        // The simulator has to stop before its log is removed, or the next round would find the
        // entries of this one.
        TearDown();
        QFile::remove(logPath());
        // startSimulator() reads announcements only while it has fewer than two ports, so without
        // clearing it would keep the old names and read none.
        _ports.clear();
        _types.clear();
    }
}

TEST_F(TessaroSimTest, FlowStreamOnGen2PortSendsValueLines) {
    startSimulator({"--rate", "20"});
    PortClient port(_ports[1]);
    ASSERT_TRUE(port.waitForLine("System ready"));
    port.send("P1V200");
    port.send("DFON");
    for (int i = 0; i < 5; ++i) {
        const auto line = port.waitFor([](const std::string& l) { return l.starts_with("V="); });
        ASSERT_TRUE(line);
        EXPECT_TRUE(std::regex_match(*line, std::regex(R"(V=\d+\.\d+)"))) << *line;
    }
}

TEST_F(TessaroSimTest, ReopeningThePortRebootsTheBoard) {
    startSimulator();
    {
        PortClient port(_ports[1]);
        ASSERT_TRUE(port.waitForLine("System ready"));
        port.send("DFON");
        // Proves that the stream is really running before the port is closed; otherwise its
        // absence later would mean nothing.
        ASSERT_TRUE(port.waitFor([](const std::string& l) { return l.starts_with("V="); }));
    }
    PortClient port(_ports[1]);
    std::vector<std::string> seen;
    ASSERT_TRUE(port.waitForLine("System ready", &seen));
    port.send("V");
    ASSERT_TRUE(port.waitForLine("Tessaro v2.7", &seen));
    // Covers everything from the reopening up to the version answer, boot lines included.
    for (const auto& line : seen) {
        EXPECT_FALSE(line.starts_with("V=")) << "stream survived the reboot";
    }
}

TEST_F(TessaroSimTest, NoBannerOptionStillAnswers) {
    startSimulator({"--no-banner"});
    PortClient port(_ports[0]);
    // Sent without waiting for "System ready", which never comes with this option.
    port.send("V");
    std::vector<std::string> seen;
    ASSERT_TRUE(port.waitForLine("Tessaro v3.2", &seen));
    for (const auto& line : seen) {
        EXPECT_FALSE(line.starts_with("System ready"));
    }
}

TEST_F(TessaroSimTest, TerminationRemovesTheLinks) {
    startSimulator();
    ASSERT_TRUE(QFileInfo(_ports[0]).isSymLink());
    _process.terminate();
    ASSERT_TRUE(_process.waitForFinished(5000));
    // A normal exit with code 0 shows that the simulator handled the signal and shut down in
    // order, instead of being killed by it.
    EXPECT_EQ(_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(_process.exitCode(), 0);
    for (const auto& port : _ports) {
        // Asks for the link itself and not for existence, because a link that points nowhere also
        // counts as not existing.
        EXPECT_FALSE(QFileInfo(port).isSymLink()) << port.toStdString();
    }
}

TEST_F(TessaroSimTest, DisconnectAfterHangsUpTheOpenPort) {
    startSimulator({"--disconnect-after", "1"});
    PortClient port(_ports[1]);
    ASSERT_TRUE(port.waitForLine("System ready"));
    EXPECT_TRUE(port.waitForHangup());
    // Nobody sends a signal here: after hanging up, the simulator has to finish by itself and
    // clear its links.
    ASSERT_TRUE(_process.waitForFinished(5000));
    EXPECT_EQ(_process.exitCode(), 0);
    for (const auto& path : _ports) {
        EXPECT_FALSE(QFileInfo(path).isSymLink()) << path.toStdString();
    }
}

TEST_F(TessaroSimTest, SecondSimulatorTakesTheNextFreeNames) {
    startSimulator();
    QProcess second;
    second.start(simulatorPath(), {"--publish", publishDir(), "--board", "gen2"});
    ASSERT_TRUE(second.waitForStarted(5000));
    const auto end = Clock::now() + kDeadline;
    while (!second.canReadLine() && Clock::now() < end) {
        second.waitForReadyRead(100);
    }
    // Both simulators share one publish folder, where the first holds ttySIM0 and ttySIM1, so the
    // next free name is ttySIM2.
    EXPECT_EQ(QString::fromUtf8(second.readLine()).trimmed(), publishDir() + "/ttySIM2 Tessaro2");
    second.terminate();
    EXPECT_TRUE(second.waitForFinished(5000));
    // The second simulator may remove only its own link when it ends; those of the running one
    // must stay.
    EXPECT_TRUE(QFileInfo(_ports[0]).isSymLink());
}

}  // namespace
}  // namespace pravik::sim
