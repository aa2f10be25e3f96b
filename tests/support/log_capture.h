#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace pravik::testing {

// Collects the program's debug output while alive, so tests can check the texts users and
// support staff rely on. Port readers log from their own threads, so every access takes a lock.
class LogCapture {
  public:
    LogCapture() {
        clear();
        _previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] QStringList lines() const {
        const std::lock_guard lock(_mutex());
        return _lines();
    }
    [[nodiscard]] bool contains(const QString& text) const { return lines().contains(text); }
    [[nodiscard]] bool containsPrefix(const QString& prefix) const {
        for (const QString& line : lines()) {
            if (line.startsWith(prefix)) {
                return true;
            }
        }
        return false;
    }
    void clear() {
        const std::lock_guard lock(_mutex());
        _lines().clear();
    }
    [[nodiscard]] int count(const QString& text) const {
        return static_cast<int>(lines().count(text));
    }
    [[nodiscard]] int countContaining(const QString& part) const {
        return static_cast<int>(lines().filter(part).size());
    }

  private:
    static QStringList& _lines() {
        static QStringList lines;
        return lines;
    }
    static std::mutex& _mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message) {
        const std::lock_guard lock(_mutex());
        _lines().append(message);
    }
    QtMessageHandler _previous = nullptr;
};

}  // namespace pravik::testing
