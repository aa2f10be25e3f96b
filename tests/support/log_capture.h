#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace pravik::testing {

// Collects the program's debug output while alive, so tests can check the texts users and
// support staff rely on.
class LogCapture {
  public:
    LogCapture() {
        _lines().clear();
        _previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] const QStringList& lines() const { return _lines(); }
    [[nodiscard]] bool contains(const QString& text) const { return _lines().contains(text); }
    [[nodiscard]] bool containsPrefix(const QString& prefix) const {
        for (const QString& line : _lines()) {
            if (line.startsWith(prefix)) {
                return true;
            }
        }
        return false;
    }
    void clear() { _lines().clear(); }
    [[nodiscard]] int count(const QString& text) const {
        return static_cast<int>(_lines().count(text));
    }

  private:
    static QStringList& _lines() {
        static QStringList lines;
        return lines;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message) {
        _lines().append(message);
    }
    QtMessageHandler _previous = nullptr;
};

}  // namespace pravik::testing
