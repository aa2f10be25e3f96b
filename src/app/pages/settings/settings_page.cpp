/*
 * Builds the settings page as a scrolling column of cards and keeps its controls in step with the
 * stored preferences. Data runs in a circle: a user's change is written to the preferences, their
 * changed signal schedules refresh(), and refresh() copies the stored values back into the
 * controls. The controls therefore hold no settings of their own. The constructor builds the cards
 * from top to bottom and ends with a first refresh. The developer card is added later, by repeated
 * taps on the version line or by a key chord, and both ways share one guard so that it is built
 * once.
 */
#include "pages/settings/settings_page.h"

#include "widgets/named_label.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <functional>

#include "build_info.h"
#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "pages/settings/recording_card.h"
#include "pages/settings/remote_control_card.h"
#include "pages/settings/serial_monitor.h"
#include "pages/settings/telemetry_card.h"
#include "platform/log_categories.h"
#include "remote_control.h"
#include "theme.h"
#include "widgets/field_unit.h"
#include "widgets/page_entrance.h"
#include "widgets/refresh_scheduler.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {

// Two adjacent segments in a thin border, each tapped on its own; the selected one is filled
// with the accent colour.
class TwoSegmentControl : public QFrame {
  public:
    // A click just runs the callback; it does not move the fill. The owner calls
    // setFirstSelected() once the choice is stored, and until the first such call neither segment
    // is marked.
    TwoSegmentControl(const QString& first, const QString& second, std::function<void()> onFirst,
                      std::function<void()> onSecond, QWidget* parent)
        : QFrame(parent) {
        // A property, not the object name, gives the look, so each control can have its own name.
        setObjectName(QStringLiteral("segmentedControl"));
        setProperty("segmented", true);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        _first = segment(first, std::move(onFirst));
        _second = segment(second, std::move(onSecond));
        row->addWidget(_first);
        row->addWidget(_second);
    }

    // Marks both segments in one call, so that exactly one of them is filled afterwards.
    void setFirstSelected(bool first) {
        mark(_first, first);
        mark(_second, !first);
    }

  private:
    // The callback is moved into the connection, which keeps it for as long as the button and this
    // control exist.
    QPushButton* segment(const QString& text, std::function<void()> onTap) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QStringLiteral("segment"));
        button->setFont(monospaceFont());
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
        return button;
    }
    // A style sheet does not look at a changed property again by itself, so the button is
    // repolished, and only on a real change since that costs time. A property never set reads as
    // false, so a first mark of false does nothing.
    static void mark(QPushButton* button, bool selected) {
        if (button->property("selected").toBool() != selected) {
            button->setProperty("selected", selected);
            repolish(button);
        }
    }

    QPushButton* _first;
    QPushButton* _second;
};

namespace {

// The label is translated for display, while the value is the text stored in the preferences.
// refresh() finds the entry by its value, so a translation cannot break the match.
struct DelimiterChoice {
    const char* label;
    const char* value;
};
constexpr DelimiterChoice kDelimiters[] = {
    {"Semicolon (;)", ";"},
    {"Comma (,)", ","},
    {"Tab", "\t"},
};

}  // namespace

