/*
 * Builds the main window in its constructor and keeps it in step with the device model, alarms,
 * recording and remote control through Qt signals. Board and alarm changes go through a scheduler
 * into refresh(), which updates the alarm line, title and board strip, then lets showChoice()
 * replace the page if the choice has changed; navigation calls refresh() directly. Remote and
 * recording changes have handlers of their own. Busy state and the page's kind together decide
 * whether the session shortcuts work. Closing during a protocol run goes through a coroutine that
 * asks first and then closes again.
 */
#include "main_window.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

#include "alarm/alarm_service.h"
#include "alarms/alarm_panel.h"
#include "alarms/alarm_texts.h"
#include "connect_menu.h"
#include "device_strip.h"
#include "firmware/esptool.h"
#include "firmware_update.h"
#include "message_bar.h"
#include "model/device_model.h"
#include "navigation.h"
#include "pages/sensors/sensors_page.h"
#include "pages/settings/serial_monitor.h"
#include "pages/settings/settings_page.h"
#include "platform/preferences.h"
#include "protocol_workspace.h"
#include "recording_service.h"
#include "remote_control.h"
#include "resources/image_resources.h"
#include "theme.h"
#include "widgets/busy_overlay.h"
#include "widgets/glyph_icon.h"
#include "widgets/page_entrance.h"
#include "widgets/refresh_scheduler.h"

namespace pravik::ui {

namespace {

// Scales the picture to 52 pixels high, the width following its proportions. A picture that can't
// be loaded leaves a null pixmap, and the label then shows the name as text, so the header is
// never left with an empty label.
QLabel* logo(QWidget* parent) {
    ensureImageResources();
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("logo"));
    const QPixmap picture(QStringLiteral(":/images/corvane_logo_1024.png"));
    if (!picture.isNull()) {
        label->setPixmap(picture.scaledToHeight(52, Qt::SmoothTransformation));
    } else {
        label->setText(QStringLiteral("CORVANE"));
    }
    label->setContentsMargins(8, 0, 8, 0);
    return label;
}

}  // namespace

