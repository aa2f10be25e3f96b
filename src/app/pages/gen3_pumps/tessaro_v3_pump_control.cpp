#include "pages/gen3_pumps/tessaro_v3_pump_control.h"

#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "inventory/board_terminology.h"
#include "link/commands.h"
#include "model/device_model.h"
#include "theme.h"
#include "widgets/flow_layout.h"
#include "widgets/page_entrance.h"
#include "widgets/refresh_scheduler.h"
#include "widgets/section_shell.h"
#include "widgets/toggle_switch.h"
#include "widgets/v3_slider_control.h"
#include "widgets/veil.h"

namespace pravik::ui {

namespace {

struct ShapeEntry {
    const char* label;
    const char* value;
};
constexpr ShapeEntry kShapes[] = {
    {"Sinus", "0"}, {"Sinus-Like", "1"}, {"Rect-Like", "2"}, {"Rect.", "3"}};

QWidget* emptyRow(const QString& text) {
    auto* row = new QLabel(text);
    row->setObjectName(QStringLiteral("emptyRow"));
    row->setAlignment(Qt::AlignCenter);
    row->setFixedSize(kDriverCardWidth, kDriverCardHeight);
    row->setStyleSheet(
        QStringLiteral("QLabel#emptyRow { color: #B0BBBF; font-size: 13px; background: #FAFBFB;"
                       " border: 1px dashed #D5DCDE; border-radius: 10px; }"));
    return row;
}

QString driverCountSubtitle(std::size_t n) {
    return n == 1 ? QStringLiteral("1 driver present")
                  : QStringLiteral("%1 drivers present").arg(n);
}

}  // namespace

std::optional<DriverRange> driverRange(DriverType driver) {
    switch (driver) {
        case DriverType::minidriver:
            return DriverRange{0, 150, 1, 8, 800, 8};
        case DriverType::maxdriver:
            return DriverRange{0, 250, 8, 50, 800, 1};
        case DriverType::std:
            return DriverRange{90, 250, 1, 1, 200, 1};
        case DriverType::none:
            break;
    }
    return std::nullopt;
}

// ---- ChannelControls -------------------------------------------------------------------------

ChannelControls::ChannelControls(DeviceModel& model, QString port, const QString& label,
                                 QString prefix, DriverType driver, Send send, QWidget* parent)
    : QFrame(parent),
      _model(model),
      _port(std::move(port)),
      _prefix(std::move(prefix)),
      _driver(driver),
      _send(std::move(send)) {
    setObjectName(QStringLiteral("channelCard"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("QFrame#channelCard { background: #F4F6F7; border: 1px solid #E1E7E9;"
                       " border-radius: 10px; }"));
    setFixedSize(kDriverCardWidth, kDriverCardHeight);

    // Callers only build cards for channels with a driver; a stray empty slot gets the widest
    // range rather than undefined values.
    const DriverRange range = driverRange(driver).value_or(DriverRange{0, 250, 1, 1, 800, 1});
    // Copied, not held: closing the port removes the stored record while the card may still be up.
    const V3ChannelState persisted = _model.getV3ChannelState(_port, _prefix, range.voltageMax);
    _on = persisted.on;
    _signalShape = persisted.signalShape;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 10);
    column->setSpacing(8);
    _label = new QLabel(label, this);
    _label->setObjectName(QStringLiteral("cardLabel"));
    _label->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px; color: #263238;"));
    column->addWidget(_label);

    auto sendToPage = [this](const QString& command) { _send(command); };
    _voltage = new V3SliderControl(
        QStringLiteral("Voltage"), _prefix, V3SliderControl::Quantity::voltage,
        {range.voltageMin, range.voltageMax, range.voltageStep}, persisted.voltage, sendToPage,
        [this](double v) { _model.updateV3ChannelState(_port, _prefix, {.voltage = v}); }, this);
    column->addWidget(_voltage);
    _frequency = new V3SliderControl(
        QStringLiteral("Frequency"), _prefix, V3SliderControl::Quantity::frequency,
        {range.frequencyMin, range.frequencyMax, range.frequencyStep}, persisted.frequency,
        sendToPage,
        [this](double f) { _model.updateV3ChannelState(_port, _prefix, {.frequency = f}); }, this);
    column->addWidget(_frequency);
    column->addStretch(1);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    _switch = new ToggleSwitch(this);
    _switch->setObjectName(QStringLiteral("channelSwitch"));
    _switch->setAccessibleName(label + QStringLiteral(" on"));
    row->addWidget(_switch);
    _status = new QLabel(this);
    _status->setObjectName(QStringLiteral("channelStatus"));
    QFont statusFont = _status->font();
    statusFont.setBold(true);
    statusFont.setPixelSize(12);
    _status->setFont(statusFont);
    row->addWidget(_status);
    row->addStretch(1);
    if (driver == DriverType::maxdriver) {
        _shape = new QComboBox(this);
        _shape->setObjectName(QStringLiteral("signalShape"));
        _shape->setToolTip(QStringLiteral("Signal shape"));
        for (const auto& entry : kShapes) {
            _shape->addItem(QString::fromLatin1(entry.label), QString::fromLatin1(entry.value));
        }
        row->addWidget(_shape);
        connect(_shape, &QComboBox::activated, this, [this](int index) {
            const QVariant value = _shape->itemData(index);
            onSignalShapeChanged(value.isValid() ? std::optional(value.toString()) : std::nullopt);
        });
    }
    column->addLayout(row);

    showOnState();
    showShape();
    connect(_switch, &QAbstractButton::clicked, this, &ChannelControls::onToggle);
}

QString ChannelControls::label() const {
    return _label->text();
}

void ChannelControls::onToggle(bool on) {
    _on = on;
    showOnState();
    _model.updateV3ChannelState(_port, _prefix, {.on = on});
    _send(cmd::v3PumpSwitch(_prefix, on));
}

void ChannelControls::onSignalShapeChanged(const std::optional<QString>& shape) {
    if (!shape) {
        return;
    }
    _signalShape = *shape;
    showShape();
    _model.updateV3ChannelState(_port, _prefix, {.signalShape = *shape});
    _send(cmd::v3PumpShape(_prefix, *shape));
}

void ChannelControls::showOnState() {
    _switch->setChecked(_on);
    _status->setText(_on ? QStringLiteral("RUNNING") : QStringLiteral("STOPPED"));
    QPalette palette = _status->palette();
    palette.setColor(QPalette::WindowText,
                     _on ? QColor::fromRgba(kAccent) : QColor::fromRgba(kIdleGrey));
    _status->setPalette(palette);
}

void ChannelControls::showShape() {
    if (_shape != nullptr) {
        // A stored shape outside the four known ones (a hand-edited session) shows no entry
        // instead of pretending to be "Sinus".
        _shape->setCurrentIndex(_shape->findData(_signalShape));
    }
}

// ---- TessaroV3PumpControl --------------------------------------------------------------------

TessaroV3PumpControl::TessaroV3PumpControl(DeviceModel& model, QString port, QWidget* parent)
    : QWidget(parent), _model(model), _port(std::move(port)) {
    setObjectName(QStringLiteral("v3PumpPage"));
    playPageEntranceOnFirstShow(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("v3PumpScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea#v3PumpScroll { background: transparent; }"));
    auto* content = new QWidget(_scroll);
    content->setObjectName(QStringLiteral("v3PumpContent"));
    content->setStyleSheet(QStringLiteral("QWidget#v3PumpContent { background: transparent; }"));
    _sectionLayout = new QVBoxLayout(content);
    _sectionLayout->setContentsMargins(20, 20, 20, 20);
    _sectionLayout->setSpacing(14);
    _sectionLayout->addStretch(1);
    _scroll->setWidget(content);
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll);