// The order of building is the order on screen, because section() appends while _uiCard is null.
// The closing refresh() touches most of the controls, so it has to come after they all exist.
SettingsPage::SettingsPage(DeviceModel& model, const PageServices& services, QWidget* parent)
    : QWidget(parent), _model(model) {
    playPageEntranceOnFirstShow(this);
    setObjectName(QStringLiteral("settingsPage"));
    setAttribute(Qt::WA_StyledBackground);
    // The page itself takes the keyboard so the developer chord works before anything is
    // clicked; keys no field wants bubble up to it.
    setFocusPolicy(Qt::ClickFocus);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = _scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    // Made without a parent; the scroll area takes ownership in setWidget() below, once the layout
    // is in place.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("settingsContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    _column = new QVBoxLayout(content);
    _column->setContentsMargins(28, 24, 28, 20);
    _column->setSpacing(16);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(namedLabel(tr("Settings"), QStringLiteral("settingsTitle"), content));
    heading->addWidget(
        namedLabel(tr("App-wide preferences — not tied to any single connected device."),
                   QStringLiteral("settingsSubtitle"), content));
    _column->addLayout(heading);

    QFrame* charting = section(tr("Charting"), content);
    auto* chartControl = new QWidget(charting);
    auto* chartRow = new QHBoxLayout(chartControl);
    chartRow->setContentsMargins(0, 0, 0, 0);
    chartRow->setSpacing(6);
    _chartWindowField = new QLineEdit(chartControl);
    _chartWindowField->setObjectName(QStringLiteral("chartWindowField"));
    _chartWindowField->setAccessibleName(tr("Chart time window"));
    _chartWindowField->setFixedWidth(80);
    _chartWindowField->setAlignment(Qt::AlignRight);
    _chartWindowField->setInputMethodHints(Qt::ImhDigitsOnly);
    _chartWindowField->setText(QString::number(_model.preferences().chartTimeWindowSeconds()));
    // The filter notices when the field loses the focus. Return alone submits the text; leaving
    // the field brings the stored value back.
    _chartWindowField->installEventFilter(this);
    chartRow->addWidget(_chartWindowField);
    chartRow->addWidget(fieldUnit(_chartWindowField, tr("sec"), chartControl));
    row(charting, chartControl, tr("Chart time window"),
        tr("How much recent history the live charts keep on screen."));
    connect(_chartWindowField, &QLineEdit::returnPressed, this, &SettingsPage::submitChartWindow);
    // The first segment stands for false, elapsed time, which is why refresh() passes the negated
    // preference to setFirstSelected().
    _timeAxis = new TwoSegmentControl(
        tr("Elapsed"), tr("Clock"), [this] { _model.preferences().setChartClockTime(false); },
        [this] { _model.preferences().setChartClockTime(true); }, charting);
    _timeAxis->setObjectName(QStringLiteral("timeAxisChoice"));
    row(charting, _timeAxis, tr("Time axis"),
        tr("Time since the first reading (m:ss) or the time of day (hh:mm:ss)."));

    QFrame* dataExport = section(tr("Data export"), content);
    _decimalSeparator = new TwoSegmentControl(
        QStringLiteral("1,23"), QStringLiteral("1.23"),
        [this] { _model.preferences().setDecimalSeparator(QStringLiteral(",")); },
        [this] { _model.preferences().setDecimalSeparator(QStringLiteral(".")); }, dataExport);
    row(dataExport, _decimalSeparator, tr("Decimal separator"),
        tr("Affects every number written to exported CSV files."));
    _delimiter = new QComboBox(dataExport);
    _delimiter->setObjectName(QStringLiteral("delimiterBox"));
    _delimiter->setAccessibleName(tr("Column delimiter"));
    for (const DelimiterChoice& choice : kDelimiters) {
        _delimiter->addItem(tr(choice.label), QString::fromLatin1(choice.value));
    }
    row(dataExport, _delimiter, tr("Column delimiter"),
        tr("Some spreadsheet locales expect a different separator between columns."));
    // Emitted for a choice by the user, not for setCurrentIndex(), so refresh() can set the box
    // without writing the preference again.
    connect(_delimiter, &QComboBox::activated, this, [this](int index) {
        _model.preferences().setCsvDelimiter(_delimiter->itemData(index).toString());
    });
    // A run keeps the format it started with, so a change now would seem to be ignored.
    _runNote = namedLabel(tr("A log is being written: a change here applies to the next run."),
                          QStringLiteral("settingsRunNote"), dataExport);
    _runNote->setWordWrap(true);
    dataExport->layout()->addWidget(_runNote);

    QFrame* connections = section(tr("Connections"), content);
    _reconnectSwitch = preferenceSwitch(tr("Reconnect boards that come back"), [this](bool on) {
        _model.preferences().setReconnectReturningBoards(on);
    });
    row(connections, _reconnectSwitch, tr("Reconnect boards that come back"),
        tr("A board that drops off without being closed (a reset, a dip in its power) and "
           "returns within a minute, on any port, is connected again with its set-up. Its pumps "
           "and control loops stay as the board reports them."));
    QFrame* recordingCard = section(tr("Recording"), content);
    // The card lays out its controls through this callback, so its rows look like the page's own.
    // The frame pointer is captured by value because the local variable ends with the constructor.
    _recordingCard = new RecordingCard(
        _model.preferences(), recordingCard,
        [this, recordingCard](QWidget* control, const QString& label, const QString& hint) {
            return row(recordingCard, control, label, hint);
        });

    QFrame* troubleshooting = section(tr("Troubleshooting"), content);
    _debugOutputSwitch = preferenceSwitch(
        tr("Debug output"), [this](bool on) { _model.preferences().setDebugOutput(on); });
    row(troubleshooting, _debugOutputSwitch, tr("Debug output"),
        tr("Writes the program's debug messages about ports, boards, sessions, logging and "
           "firmware to the terminal it was started from. Warnings are written either way."));

    // The card exists only if the service was passed in; revealRemoteControl() takes a null frame
    // to mean that there is nothing to scroll to.
    if (RemoteControl* remote = services.remote) {
        QFrame* remoteCard = _remoteFrame = section(tr("Remote control"), content);
        _remoteCard = new RemoteControlCard(
            _model, *remote, remoteCard,
            [this, remoteCard](QWidget* control, const QString& label, const QString& hint) {
                return row(remoteCard, control, label, hint);
            });
    }

    if (services.telemetry != nullptr) {
        QFrame* telemetryFrame = _telemetryFrame = section(tr("Lab telemetry"), content);
        _telemetryCard = new TelemetryCard(
            _model, *services.telemetry, telemetryFrame,
            [this, telemetryFrame](QWidget* control, const QString& label, const QString& hint) {
                return row(telemetryFrame, control, label, hint);
            });
    }

    // Assigned after section() has returned, so this card is still appended like those before it.
    // From here on, section() inserts new cards in front of it.
    _uiCard = section(tr("UI preferences"), content);
    _navCollapsedSwitch = preferenceSwitch(tr("Collapse navigation by default"), [this](bool on) {
        _model.preferences().setNavCollapsedByDefault(on);
    });
    row(_uiCard, _navCollapsedSwitch, tr("Collapse navigation by default"),
        tr("Automatically collapse the navigation pane when the app starts."));
    _rememberSizeSwitch = preferenceSwitch(tr("Remember window size"), [this](bool on) {
        _model.preferences().setRememberWindowSize(on);
    });
    row(_uiCard, _rememberSizeSwitch, tr("Remember window size"),
        tr("Remember the window size and restore it the next time you open the app."));

    // With the revision, so that a lab's report names the exact build, as --version does.
    _version = namedLabel(tr("App Version: %1").arg(versionWithRevision()),
                          QStringLiteral("settingsVersion"), content);
    _version->setAlignment(Qt::AlignCenter);
    // A label has no clicked signal, so eventFilter() picks the taps out of its mouse events.
    _version->installEventFilter(this);
    _column->addWidget(_version);
    // The stretch takes the spare height of a tall window, so the cards stay together at the top.
    _column->addStretch(1);

    scroll->setWidget(content);

    _refresh = new RefreshScheduler(this, [this] { refresh(); });
    // What the page shows is the preferences; the monitor follows the boards and the log itself.
    connect(&_model.preferences(), &Preferences::changed, _refresh, &RefreshScheduler::schedule);
    // The logger matters here just for the note about a running log, which appears and goes with
    // the run.
    connect(&_model.csvLogger(), &CsvLogger::changed, _refresh, &RefreshScheduler::schedule);
    refresh();
}