// The order of the steps matters: missing services are filled in before any child widget or page
// receives them, and the first refresh() comes last because it uses almost everything built before
// it. _services is a copy, so filling its gaps doesn't change the caller's struct.
MainWindow::MainWindow(DeviceModel& model, const PageServices& services, QWidget* parent)
    : QMainWindow(parent), _model(model), _recording(services.recording), _services(services) {
    // From here on _services.protocols is never null, which protocols(), setPrompter() and
    // closeEvent() rely on. Only the window's own workspace gets the dialogs here; one handed in
    // keeps its prompter until setPrompter() is called.
    if (_services.protocols == nullptr) {
        _ownProtocols = std::make_unique<ProtocolWorkspace>(model);
        _services.protocols = _ownProtocols.get();
        _services.protocols->setPrompter(&_dialogs);
    }
    if (_services.sensorsMemory == nullptr) {
        _ownSensorsMemory = std::make_unique<SensorsPageMemory>();
        _services.sensorsMemory = _ownSensorsMemory.get();
    }
    setMinimumSize(kMinimumWindowSize);
    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("windowRoot"));
    root->setAttribute(Qt::WA_StyledBackground);
    setCentralWidget(root);

    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 6, 8, 6);
    header->setSpacing(8);
    header->addWidget(logo(root));
    _strip = new DeviceStrip(model, _services.alarms, root);
    header->addWidget(_strip, 1);
    _remoteChip = new QToolButton(root);
    _remoteChip->setObjectName(QStringLiteral("remoteChip"));
    // A click opens the menu at once. The menu is attached further down, and only when there is a
    // remote control.
    _remoteChip->setPopupMode(QToolButton::InstantPopup);
    _remoteChip->setToolButtonStyle(Qt::ToolButtonTextOnly);
    _remoteChip->setCursor(Qt::PointingHandCursor);
    _remoteChip->hide();
    header->addWidget(_remoteChip);
    // The recording's mark stands over its note field: side by side they took the room of a
    // board card, and at the smallest window the strip had to scroll for its second board.
    auto* recording = new QVBoxLayout;
    recording->setContentsMargins(0, 0, 0, 0);
    recording->setSpacing(2);
    _recordingChip = new QLabel(root);
    _recordingChip->setObjectName(QStringLiteral("recordingChip"));
    _recordingChip->hide();
    recording->addWidget(_recordingChip, 0, Qt::AlignLeft | Qt::AlignVCenter);
    _noteField = new QLineEdit(root);
    _noteField->setObjectName(QStringLiteral("noteField"));
    _noteField->setPlaceholderText(QStringLiteral("Note"));
    _noteField->setAccessibleName(QStringLiteral("Note"));
    _noteField->setToolTip(
        QStringLiteral("A note for the recording: Return writes it with the time."));
    _noteField->setFixedWidth(110);
    _noteField->setMaxLength(2000);
    _noteField->hide();
    recording->addWidget(_noteField, 0, Qt::AlignVCenter);
    header->addLayout(recording);
    _connect = new QPushButton(glyphIcon(QStringLiteral("⇆"), QColor::fromRgba(kAccent)),
                               QStringLiteral("Connect"), root);
    _connect->setObjectName(QStringLiteral("connectButton"));
    _connect->setToolTip(QStringLiteral("Connect additional Tessaro"));
    _connect->setCursor(Qt::PointingHandCursor);
    _connect->setIconSize(QSize(22, 22));
    _connect->setMinimumSize(120, 56);
    header->addWidget(_connect);
    column->addLayout(header);
    // Under the header, over every page: an alarm stays in sight whatever page is chosen.
    // Its line keeps its room while no alarm waits, so an alarm never moves the page.
    auto* alarmRow = new QWidget(root);
    alarmRow->setFixedHeight(AlarmPanel::lineHeight());
    auto* alarmLayout = new QVBoxLayout(alarmRow);
    alarmLayout->setContentsMargins(0, 0, 0, 0);
    _alarmPanel = new AlarmPanel(_services.alarms, alarmRow);
    alarmLayout->addWidget(_alarmPanel);
    column->addWidget(alarmRow);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    _navigation = new NavigationPane(!model.preferences().navCollapsedByDefault(), root);
    body->addWidget(_navigation);
    _pageArea = new QWidget(root);
    _pageArea->setObjectName(QStringLiteral("pageArea"));
    _pageArea->setAttribute(Qt::WA_StyledBackground);
    _pageLayout = new QVBoxLayout(_pageArea);
    _pageLayout->setContentsMargins(0, 0, 0, 0);
    body->addWidget(_pageArea, 1);
    column->addLayout(body, 1);

    // Both are children of root but in no layout, so they can lie over the content. Created after
    // the header, alarm row and body, they start above them in the stacking order. setBusy() finds
    // both among root's direct children and spares them.
    _messages = new MessageBarHost(root);
    _busy = new BusyOverlay(root);
    connect(_busy, &BusyOverlay::cancelRequested, this, &MainWindow::busyCancelled);

    connect(&model, &DeviceModel::snackBarRequested, _messages, &MessageBarHost::showMessage);
    connect(&model, &DeviceModel::noticeRequested, _messages, &MessageBarHost::showNotice);
    connect(&model, &DeviceModel::selectionChosen, this, &MainWindow::markSelectedBoard);
    // The scheduler gathers signals into one call of refresh(); code that needs the result at
    // once, such as selectSlot(), calls refresh() itself.
    _refresh = new RefreshScheduler(this, [this] { refresh(); });
    // The strip, the navigation and the page choice follow the boards, never their readings.
    connect(&model, &DeviceModel::boardsChanged, _refresh, &RefreshScheduler::schedule);
    if (alarm::AlarmService* alarms = _services.alarms) {
        // The panel, the title and the strip's cards follow the alarms at most once a frame: a
        // signal flapping across a limit thousands of times a second must not starve the boards.
        connect(alarms, &alarm::AlarmService::alarmsChanged, _refresh, &RefreshScheduler::schedule);
    }
    if (RemoteControl* remote = _services.remote) {
        auto* menu = new QMenu(_remoteChip);
        // Must stay the first action: showRemoteState() enables or disables it through
        // actions().front().
        menu->addAction(tr("Disconnect all clients"), remote, &RemoteControl::disconnectAll);
        menu->addAction(tr("Remote control settings"), this, [this] {
            // selectSlot() swaps the page before it returns, so _page is already the new one on
            // the next line. The cast gives null if the choice led to some other page, and then
            // nothing is revealed.
            selectSlot(static_cast<int>(PageSlot::settings));
            if (auto* settings = qobject_cast<SettingsPage*>(_page.data())) {
                settings->revealRemoteControl();
            }
        });
        _remoteChip->setMenu(menu);
        connect(remote, &RemoteControl::changed, this, &MainWindow::showRemoteState);
    }
    // Runs after the menu is attached, because with a listening remote control it reaches through
    // menu() to the first action. Without a remote control it just keeps the chip hidden.
    showRemoteState();
    if (_recording != nullptr) {
        connect(_recording, &RecordingService::changed, this, &MainWindow::showRecordingState);
        connect(_noteField, &QLineEdit::returnPressed, this, &MainWindow::addNote);
    }
    showRecordingState();
    // The index in the signal isn't needed: refresh() reads the selected index from the navigation
    // pane.
    connect(_navigation, &NavigationPane::pageChosen, this, [this](int) { refresh(); });
    connect(_navigation, &NavigationPane::saveRequested, this, &MainWindow::saveRequested);
    connect(_navigation, &NavigationPane::loadRequested, this, &MainWindow::loadRequested);
    connect(_connect, &QPushButton::clicked, this,
            [this] { scanAndShowConnectMenu(_connect, _model); });
    connect(_strip, &DeviceStrip::renameRequested, this, &MainWindow::openRenameDialog);
    connect(_strip, &DeviceStrip::updateRequested, this, &MainWindow::startFirmwareUpdate);
    connect(_strip, &DeviceStrip::serialMonitorRequested, this, &MainWindow::openSerialMonitor);
    _dialogs.setParentWidget(this);
    connect(&_windowSizeSave, &ClockTimer::timeout, this, &MainWindow::saveWindowSize);

    // Keyboard users reach every page without the mouse.
    const auto& items = navigationItems();
    // Separators are skipped but still counted, so i stays the item's own index, the same one that
    // selectSlot() takes. With a separator at 2, the next page keeps index 3.
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].separator) {
            continue;
        }
        auto* shortcut = new QShortcut(pageShortcut(i), this);
        connect(shortcut, &QShortcut::activated, this, [this, i] { selectSlot(i); });
    }
    // Kept as members, unlike the page shortcuts, because updateSessionShortcuts() switches these
    // two by page as well as by busy state.
    _sessionSave = new QShortcut(QKeySequence::Save, this);
    connect(_sessionSave, &QShortcut::activated, this, &MainWindow::saveRequested);
    _sessionLoad = new QShortcut(QKeySequence::Open, this);
    connect(_sessionLoad, &QShortcut::activated, this, &MainWindow::loadRequested);

    // Creates the first page. showChoice() ends in updateSessionShortcuts(), which uses _busy and
    // both session shortcuts, so this can't move above them.
    refresh();
}