    _refresh = new RefreshScheduler(this, [this] { refresh(); });
    connect(&_model, &DeviceModel::changed, _refresh, &RefreshScheduler::schedule);
    refresh();
}

TessaroV3PumpControl::~TessaroV3PumpControl() = default;

SectionShell* TessaroV3PumpControl::section(const QString& identifier) const {
    for (SectionShell* shell : _sections) {
        if (shell->identifier() == identifier) {
            return shell;
        }
    }
    return nullptr;
}

ChannelControls* TessaroV3PumpControl::card(const QString& prefix) const {
    for (ChannelControls* card : findChildren<ChannelControls*>()) {
        if (card->prefix() == prefix) {
            return card;
        }
    }
    return nullptr;
}

void TessaroV3PumpControl::toggleSection(const QString& identifier) {
    if (!_expanded.remove(identifier)) {
        _expanded.insert(identifier);
    }
    if (SectionShell* shell = section(identifier)) {
        shell->setExpanded(_expanded.contains(identifier));
    }
}

void TessaroV3PumpControl::send(const QString& command) {
    _model.sendCommand(_port, command);
}

void TessaroV3PumpControl::refresh() {
    const DeviceInfo* info = _model.deviceInfoFor(_port);
    if (info == nullptr || !info->componentsOverview) {
        // The board is going away; the window replaces the page, the cards stay meanwhile.
        return;
    }
    if (_shown && *_shown == *info->componentsOverview) {
        return;
    }
    _shown = *info->componentsOverview;
    rebuild(*_shown);
}