SettingsPage::~SettingsPage() = default;

// Gives back an empty card with its title, to be filled through row(), which relies on the layout
// set here. An index of -1 makes insertWidget() append. Without the two optional cards the heading
// is item 0 and the UI card item 6, so the developer card takes 6 and the UI card moves to 7.
QFrame* SettingsPage::section(const QString& title, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("settingsCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    layout->addWidget(namedLabel(title, QStringLiteral("settingsCardTitle"), card));
    // Cards keep their order; the developer card goes in before the UI preferences.
    const int before = _uiCard != nullptr ? _column->indexOf(_uiCard) : -1;
    _column->insertWidget(before, card);
    return card;
}

// Adds a dividing line, the words and the control to the card as one widget. That widget is
// returned so that a caller can hide the whole row at once, as refresh() does with the timestamps
// row. An empty hint adds no label and so leaves no gap.
QWidget* SettingsPage::row(QFrame* card, QWidget* control, const QString& label,
                           const QString& hint) {
    auto* holder = new QWidget(card);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* line = new QFrame(holder);
    line->setObjectName(QStringLiteral("settingsRowLine"));
    line->setFixedHeight(tokens::kBorder);
    column->addWidget(line);

    auto* content = new QHBoxLayout;
    content->setSpacing(16);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(namedLabel(label, QStringLiteral("settingsRowLabel"), holder));
    if (!hint.isEmpty()) {
        auto* hintLabel = namedLabel(hint, QStringLiteral("settingsRowHint"), holder);
        hintLabel->setWordWrap(true);
        words->addWidget(hintLabel);
    }
    // The words get all the spare width, which pushes the control to the right edge.
    content->addLayout(words, 1);
    control->setParent(holder);
    content->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(content);
    card->layout()->addWidget(holder);
    return holder;
}

// The accessible name doubles as the key by which switchFor() finds the switch. The page is its
// parent only until row() moves it into a holder.
ToggleSwitch* SettingsPage::preferenceSwitch(const QString& label,
                                             std::function<void(bool)> store) {
    auto* toggle = new ToggleSwitch(this);
    toggle->setAccessibleName(label);
    // clicked, not toggled: only the user's change is stored; refresh() sets the state quietly.
    connect(toggle, &ToggleSwitch::clicked, this,
            [store = std::move(store)](bool checked) { store(checked); });
    return toggle;
}

// The frame's y counts from the top of the scrolled content, and one column spacing is taken off
// to leave a gap above the card: with a spacing of 16, a card at 600 scrolls to 584. The scroll
// bar limits the value to its own range.
void SettingsPage::revealRemoteControl() {
    if (_remoteFrame == nullptr) {
        return;
    }
    // A page just made has no geometry yet: the scroll waits for the next turn of the loop.
    QTimer::singleShot(0, this, [this] {
        _scroll->verticalScrollBar()->setValue(_remoteFrame->y() - _column->spacing());
    });
}

void SettingsPage::revealTelemetry() {
    if (_telemetryFrame == nullptr) {
        return;
    }
    // Deferred for the same reason as in revealRemoteControl(). With the page as context, the call
    // is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        _scroll->verticalScrollBar()->setValue(_telemetryFrame->y() - _column->spacing());
    });
}