// Members are destroyed before the QWidget base deletes the child widgets. Without the explicit
// delete the page would outlive _ownProtocols and _ownSensorsMemory.
MainWindow::~MainWindow() {
    // The page listens to the workspace, which may go with this window.
    delete _page.data();
}

// Null brings back the window's own dialogs. The prompter isn't owned, so it must live as long as
// it is in use here; it is also passed on to a workspace that was handed in and may be shared.
void MainWindow::setPrompter(Prompter* prompter) {
    _prompter = prompter != nullptr ? prompter : &_dialogs;
    _services.protocols->setPrompter(_prompter);
}

void MainWindow::updateSessionShortcuts() {
    const bool own = _choice.kind == PageKind::protocols;
    _sessionSave->setEnabled(!isBusy() && !own);
    _sessionLoad->setEnabled(!isBusy() && !own);
}

// A close event can't wait for an answer, so it is refused and the question runs as a coroutine,
// which calls close() again after a yes. Further attempts while the question is open are refused
// without asking twice.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (_closeConfirmed || !_services.protocols->runner().isRunning()) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    if (!_askingClose) {
        askToClose();
    }
}

QCoro::Task<> MainWindow::askToClose() {
    _askingClose = true;
    // The window may be destroyed while the question is open. This guard lives in the coroutine's
    // frame and must be tested before any member is touched after the co_await.
    QPointer<MainWindow> self(this);
    const bool confirmed = co_await _services.protocols->confirmCloseDuringRun();
    if (!self) {
        co_return;
    }
    _askingClose = false;
    if (confirmed) {
        // Set before close(), so that closeEvent() lets the second attempt through even if the
        // runner still counts as running. Otherwise the question would come up again.
        _closeConfirmed = true;
        close();
    }
}

