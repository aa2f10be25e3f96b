/*
 * Presents one board's serial log as list rows and decides each line's colour, arrow and text. The
 * log itself stays with the board; the model keeps just a port and a row count, and looks the
 * entries up at every call. A new line or a change of boards arrives as a signal, and the row
 * count is then brought level with the log, inside the begin/end calls Qt demands. The count is
 * what the view has been told, so it may lag behind the log for a moment.
 */
#include "pages/settings/serial_log_model.h"

#include <QDateTime>
#include <QIcon>

#include "model/device_model.h"
#include "theme.h"
#include "widgets/glyph_icon.h"

namespace pravik::ui {

// The order of the tests matters: a sent command that mentions an error, such as "> ERROR?",
// matches the first test and keeps the colour of a command.
QRgb serialLineColour(const QString& message) {
    if (message.startsWith(QLatin1String("> "))) {
        return tokens::kLogSent;
    }
    if (message.startsWith(QLatin1String("ERR")) || message.contains(QLatin1String("ERROR"))) {
        return tokens::kLogError;
    }
    return tokens::kLogReceived;
}

QString formatTimestamp(TimePoint time) {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::LocalTime)
        .toString(QStringLiteral("HH:mm:ss.zzz"));
}

SerialLogModel::SerialLogModel(DeviceModel& model, QObject* parent)
    : QAbstractListModel(parent),
      _model(model),
      _timestamps(model.preferences().showSerialTimestamps()) {
    connect(&_model, &DeviceModel::serialLogAdded, this, &SerialLogModel::onLogAdded);
    // A board that closes takes its log with it; the rows must be gone before the same port
    // can open again and log anew.
    connect(&_model, &DeviceModel::boardsChanged, this, &SerialLogModel::resync);
}

void SerialLogModel::setPort(const std::optional<QString>& port) {
    if (port == _port) {
        return;
    }
    // The port must change before logSize() is called, since the log is looked up through it, and
    // both must change within the reset so that the view never pairs the old count with the new
    // log.
    beginResetModel();
    _port = port;
    _rows = logSize();
    endResetModel();
}

void SerialLogModel::setShowTimestamps(bool show) {
    if (show == _timestamps) {
        return;
    }
    _timestamps = show;
    // With no rows the last index would be -1, so nothing is announced. Otherwise the rows stay
    // and just their text is read again.
    if (_rows > 0) {
        emit dataChanged(index(0), index(_rows - 1), {Qt::DisplayRole, Qt::ToolTipRole});
    }
}

int SerialLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : _rows;
}

QVariant SerialLogModel::data(const QModelIndex& index, int role) const {
    const auto* entries = log();
    // Both bounds are needed: the log can already be shorter than the announced rows, for instance
    // when it was emptied and the signal is still to come.
    if (!index.isValid() || entries == nullptr || index.row() >= _rows ||
        static_cast<std::size_t>(index.row()) >= entries->size()) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return lineText(index.row());
        case Qt::ForegroundRole:
            return QColor::fromRgba(
                serialLineColour((*entries)[static_cast<std::size_t>(index.row())].message));
        case Qt::DecorationRole: {
            // Which way the line went, beside its colour: an arrow to the board for a command,
            // from it for what it said.
            const QString& message = (*entries)[static_cast<std::size_t>(index.row())].message;
            const bool sent = isSentLine(message);
            // Built at the first request and shared by all rows after that, so painting a row
            // makes no new icon.
            static const QIcon kSent =
                glyphIcon(QStringLiteral("→"), QColor::fromRgba(tokens::kLogSent));
            static const QIcon kReceived =
                glyphIcon(QStringLiteral("←"), QColor::fromRgba(tokens::kLogReceived));
            return sent ? kSent : kReceived;
        }
        default:
            return {};
    }
}

bool isSentLine(const QString& message) {
    return message.startsWith(QLatin1String("> "));
}

QString SerialLogModel::lineText(int row) const {
    const auto* entries = log();
    if (entries == nullptr || row < 0 || static_cast<std::size_t>(row) >= entries->size()) {
        return {};
    }
    const SerialLogEntry& entry = (*entries)[static_cast<std::size_t>(row)];
    if (!_timestamps) {
        return entry.message;
    }
    return QLatin1Char('[') + formatTimestamp(entry.timestamp) + QLatin1String("] ") +
           entry.message;
}

void SerialLogModel::onLogAdded(const QString& port) {
    if (!_port || port != *_port) {
        return;
    }
    // The model tells after every single line, so one more entry is one appended line, and a
    // full log of unchanged length is one appended line with the oldest trimmed.
    const int size = logSize();
    // With 5 rows and 6 entries, row 5 is announced as new, then the count becomes 6.
    if (size == _rows + 1) {
        beginInsertRows({}, _rows, _rows);
        ++_rows;
        endInsertRows();
        return;
    }
    // For a limit of N, row 0 goes and the count falls to N - 1; then row N - 1 is added and it is
    // N again.
    if (size == _rows && size == Board::kSerialLogLimit) {
        beginRemoveRows({}, 0, 0);
        --_rows;
        endRemoveRows();
        beginInsertRows({}, _rows, _rows);
        ++_rows;
        endInsertRows();
        return;
    }
    resync();
}

void SerialLogModel::resync() {
    const int size = logSize();
    if (size == _rows) {
        return;
    }
    // The counts differ here, so _rows is at least 1 and _rows - 1 is a real row.
    if (size == 0) {
        beginRemoveRows({}, 0, _rows - 1);
        _rows = 0;
        endRemoveRows();
    } else if (_rows == 0) {
        beginInsertRows({}, 0, size - 1);
        _rows = size;
        endInsertRows();
    } else {
        beginResetModel();
        _rows = size;
        endResetModel();
    }
}

// Looked up afresh each time and never stored, because a board can close between two calls; no
// port or no such board gives null.
const std::deque<SerialLogEntry>* SerialLogModel::log() const {
    const Board* board = _port ? _model.find(*_port) : nullptr;
    return board != nullptr ? &board->serialLog() : nullptr;
}

int SerialLogModel::logSize() const {
    const auto* entries = log();
    return entries == nullptr ? 0 : static_cast<int>(entries->size());
}

}  // namespace pravik::ui