// Searches the whole tree of children, since switches sit deep inside their rows. The label must
// be the translated text, and the developer switches are found only after their card is built.
ToggleSwitch* SettingsPage::switchFor(const QString& label) const {
    for (ToggleSwitch* toggle : findChildren<ToggleSwitch*>()) {
        if (toggle->accessibleName() == label) {
            return toggle;
        }
    }
    return nullptr;
}

// Needs _uiCard, whose parent is the scrolled content and whose place in the column decides where
// this card goes. The caller must refresh afterwards: the switches do not yet show the stored
// values, and the monitor is not yet hidden when developer mode is off.
void SettingsPage::buildDeveloperCard() {
    QWidget* content = _uiCard->parentWidget();
    _devCard = section(tr("Developer mode"), content);
    _devModeSwitch = preferenceSwitch(
        tr("Developer mode"), [this](bool on) { _model.preferences().setDevModeEnabled(on); });
    row(_devCard, _devModeSwitch, tr("Developer mode"),
        tr("Unlocks debug tooling for troubleshooting connected devices."));
    _timestampsSwitch = preferenceSwitch(tr("Show timestamps"), [this](bool on) {
        _model.preferences().setShowSerialTimestamps(on);
    });
    _timestampsRow = row(_devCard, _timestampsSwitch, tr("Show timestamps"));
    _monitor = new SerialMonitor(_model, _devCard);
    _devCard->layout()->addWidget(_monitor);
}

// Copies one way, from the preferences to the controls, and may run at any time. Setting a switch
// or box here does not count as a user's action, so nothing is written back and the circle ends.
void SettingsPage::refresh() {
    // The field is the user's while they type in it.
    const QString stored = QString::number(_model.preferences().chartTimeWindowSeconds());
    if (!_chartWindowField->hasFocus() && _chartWindowField->text() != stored) {
        _chartWindowField->setText(stored);
    }
    _timeAxis->setFirstSelected(!_model.preferences().chartClockTime());
    _decimalSeparator->setFirstSelected(_model.preferences().decimalSeparator() ==
                                        QLatin1String(","));
    // A stored delimiter that is not among the choices gives -1, which leaves the box with no
    // selection.
    _delimiter->setCurrentIndex(_delimiter->findData(_model.preferences().csvDelimiter()));
    _runNote->setVisible(_model.csvLogger().isWriting());
    _navCollapsedSwitch->setChecked(_model.preferences().navCollapsedByDefault());
    _rememberSizeSwitch->setChecked(_model.preferences().rememberWindowSize());
    _debugOutputSwitch->setChecked(_model.preferences().debugOutput());
    _reconnectSwitch->setChecked(_model.preferences().reconnectReturningBoards());
    _recordingCard->refresh();
    // These controls do not exist before the card is unlocked. Later the card and its main switch
    // stay visible even with developer mode off, so that it can be turned on again; only the
    // timestamps row and the monitor are hidden.
    if (_devCard != nullptr) {
        _devModeSwitch->setChecked(_model.preferences().devModeEnabled());
        _timestampsSwitch->setChecked(_model.preferences().showSerialTimestamps());
        // Kept while hidden: the monitor's port and scroll state last as long as the page.
        _timestampsRow->setVisible(_model.preferences().devModeEnabled());
        _monitor->setVisible(_model.preferences().devModeEnabled());
    }
}