void MainWindow::selectSlot(int index) {
    _navigation->setSelectedIndex(index);
    refresh();
}

// The order inside matters: the loop switches every shortcut alike, then the overlay takes the new
// state, and last updateSessionShortcuts() reads that state through isBusy(). When work ends on
// the protocols page, the loop enables Save and Open and the last call disables them again.
void MainWindow::setBusy(bool busy, bool cancellable) {
    // The overlay covers the window, but keyboard focus, Tab and shortcuts reach underneath it;
    // a Save during a session load would write a half-restored set-up over the file being read.
    for (QWidget* child : centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != _busy && child != _messages) {
            child->setEnabled(!busy);
        }
    }
    for (QShortcut* shortcut : findChildren<QShortcut*>()) {
        shortcut->setEnabled(!busy);
    }
    _busy->setBusy(busy, cancellable);
    updateSessionShortcuts();
}
bool MainWindow::isBusy() const {
    return _busy->isBusy();
}

void MainWindow::refreshNow() {
    refresh();
}

void MainWindow::refresh() {
    _alarmPanel->refresh();
    showAlarmInTitle();
    _strip->refresh();
    // The choice depends on the model as well as on the selected slot, so it is made anew on each
    // refresh; showChoice() drops it when nothing has changed.
    showChoice(choosePage(static_cast<PageSlot>(_navigation->selectedIndex()), _model));
}

// With previous "A" and port "B", A is switched off and B on. With the same port twice, the first
// step is skipped, so the board isn't switched off just to be switched on again. A previous board
// that is gone is passed over silently; a missing new one is reported.
void MainWindow::markSelectedBoard(const QString& previous, const QString& port) {
    if (!previous.isEmpty() && previous != port) {
        if (Board* board = _model.find(previous)) {
            board->showSelected(false);
        }
    }
    if (Board* board = _model.find(port)) {
        board->showSelected(true);
    } else {
        _model.showSnackBar(QStringLiteral("Device not connected: %1").arg(port));
    }
}

void MainWindow::showRemoteState() {
    const RemoteControl* remote = _services.remote;
    const bool on = remote != nullptr && remote->isListening();
    _remoteChip->setVisible(on);
    if (!on) {
        return;
    }
    const int clients = remote->clientCount();
    _remoteChip->setText(tr("Remote · %1").arg(clients));
    // Style sheet rules that test a dynamic property aren't evaluated again when it changes, hence
    // the repolish that follows.
    _remoteChip->setProperty("active", clients > 0);
    repolish(_remoteChip);
    _remoteChip->setToolTip(tr("Remote control is on at ws://%1:%2 with %3")
                                .arg(remote->address())
                                .arg(remote->port())
                                .arg(clients == 1 ? tr("1 client connected")
                                                  : tr("%1 clients connected").arg(clients)));
    _remoteChip->menu()->actions().front()->setEnabled(clients > 0);
}

void MainWindow::showRecordingState() {
    const bool on = _recording != nullptr && _recording->isRecording();
    _recordingChip->setVisible(on);
    _noteField->setVisible(on);
    if (on) {
        _recordingChip->setText(QStringLiteral("● REC"));
        _recordingChip->setToolTip(
            QStringLiteral("Every reading and event is recorded in %1")
                .arg(QDir::toNativeSeparators(_recording->recorder().path())));
    }
}

