#include "pages/settings/serial_monitor.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "link/commands.h"
#include "model/device_model.h"
#include "pages/settings/serial_log_model.h"
#include "theme.h"
#include "widgets/elided_label.h"
#include "widgets/glyph_icon.h"
#include "widgets/refresh_scheduler.h"

namespace pravik::ui {

namespace {

// "{port} — {name}", the name being what the board calls itself, else its type, else the port.
QString portLabel(const QString& port, const DeviceInfo* info) {
    QString name;
    if (info != nullptr) {
        name = !info->customName.isEmpty() ? info->customName : info->deviceType;
    }
    if (name.isEmpty()) {
        name = port;
    }
    return port + QStringLiteral(" — ") + name;
}

// Why the character keeps the command from the board, naming it by its code as well, since a
// control character has no face and a foreign one may look like a letter the board knows.
QString refusalReason(const cmd::UnsendableCharacter& character) {
    const QString code = QStringLiteral("U+%1")
                             .arg(static_cast<uint>(character.code), 4, 16, QLatin1Char('0'))
                             .toUpper();
    if (character.control) {
        return QStringLiteral(
                   "Not sent: the command holds a control character (%1), which would end the "
                   "line early.")
            .arg(code);
    }
    return QStringLiteral(
               "Not sent: the board cannot take \"%1\" (%2); it reads only Latin-1 "
               "characters.")
        .arg(QString::fromUcs4(&character.code, 1), code);
}

}  // namespace

SerialMonitor::SerialMonitor(DeviceModel& model, QWidget* parent) : QWidget(parent), _model(model) {
    setObjectName(QStringLiteral("serialMonitor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addLayout(buildTopRow());
    _resume = new QToolButton(this);
    _resume->setObjectName(QStringLiteral("monitorResume"));
    _resume->setText(tr("Resume auto-scroll"));
    _resume->setIcon(glyphIcon(QStringLiteral("↓"), QColor::fromRgba(tokens::kAccent)));
    _resume->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _resume->setCursor(Qt::PointingHandCursor);
    column->addWidget(_resume, 0, Qt::AlignRight);
    column->addWidget(buildLogBox());
    column->addWidget(buildInputBox());
    _refusal = new QLabel(this);
    _refusal->setObjectName(QStringLiteral("monitorRefusal"));
    // The reason quotes what the user typed.
    _refusal->setTextFormat(Qt::PlainText);
    _refusal->setWordWrap(true);
    _refusal->hide();
    column->addWidget(_refusal);

    connectControls();
    _refresh = new RefreshScheduler(this, [this] { refresh(); });
    connect(&_model, &DeviceModel::boardsChanged, _refresh, &RefreshScheduler::schedule);
    connect(&_model, &DeviceModel::serialLogAdded, _refresh, &RefreshScheduler::schedule);
    connect(&_model.preferences(), &Preferences::changed, _refresh, &RefreshScheduler::schedule);
    refresh();
}

QHBoxLayout* SerialMonitor::buildTopRow() {
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    auto* caption = new QLabel(tr("Port"), this);
    caption->setObjectName(QStringLiteral("monitorCaption"));
    top->addWidget(caption);
    _portBox = new QComboBox(this);
    _portBox->setObjectName(QStringLiteral("monitorPortBox"));
    _portBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    top->addWidget(_portBox);
    _noDevices = new QLabel(tr("No devices connected"), this);
    _noDevices->setObjectName(QStringLiteral("monitorNoDevices"));
    top->addWidget(_noDevices);
    top->addStretch(1);
    _pause = new QPushButton(tr("Pause"), this);
    _pause->setObjectName(QStringLiteral("monitorPause"));
    _pause->setToolTip(tr("Hold the view still to read; lines are still logged"));
    top->addWidget(_pause);
    _clear = new QPushButton(tr("Clear"), this);
    _clear->setObjectName(QStringLiteral("monitorClear"));
    top->addWidget(_clear);
    return top;
}

QFrame* SerialMonitor::buildLogBox() {
    auto* logBox = new QFrame(this);
    logBox->setObjectName(QStringLiteral("serialLogBox"));
    logBox->setAttribute(Qt::WA_StyledBackground);
    logBox->setFixedHeight(kLogHeight);
    _logStack = new QStackedLayout(logBox);
    _logStack->setContentsMargins(8, 6, 4, 6);
    _noTraffic = new QLabel(tr("No traffic yet."), logBox);
    _noTraffic->setObjectName(QStringLiteral("monitorNoTraffic"));
    _noTraffic->setAlignment(Qt::AlignCenter);
    _logStack->addWidget(_noTraffic);
    _logModel = new SerialLogModel(_model, this);
    _logView = new QListView(logBox);
    _logView->setObjectName(QStringLiteral("serialLogView"));
    _logView->setModel(_logModel);
    _logView->setFont(monospaceFont());
    // Every row is one line of the same font: the view can place rows by arithmetic instead of
    // asking each for its size, which keeps a full log as cheap as an empty one.
    _logView->setUniformItemSizes(true);
    _logView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _logView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _logView->setTextElideMode(Qt::ElideRight);
    _logView->setSelectionMode(QAbstractItemView::NoSelection);
    _logView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _logView->setFrameShape(QFrame::NoFrame);
    _logStack->addWidget(_logView);
    return logBox;
}

QFrame* SerialMonitor::buildInputBox() {
    auto* inputBox = new QFrame(this);
    inputBox->setObjectName(QStringLiteral("monitorInputBox"));
    auto* inputRow = new QHBoxLayout(inputBox);
    inputRow->setContentsMargins(6, 6, 6, 6);
    inputRow->setSpacing(8);
    _input = new QLineEdit(inputBox);
    _input->setObjectName(QStringLiteral("monitorInput"));
    _input->setFont(monospaceFont());
    _input->setPlaceholderText(tr("Send a raw command, e.g. P1V100"));
    inputRow->addWidget(_input, 1);
    _send = new QPushButton(tr("Send"), inputBox);
    _send->setObjectName(QStringLiteral("monitorSend"));
    inputRow->addWidget(_send);
    return inputBox;
}

void SerialMonitor::connectControls() {
    connect(_portBox, &QComboBox::activated, this, [this](int index) {
        _monitorPort = _portBox->itemData(index).toString();
        refresh();
    });
    connect(_clear, &QPushButton::clicked, this, [this] {
        if (Board* board = _monitorPort ? _model.find(*_monitorPort) : nullptr) {
            board->clearSerialLog();
        }
    });
    connect(_resume, &QToolButton::clicked, this, [this] { setFollowTail(true); });
    connect(_pause, &QPushButton::clicked, this, [this] { setPaused(!_paused); });
    connect(_input, &QLineEdit::returnPressed, this, &SerialMonitor::sendMonitorCommand);
    // Once the user mends the command the old reason no longer holds.
    connect(_input, &QLineEdit::textEdited, this, [this] { showRefusal({}); });
    connect(_send, &QPushButton::clicked, this, &SerialMonitor::sendMonitorCommand);
    connect(_logView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &SerialMonitor::onScrolled);
    connect(_logModel, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { onFrontRowsRemoved(first, last); });
}

SerialMonitor::~SerialMonitor() = default;

bool SerialMonitor::showsNoDevices() const {
    return _noDevices->isVisibleTo(this);
}

bool SerialMonitor::showsNoTraffic() const {
    return _logStack->currentWidget() == _noTraffic;
}

void SerialMonitor::sendMonitorCommand() {
    const QString text = _input->text().trimmed();
    if (text.isEmpty()) {
        return;
    }
    if (!_monitorPort) {
        return;
    }
    if (const auto refused = cmd::firstUnsendable(text)) {
        // Marked in the field, so the user mends the one character instead of typing it all again.
        const qsizetype start = _input->text().indexOf(text) + refused->at;
        _input->setSelection(static_cast<int>(start), static_cast<int>(refused->size));
        showRefusal(refusalReason(*refused));
        return;
    }
    if (!_model.sendCommand(*_monitorPort, text)) {
        // The board went away or stopped taking data; the message bar names which.
        showRefusal(QStringLiteral("Not sent: the board did not take the command."));
        return;
    }
    showRefusal({});
    _input->clear();
}

void SerialMonitor::showRefusal(const QString& reason) {
    _refusal->setText(reason);
    _refusal->setVisible(!reason.isEmpty());
}

void SerialMonitor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Hidden, the view had no position to keep; once laid out it comes back at the newest line
    // if following.
    _refresh->schedule();
}

void SerialMonitor::refresh() {
    const QStringList ports = _model.identifiedPorts();
    if (!_monitorPort || !ports.contains(*_monitorPort)) {
        _monitorPort = ports.isEmpty() ? std::nullopt : std::optional<QString>(ports.first());
    }
    refreshPorts(ports);

    const bool hasPort = _monitorPort.has_value();
    _clear->setEnabled(hasPort);
    _input->setEnabled(hasPort);
    _send->setEnabled(hasPort);

    _logModel->setPort(_monitorPort);
    _logModel->setShowTimestamps(_model.preferences().showSerialTimestamps());
    QWidget* shown = _logModel->rowCount() == 0 ? static_cast<QWidget*>(_noTraffic) : _logView;
    if (_logStack->currentWidget() != shown) {
        _logStack->setCurrentWidget(shown);
    }
    _resume->setVisible(!_followTail && !_paused);
    if (_followTail) {
        _logView->scrollToBottom();
    }
}

void SerialMonitor::refreshPorts(const QStringList& ports) {
    QStringList labels;
    labels.reserve(ports.size());
    for (const QString& port : ports) {
        labels << portLabel(port, _model.deviceInfoFor(port));
    }
    if (labels != _portLabels) {
        _portBox->clear();
        for (qsizetype i = 0; i < ports.size(); ++i) {
            // The box takes the width of its longest entry: a board's name of kilobytes would
            // push the page beyond the window.
            _portBox->addItem(elideMiddle(labels.at(i), 48), ports.at(i));
            _portBox->setItemData(static_cast<int>(i), labels.at(i), Qt::ToolTipRole);
        }
        _portLabels = labels;
    }
    if (_monitorPort) {
        _portBox->setCurrentIndex(static_cast<int>(ports.indexOf(*_monitorPort)));
    }
    _portBox->setVisible(!ports.isEmpty());
    _noDevices->setVisible(ports.isEmpty());
}

void SerialMonitor::showPort(const QString& port) {
    _monitorPort = port;
    refresh();
}

void SerialMonitor::setPaused(bool paused) {
    _paused = paused;
    _pause->setText(paused ? tr("Go on") : tr("Pause"));
    setFollowTail(!paused);
}

void SerialMonitor::onScrolled(int value) {
    if (!_logView->isVisible() || _paused) {
        return;
    }
    // Only the position decides, never the growth of the log: lines arriving below a reader who
    // scrolled up must not pull the view along.
    const int end = _logView->verticalScrollBar()->maximum();
    const bool atBottom = value >= end - kFollowTailSlackPx;
    if (atBottom != _followTail) {
        setFollowTail(atBottom);
    }
}

void SerialMonitor::onFrontRowsRemoved(int first, int last) {
    // A full log drops its oldest line for each new one. The rows move up under a reader who
    // scrolled away from the end; moving the view up with them keeps the same lines in sight.
    if (_followTail || first != 0 || _logModel->rowCount() == 0) {
        return;
    }
    QScrollBar* bar = _logView->verticalScrollBar();
    const int rowHeight = _logView->sizeHintForRow(0);
    bar->setValue(bar->value() - (last - first + 1) * rowHeight);
}

void SerialMonitor::setFollowTail(bool follow) {
    if (follow && _paused) {
        _paused = false;
        _pause->setText(tr("Pause"));
    }
    _followTail = follow;
    _resume->setVisible(!follow && !_paused);
    if (follow) {
        _logView->scrollToBottom();
    }
}

}  // namespace pravik::ui
