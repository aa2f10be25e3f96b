/*
 * Offers sliders for the frequencies and amplitudes of one board's pump channels, bound to the
 * port given at construction rather than to the current selection. The constructor builds three
 * panels but leaves channel 5 with just a title, because its ranges depend on the driver fitted.
 * refresh() turns the board's driver list and reserved slots into titles, veils and channel 5
 * sliders, then syncs the sliders. The constructor calls it once directly, after the panels exist,
 * and model signals schedule it from then on.
 */
#include "pages/gen2_pumps/gen2_pump_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "board/limits.h"
#include "inventory/vocabulary.h"
#include "model/device_model.h"
#include "platform/log_categories.h"
#include "widgets/page_entrance.h"
#include "widgets/refresh_scheduler.h"
#include "widgets/veil.h"

namespace pravik::ui {

namespace {

constexpr int kMaxdriver4Channels = 4;
constexpr int kChannel5 = 4;  // index of pump channel 5 in the parameter lists
constexpr int kChannel6 = 5;
// Frequency is set per group and amplitude per channel: channels 1 to 4 share group 0, channel 5
// has group 1 and index 4, channel 6 has group 2 and index 5.
constexpr int kGroupMaxdriver4 = 0;
constexpr int kGroupChannel5 = 1;
constexpr int kGroupChannel6 = 2;

// The ranges are board/limits.h's, which a protocol's check uses too.
SliderSpec frequency(const QString& label, int group, bool minidriver) {
    // A range must exist for the group and driver passed in, as the result is dereferenced without
    // a test. The same holds for amplitude() below.
    const ValueRange range = *gen2FrequencyRange(group, minidriver);
    return {label, range.min, range.max, range.step, false, gen2TakesSignalShape(group, minidriver),
            group, true};
}

SliderSpec amplitude(const QString& label, int channel, bool minidriver) {
    const ValueRange range = *gen2AmplitudeRange(channel, minidriver);
    return {label, range.min, range.max, range.step, true, false, channel, false};
}

}  // namespace

Gen2PumpPage::Gen2PumpPage(DeviceModel& model, QString port, QWidget* parent)
    : QWidget(parent), _model(model), _board(model, std::move(port)) {
    setObjectName(QStringLiteral("twinPage"));
    playPageEntranceOnFirstShow(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("twinScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("twinContent"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(16);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    _maxdriver4 = makePanel(_maxdriver4Title);
    _maxdriver4Title->setText(QStringLiteral("zx-Maxdriver4 Control"));
    // The cast relies on makePanel() installing a QVBoxLayout; another layout type there would
    // break each of these casts.
    auto* column4 = static_cast<QVBoxLayout*>(_maxdriver4->layout());
    column4->addWidget(new SliderControl(
        _board, frequency(QStringLiteral("Frequency"), kGroupMaxdriver4, false), _maxdriver4));
    for (int i = 1; i <= kMaxdriver4Channels; ++i) {
        column4->addWidget(new SliderControl(
            _board, amplitude(QStringLiteral("Amplitude CH%1").arg(i), i - 1, false), _maxdriver4));
    }
    column4->addStretch(1);
    row->addWidget(_maxdriver4, 1, Qt::AlignTop);

    auto* right = new QVBoxLayout;
    right->setSpacing(16);
    // No title text yet: refresh() sets it, since it depends on the driver found.
    _channel5 = makePanel(_channel5Title);
    right->addWidget(_channel5);
    _zxDriver = makePanel(_zxDriverTitle);
    _zxDriverTitle->setText(QStringLiteral("zx-Driver Control"));
    auto* column6 = static_cast<QVBoxLayout*>(_zxDriver->layout());
    column6->addWidget(new SliderControl(
        _board, frequency(QStringLiteral("Frequency CH6"), kGroupChannel6, false), _zxDriver));
    column6->addWidget(new SliderControl(
        _board, amplitude(QStringLiteral("Amplitude CH6"), kChannel6, false), _zxDriver));
    right->addWidget(_zxDriver);
    right->addStretch(1);
    row->addLayout(right, 1);

    _refresh = new RefreshScheduler(this, [this] { refresh(); });
    // The driver list arrives with the board's identity; the reserved slots are board settings.
    connect(&_model, &DeviceModel::boardsChanged, _refresh, &RefreshScheduler::schedule);
    connect(&_model, &DeviceModel::boardSettingsChanged, this, [this](const QString& changed) {
        // Settings of other boards are ignored, while boardsChanged above schedules a refresh in
        // each case.
        if (changed == _board.port()) {
            _refresh->schedule();
        }
    });
    refresh();
}

Gen2PumpPage::~Gen2PumpPage() = default;

QFrame* Gen2PumpPage::makePanel(QLabel*& title) {
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("twinPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(10);
    title = new QLabel(panel);
    title->setObjectName(QStringLiteral("twinPanelTitle"));
    column->addWidget(title);
    return panel;
}

void Gen2PumpPage::buildChannel5(bool minidriver) {
    qDeleteAll(_channel5Controls);
    // qDeleteAll() destroys the sliders but leaves their pointers in the list, so it must be
    // cleared before new ones are added.
    _channel5Controls.clear();
    auto* column = static_cast<QVBoxLayout*>(_channel5->layout());
    // A Minidriver runs from 8 Hz in 8 Hz steps, has one signal shape and at most 150 V.
    _channel5Controls << new SliderControl(
        _board, frequency(QStringLiteral("Frequency CH5"), kGroupChannel5, minidriver), _channel5);
    _channel5Controls << new SliderControl(
        _board, amplitude(QStringLiteral("Amplitude CH5"), kChannel5, minidriver), _channel5);
    for (SliderControl* control : _channel5Controls) {
        column->addWidget(control);
        // Showing the panel does not help children added after it became visible, so they are
        // shown one by one.
        control->show();
    }
    // Remembered so that refresh() rebuilds only when the kind of driver changes; otherwise each
    // refresh would replace the sliders, even one being dragged.
    _channel5Minidriver = minidriver;
    if (Veil* veil = veilOf(_channel5)) {
        // Waits until control is back in the event loop, when the new sliders can have been laid
        // out. With the veil as context object, the call is dropped if the veil is destroyed
        // first.
        QTimer::singleShot(0, veil, &Veil::refreshBackdrop);
    }
}

QFrame* Gen2PumpPage::panel(Panel which) const {
    switch (which) {
        case Panel::maxdriver4:
            return _maxdriver4;
        case Panel::channel5:
            return _channel5;
        case Panel::zxDriver:
            return _zxDriver;
    }
    return nullptr;
}

QString Gen2PumpPage::panelTitle(Panel which) const {
    switch (which) {
        case Panel::maxdriver4:
            return _maxdriver4Title->text();
        case Panel::channel5:
            return _channel5Title->text();
        case Panel::zxDriver:
            return _zxDriverTitle->text();
    }
    return {};
}

// A panel without a veil gives an empty string.
QString Gen2PumpPage::veilMessage(Panel which) const {
    const Veil* veil = veilOf(panel(which));
    return veil != nullptr ? veil->message() : QString();
}

// Finds the slider by its exact label. A pointer to a channel 5 slider must not be kept across a
// refresh(), which may delete and rebuild it.
SliderControl* Gen2PumpPage::control(const QString& label) const {
    for (SliderControl* control : findChildren<SliderControl*>()) {
        if (control->label() == label) {
            return control;
        }
    }
    return nullptr;
}

void Gen2PumpPage::refresh() {
    qCDebug(lcUi).noquote()
        << QStringLiteral("Rebuilding DigitalTwin for port: %1").arg(_board.port());
    const DeviceInfo* info = _board.info();
    // Missing device info and a missing component list both count as no drivers, which marks all
    // three panels unavailable. With "4" and "L" listed and nothing reserved, the first two panels
    // are open and the zx-Driver panel is veiled.
    const QStringList drivers =
        info != nullptr ? info->components.value_or(QStringList{}) : QStringList{};
    const bool has4 = drivers.contains(QStringLiteral("4"));
    const bool hasMax = drivers.contains(QStringLiteral("H"));
    const bool hasMini = drivers.contains(QStringLiteral("L"));
    const bool hasStd = drivers.contains(QStringLiteral("D"));
    const Gen2Board* gen2 = _board.gen2();
    const QSet<int> reserved = gen2 != nullptr ? gen2->flowControl().reservedSlots : QSet<int>{};

    buildControlPanelWithOverlay(_maxdriver4, !has4, QString::fromUtf8(kMaxdriver4Unavailable));

    // With both listed the title names the Maxdriver while the ranges are the Minidriver's: the
    // narrower ranges are the ones both modules accept.
    _channel5Title->setText(hasMax || !hasMini ? QStringLiteral("zx-Maxdriver")
                                               : QStringLiteral("zx-Minidriver"));
    if (_channel5Minidriver != hasMini) {
        buildChannel5(hasMini);
    }
    // Either a reserved slot or a missing driver veils the panel. When both apply, the text
    // reports the missing driver.
    const bool channel5Present = hasMax || hasMini;
    buildControlPanelWithOverlay(
        _channel5, reserved.contains(kChannel5DriverSlot) || !channel5Present,
        QString::fromUtf8(channel5Present ? kChannel5InUse : kChannel5Unavailable));

    buildControlPanelWithOverlay(_zxDriver, reserved.contains(kZxDriverSlot) || !hasStd,
                                 QString::fromUtf8(hasStd ? kZxDriverInUse : kZxDriverUnavailable));
    // A protocol, an alarm, a remote client or a session may have changed what the board was told.
    for (SliderControl* control : findChildren<SliderControl*>()) {
        control->sync();
    }
}

}  // namespace pravik::ui