// A note of blanks alone is ignored, but any other text is passed on untrimmed. The field is
// cleared only after the recording accepts the note, so a refused one stays there to be sent
// again.
void MainWindow::addNote() {
    const QString text = _noteField->text();
    if (text.trimmed().isEmpty() || _recording == nullptr) {
        return;
    }
    if (_recording->addNote(text)) {
        _noteField->clear();
        _messages->showMessage(QStringLiteral("Note recorded at %1.")
                                   .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
    }
}

void MainWindow::showChoice(const PageChoice& choice) {
    // An unchanged key keeps the living page, and with it whatever the user has entered or
    // scrolled to, however often refresh() runs. _hasChoice keeps the default _choice from passing
    // for a real one, and the test of _page rebuilds a page that was deleted elsewhere.
    if (_hasChoice && choice.key() == _choice.key() && _page) {
        return;
    }
    _choice = choice;
    _hasChoice = true;
    if (_page) {
        _pageLayout->removeWidget(_page);
        // Hidden at once: until the event loop deletes it, it must neither show through the new
        // page's transparent parts nor take input.
        _page->hide();
        _page->deleteLater();
    }
    _page = createPage(_model, choice, _services);
    _page->setParent(_pageArea);
    _pageLayout->addWidget(_page);
    // setParent() hides a widget, and a child added to a visible parent stays hidden until it is
    // shown.
    _page->show();
    playPageEntrance(_page);
    updateSessionShortcuts();
}

void MainWindow::openRenameDialog(const QString& port) {
    auto* dialog = new RenameDialog(_model.displayName(port), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The port is captured by value because the dialog opens without blocking and the caller's
    // reference may be gone when it finishes. The dialog is still valid here, as delete-on-close
    // goes through the event loop. An empty name changes nothing.
    connect(dialog, &QDialog::finished, this, [this, dialog, port](int result) {
        const QString name = dialog->enteredName();
        if (result == QDialog::Accepted && !name.isEmpty()) {
            _model.renameDevice(port, name);
        }
    });
    dialog->open();
}

void MainWindow::openSerialMonitor(const QString& port) {
    // All monitor windows share one object name; the "port" property tells them apart. A second
    // request for a port brings its window forward instead of opening another.
    for (auto* open : findChildren<QDialog*>(QStringLiteral("serialMonitorWindow"))) {
        if (open->property("port").toString() == port) {
            open->raise();
            open->activateWindow();
            return;
        }
    }
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("serialMonitorWindow"));
    dialog->setProperty("port", port);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Serial monitor · %1").arg(_model.displayName(port)));
    auto* column = new QVBoxLayout(dialog);
    auto* monitor = new SerialMonitor(_model, dialog);
    monitor->showPort(port);
    column->addWidget(monitor);
    // Comes after the monitor is in the layout, so that the height hint takes it into account.
    dialog->resize(720, dialog->sizeHint().height());
    dialog->show();
}

void MainWindow::startFirmwareUpdate(const QString& port) {
    const QString tool = _esptoolPath.isEmpty() ? firmware::esptoolPath() : _esptoolPath;
    // Runs on by itself; it stops asking once the strip that started it is gone.
    updateFirmware({_strip, &_model, _prompter}, port, tool);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Only the last of a quick series of sizes is worth a write to the store.
    _windowSizeSave.start(kWindowSizeSaveDelay);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Whoever sets the title (start-up, a session load's fresh window) gets the mark kept.
    if (event->type() == QEvent::WindowTitleChange) {
        showAlarmInTitle();
    }
}

// Acts only when the mark and the alarm state disagree, so repeated calls never stack prefixes.
// "Run" becomes the prefix plus "Run" while an alarm is active, and mid() cuts it back to "Run"
// afterwards. The length is taken from the QString, as the UTF-8 bytes are more than its
// characters.
void MainWindow::showAlarmInTitle() {
    const alarm::AlarmService* alarms = _services.alarms;
    const bool active = alarms != nullptr && !alarms->activeAlarms().empty();
    const QString prefix = QString::fromUtf8(kAlarmTitlePrefix);
    const QString title = windowTitle();
    const bool marked = title.startsWith(prefix);
    if (active && !marked) {
        setWindowTitle(prefix + title);
    } else if (!active && marked) {
        setWindowTitle(title.mid(prefix.size()));
    }
}

// The preference and the size are both read when the timer fires, not when the resize happened, so
// switching the preference off in between prevents the write.
void MainWindow::saveWindowSize() {
    if (!_model.preferences().rememberWindowSize()) {
        return;
    }
    const auto store = prefs::open();
    store->setValue(QLatin1String(prefs::kWindowWidth), static_cast<double>(width()));
    store->setValue(QLatin1String(prefs::kWindowHeight), static_cast<double>(height()));
}

}  // namespace pravik::ui