void SettingsPage::submitChartWindow() {
    const QString entered = _chartWindowField->text();
    bool ok = false;
    // Spaces around the number are accepted, so " 60 " gives 60. Blank text, letters, fractions
    // and numbers too long for 64 bits all fail here, and the stored value is put back.
    const qlonglong seconds = entered.trimmed().toLongLong(&ok);
    if (!ok) {
        // Without noquote() the stream would add quotes of its own around the message and escape
        // those inside it.
        qCDebug(lcUi).noquote()
            << QStringLiteral("Invalid input for Chart time window: \"%1\"").arg(entered);
        _chartWindowField->setText(QString::number(_model.preferences().chartTimeWindowSeconds()));
        return;
    }
    // The setter keeps the window within its limits; a huge number is simply the longest.
    _model.preferences().setChartTimeWindowSeconds(
        static_cast<int>(std::clamp<qlonglong>(seconds, INT_MIN, INT_MAX)));
    // The focus leaves the field on success only; after a rejected entry the user can type again
    // at once.
    setFocus(Qt::OtherFocusReason);
    // Read back rather than echoed, since the value stored may differ from the one typed.
    _chartWindowField->setText(QString::number(_model.preferences().chartTimeWindowSeconds()));
}

// Counts taps that follow closely on one another. The gap is measured from the previous tap, not
// the first: with a gap of G, taps at 0, 0.8G and 1.6G count to 3, while one at 2.7G starts again
// at 1. The steady clock keeps a change of the system time from affecting this.
void SettingsPage::onVersionTap() {
    const SteadyTime now = Clock::instance().steadyNow();
    if (!_lastVersionTap || now - *_lastVersionTap > kVersionTapGap) {
        _versionTapCount = 0;
    }
    _lastVersionTap = now;
    ++_versionTapCount;
    if (_versionTapCount >= kVersionTapsToUnlock) {
        _versionTapCount = 0;
        unlockDevModeSection();
    }
}

// Reached from the version taps and from the key chord; the flag makes every call after the first
// do nothing. It shows the card but leaves the developer mode preference as it is. The refresh is
// called directly, so the new card is up to date before the message appears.
void SettingsPage::unlockDevModeSection() {
    if (_devSectionShown) {
        return;
    }
    _devSectionShown = true;
    buildDeveloperCard();
    refresh();
    _model.showSnackBar(QString::fromLatin1(kDevSectionUnlocked));
}

void SettingsPage::keyPressEvent(QKeyEvent* event) {
    const auto modifiers = event->modifiers();
    // Further modifiers do not matter: the chord also works with Alt held. Other keys go to the
    // base class.
    if (event->key() == kDevModeKey && modifiers.testFlag(Qt::ControlModifier) &&
        modifiers.testFlag(Qt::ShiftModifier)) {
        unlockDevModeSection();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing takes the focus; later ones leave it wherever the user had put it.
    if (!_focusTaken) {
        _focusTaken = true;
        setFocus(Qt::OtherFocusReason);
    }
}

bool SettingsPage::eventFilter(QObject* watched, QEvent* event) {
    // A tap is a left button released inside the label, so dragging off it before letting go does
    // not count. Both releases of a double click do, which lets fast taps add up.
    if (watched == _version && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            _version->rect().contains(mouse->position().toPoint())) {
            onVersionTap();
        }
    } else if (watched == _chartWindowField && event->type() == QEvent::FocusOut &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason) {
        // Text left unsubmitted gives way to the stored value once the user moves on; switching
        // to another window and back keeps it.
        _refresh->schedule();
    }
    // The events are only watched, not consumed: the label and the field still handle them as
    // usual.
    return QWidget::eventFilter(watched, event);
}

}  // namespace pravik::ui
