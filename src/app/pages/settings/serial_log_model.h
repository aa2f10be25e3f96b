#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QString>

#include <deque>
#include <optional>

#include "platform/clock.h"

namespace pravik {
class DeviceModel;
struct SerialLogEntry;
}  // namespace pravik

namespace pravik::ui {

// The colour of a serial-log line, decided on its message alone: a command the program sent
// ("> " first), else a line reporting an error ("ERR" first or "ERROR" anywhere, both
// case-sensitive), else any other line the board sent.
[[nodiscard]] QRgb serialLineColour(const QString& message);
// A command the program sent, rather than a line the board sent: its row carries an arrow to the
// board, the others one from it.
[[nodiscard]] bool isSentLine(const QString& message);

// An instant as "HH:mm:ss.zzz" in local time; milliseconds are cut, not rounded.
[[nodiscard]] QString formatTimestamp(TimePoint time);

// One board's serial log as rows for a list view. The rows are the model's entries themselves,
// never copies, and they follow the log line by line: a new line appends a row, a line trimmed
// from the front of a full log removes the first row. The view therefore lays out and paints
// only what changed and what is visible, however fast a board talks.
class SerialLogModel : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit SerialLogModel(DeviceModel& model, QObject* parent = nullptr);

    // Shows another board's log (or none); a different port resets the rows.
    void setPort(const std::optional<QString>& port);
    [[nodiscard]] const std::optional<QString>& port() const { return _port; }
    void setShowTimestamps(bool show);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    // A row's text as shown: the message, with its time first when timestamps are on.
    [[nodiscard]] QString lineText(int row) const;

  private:
    void onLogAdded(const QString& port);
    // Brings the rows to the log's length when no single line explains the difference.
    void resync();
    [[nodiscard]] const std::deque<SerialLogEntry>* log() const;
    [[nodiscard]] int logSize() const;

    DeviceModel& _model;
    std::optional<QString> _port;
    int _rows = 0;
    bool _timestamps = true;
};

}  // namespace pravik::ui