void TessaroV3PumpControl::addSection(const QString& identifier, const QString& title,
                                      const QString& subtitle,
                                      std::function<void(FlowLayout&)> buildBody) {
    auto* shell = new SectionShell(identifier, title, subtitle, std::move(buildBody));
    connect(shell, &SectionShell::headerActivated, this, &TessaroV3PumpControl::toggleSection);
    _sectionLayout->insertWidget(_sectionLayout->count() - 1, shell);
    _sections.append(shell);
    shell->setExpanded(_expanded.contains(identifier));
}

void TessaroV3PumpControl::rebuild(const ComponentsOverview& overview) {
    for (SectionShell* shell : _sections) {
        delete shell;
    }
    _sections.clear();

    auto makeCard = [this](const QString& label, const QString& prefix, DriverType driver) {
        auto* card = new ChannelControls(_model, _port, label, prefix, driver,
                                         [this](const QString& command) { send(command); });
        return buildControlPanelWithOverlay(card, false);
    };

    const std::vector<DriverType> baseDrivers = overview.mainboard.drivers.items();
    addSection(
        QString::fromLatin1(kMainboardSection), QStringLiteral("Cirrex Base"),
        driverCountSubtitle(baseDrivers.size()), [baseDrivers, makeCard](FlowLayout& flow) {
            if (baseDrivers.empty()) {
                flow.addWidget(emptyRow(QStringLiteral("No driver present on mainboard")));
                return;
            }
            for (DriverType driver : baseDrivers) {
                flow.addWidget(makeCard(driverLabel(driver), cmd::basePumpPrefix(driver), driver));
            }
        });

    for (const auto& [key, board] : overview.scaleBoards) {
        const std::vector<ChannelComponents> channels = board.channels;
        const auto populated = std::count_if(channels.begin(), channels.end(), [](const auto& c) {
            return c.driver != DriverType::none;
        });
        const QString boardKey = key;
        addSection(
            boardKey, BoardTerminology::displayName(boardKey),
            QStringLiteral("%1/%2 populated").arg(populated).arg(channels.size()),
            [boardKey, channels, makeCard](FlowLayout& flow) {
                int i = 1;
                for (const ChannelComponents& channel : channels) {
                    if (channel.driver == DriverType::none) {
                        flow.addWidget(emptyRow(QStringLiteral("Ch%1 — empty slot").arg(i)));
                    } else {
                        flow.addWidget(makeCard(
                            QStringLiteral("Ch%1 · %2").arg(i).arg(driverLabel(channel.driver)),
                            cmd::scalePumpPrefix(boardKey, i), channel.driver));
                    }
                    ++i;
                }
            });
    }
}

}  // namespace pravik::ui
