/*
 * Builds the list of boards and keeps it in step with the model: one card per identified port,
 * collapsible sections in each card, and the sensor controls inside the sections. rebuildBoards
 * makes the cards, while a section's controls are made by buildSectionBody, which its shell calls
 * back. Each control built is entered in _rows, and refreshSensors walks that list to write the
 * model's state into the widgets. Clicks go the other way, from a widget to the board and then
 * back through a refresh. As _rows holds plain pointers, entries must leave it before their
 * widgets are deleted.
 */
#include "pages/sensors/sensors_page.h"

#include "widgets/elided_label.h"
#include "widgets/named_label.h"
#include "widgets/place_caption.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "alarm/alarm_service.h"
#include "alarms/alarm_texts.h"
#include "alarms/limit_editor.h"
#include "board/board.h"
#include "board/board_series.h"
#include "inventory/board_terminology.h"
#include "inventory/locations.h"
#include "inventory/sensor_kinds.h"
#include "model/device_model.h"
#include "pages/page_registry.h"
#include "pages/sensors/sensor_controls.h"
#include "pages/sensors/sensors_page_names.h"
#include "widgets/flow_layout.h"
#include "widgets/live_chart.h"
#include "widgets/section_shell.h"

namespace pravik::ui {

namespace {

// These ids do double duty: buildSectionBody picks a section's content by them, and they are part
// of the key under which an expanded section is remembered. Every other section id is the boardKey
// of a sensor channel.
const QString kGen2SectionId = QStringLiteral("v2sensors");
const QString kBaseSectionId = QStringLiteral("base");
const QString kBaseLabel = QStringLiteral("Cirrex Base");

constexpr int kChannelLabelWidth = 96;

// Port "COM3" with section "base" gives "COM3:base", so the same section on two boards is
// remembered separately.
QString expansionKey(const QString& port, const QString& sectionId) {
    return port + QLatin1Char(':') + sectionId;
}

// The board's name in its card: the user's name, else its type, else the port.
QString cardName(const QString& port, const DeviceInfo* info) {
    // An empty name counts as no name and falls through to the type, so the card is never headed
    // by a blank text while the port is known.
    if (info != nullptr && !info->customName.isEmpty()) {
        return info->customName;
    }
    if (info != nullptr && !info->deviceType.isEmpty()) {
        return info->deviceType;
    }
    return port;
}

}  // namespace

namespace sensors_page {

// Null for three reasons: nothing is known about the board, it is not generation 3, or its
// inventory has not been read yet. The pointer leads into the board's own info and nothing is
// copied, so fetch it anew for each use instead of keeping it.
const ComponentsOverview* inventoryOf(const DeviceInfo* info) {
    return info != nullptr && info->isGen3() && info->componentsOverview
               ? &*info->componentsOverview
               : nullptr;
}

// The port is added only when another identified board would carry the same name. Two boards named
// "Chip station" on COM3 and COM4 become "Chip station (COM3)" and "Chip station (COM4)"; once one
// of them goes, the other is plain "Chip station" again.
QString legendBoardName(const DeviceModel& model, const QString& port) {
    const QString name = cardName(port, model.deviceInfoFor(port));
    for (const QString& other : model.identifiedPorts()) {
        if (other != port && cardName(other, model.deviceInfoFor(other)) == name) {
            return name + QStringLiteral(" (") + port + QLatin1Char(')');
        }
    }
    return name;
}

}  // namespace sensors_page

// Sums up in one text what the cards are built from: port, shown name, device type and, for
// generation 3, each channel's location with its sensor types. Readings, switched-on sensors and
// limits are left out on purpose of cost, as they change without any widget having to be rebuilt.
// Anything new that decides which widgets a card gets belongs in here too.
QString SensorsPage::structureSignature() const {
    QString signature;
    for (const QString& port : _model.identifiedPorts()) {
        const DeviceInfo* info = _model.deviceInfoFor(port);
        signature += port + QLatin1Char('\x1f') + cardName(port, info) + QLatin1Char('\x1f') +
                     (info != nullptr ? info->deviceType : QString());
        if (const ComponentsOverview* inventory = sensors_page::inventoryOf(info)) {
            for (const auto& channel : location::sensorChannels(*inventory)) {
                signature += QLatin1Char('\x1f') + channel.location.text() + QLatin1Char(':');
                for (SensorType type : channel.sensors) {
                    signature += QString::number(static_cast<int>(type));
                }
            }
        }
        // A different separator ends each board, so the fields of one cannot run into those of the
        // next.
        signature += QLatin1Char('\x1e');
    }
    return signature;
}

// The two lists are emptied first because they point to widgets that the loop below deletes. Which
// sections were open is not lost with them: addBoardCard reads that from _memory.
void SensorsPage::rebuildBoards() {
    _rows.clear();
    _sections.clear();
    // takeAt hands over the layout item but deleting the item leaves its widget alive, so both are
    // deleted. Deleting a card takes its sections and rows along as its children.
    while (QLayoutItem* item = _boardLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList ports = _model.identifiedPorts();
    _noDevices->setVisible(ports.isEmpty());
    _boardList->setVisible(!ports.isEmpty());
    for (const QString& port : ports) {
        addBoardCard(port);
    }
    rebuildChips();
}

// A card takes one of three shapes: a single "Sensors" section, a base section followed by one per
// board key in the inventory, or just a note while a generation-3 board has no inventory yet.
void SensorsPage::addBoardCard(const QString& port) {
    const DeviceInfo* info = _model.deviceInfoFor(port);
    auto* card = new QFrame(_boardList);
    card->setObjectName(QStringLiteral("sensorBoardCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        outsideTextLabel(cardName(port, info), QStringLiteral("sensorBoardName"), card));
    const Board* board = _model.find(port);
    header->addWidget(outsideTextLabel(board != nullptr ? board->portDisplayName() : port,
                                       QStringLiteral("sensorBoardPort"), card));
    header->addStretch(1);
    column->addLayout(header);

    auto addSection = [&](const QString& id, const QString& title) {
        // Both callbacks run long after this method has returned, so they hold copies of the port
        // and id, not references.
        auto* shell = new SectionShell(
            id, title, [this, port, id](QVBoxLayout& rows) { buildSectionBody(port, id, rows); },
            card);
        shell->setProperty("nested", true);
        connect(shell, &SectionShell::headerActivated, this,
                [this, port](const QString& sectionId) { toggleBoard(port, sectionId); });
        _sections.emplace_back(port, shell);
        column->addWidget(shell);
        // Opens the shell directly, since toggleBoard would flip the remembered state and close on
        // every rebuild what the user had opened.
        if (isBoardExpanded(port, id)) {
            shell->setExpanded(true);
        }
    };

    // A port without device info is treated like a generation-2 board, so it gets a section and
    // not the note.
    if (info == nullptr || !info->isGen3()) {
        addSection(kGen2SectionId, QStringLiteral("Sensors"));
    } else if (const ComponentsOverview* inventory = sensors_page::inventoryOf(info)) {
        addSection(kBaseSectionId, kBaseLabel);
        QString previous;
        for (const auto& channel : location::sensorChannels(*inventory)) {
            // Only the key just before is compared, so channels of one board must follow each
            // other in the walk. Keys "", "A", "A", "B" give the base section, which is always
            // there, then A and B; a key that came back later would get a second section with the
            // same id.
            if (!channel.boardKey.isEmpty() && channel.boardKey != previous) {
                addSection(channel.boardKey, BoardTerminology::displayName(channel.boardKey));
                previous = channel.boardKey;
            }
        }
    } else {
        column->addWidget(namedLabel(QString::fromUtf8(kReadingConfiguration),
                                     QStringLiteral("sensorBoardNote"), card));
    }
    _boardLayout->addWidget(card);
}

// Looks up the inventory again when the body is built, as it may have changed since the card was
// made. If it is gone by then, the section stays empty.
void SensorsPage::buildSectionBody(const QString& port, const QString& sectionId,
                                   QVBoxLayout& rows) {
    const BoardHandle board(_model, port);
    if (sectionId == kGen2SectionId) {
        for (const Gen2SensorKind& kind : gen2SensorKinds()) {
            addGen2Row(board, kind.sensor, rows);
        }
        return;
    }
    const ComponentsOverview* inventory = sensors_page::inventoryOf(board.info());
    if (inventory == nullptr) {
        return;
    }
    // Undoes the mapping made in addBoardCard: channels on the base carry an empty board key,
    // which the section shows under the id "base".
    const QString boardKey = sectionId == kBaseSectionId ? QString() : sectionId;
    for (const auto& channel : location::sensorChannels(*inventory)) {
        if (channel.boardKey == boardKey && !channel.sensors.empty()) {
            addChannelRow(board, channel, rows);
        }
    }
}

void SensorsPage::addGen2Row(const BoardHandle& board, Gen2Sensor sensor, QVBoxLayout& rows) {
    auto* row = new QWidget(rows.parentWidget());
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    const SeriesKey series = Gen2Board::series(sensor);
    const SeriesInfo info = seriesInfo(series);
    auto* check = new SeriesCheck(info.label, row);
    check->setUnit(info.unit);
    check->setCaption(info.sensorName);
    auto* limit = new LimitButton(row);
    line->addWidget(check, 1);
    line->addWidget(limit);
    // The closing refreshSensors sets the box from the model again, so it shows what the board
    // reports as on, not merely what was clicked.
    connect(check, &SeriesCheck::clicked, this, [this, board, sensor](bool on) {
        board.withGen2([&](Gen2Board& gen2) { gen2.switchSensor(sensor, on); });
        refreshSensors();
    });
    connect(limit, &LimitButton::clicked, this,
            [this, port = board.port(), series] { openLimitEditor(port, series); });
    rows.addWidget(row);
    _rows.push_back({board, series, info, check, nullptr, limit});
}

// Adds one line for a channel, but no entry of its own in _rows; gen3Toggle enters one for each
// sensor type.
void SensorsPage::addChannelRow(const BoardHandle& board, const location::SensorChannel& channel,
                                QVBoxLayout& rows) {
    auto* row = new QWidget(rows.parentWidget());
    row->setObjectName(QStringLiteral("channelRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // The channel as the page names it, and under it its location as scripts take it.
    auto* place = new QWidget(row);
    // The same width in every row makes the sensor boxes of all channels start at the same left
    // edge.
    place->setFixedWidth(kChannelLabelWidth);
    auto* placeLines = new QVBoxLayout(place);
    placeLines->setContentsMargins(0, 0, 0, 0);
    placeLines->setSpacing(0);
    placeLines->addWidget(namedLabel(channel.boardKey.isEmpty()
                                         ? kBaseLabel
                                         : QStringLiteral("Ch") + QString::number(channel.number),
                                     QStringLiteral("channelLabel"), place));
    placeLines->addWidget(makePlaceCaption(placeCaption(channel.location), place));
    line->addWidget(place, 0, Qt::AlignTop);
    auto* toggles = new QWidget(row);
    auto* flow = new FlowLayout(toggles, 16, 4);
    flow->setContentsMargins(0, 0, 0, 0);
    for (SensorType type : channel.sensors) {
        flow->addWidget(gen3Toggle(board, channel.location, type, toggles));
    }
    line->addWidget(toggles, 1);
    rows.addWidget(row);
}

// Besides returning the widget for the caller to lay out, this enters its controls in _rows, so
// each toggle has to end up inside the section body: toggleBoard finds the entries to drop by that
// ancestry.
QWidget* SensorsPage::gen3Toggle(const BoardHandle& board, const Location& prefix,
                                 SensorType sensor, QWidget* parent) {
    const SeriesKey series{prefix, sensor};
    const SeriesInfo info = seriesInfo(series);
    auto* toggle = new QWidget(parent);
    auto* pair = new QHBoxLayout(toggle);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(4);
    auto* check = new SeriesCheck(info.label, toggle);
    check->setUnit(info.unit);
    check->setCaption(info.sensorName);
    auto* chart = new ChartButton(toggle);
    auto* limit = new LimitButton(toggle);
    pair->addWidget(check);
    pair->addWidget(chart);
    pair->addWidget(limit);
    connect(check, &SeriesCheck::clicked, this, [this, board, prefix, sensor](bool on) {
        board.withGen3([&](Gen3Board& gen3) {
            gen3.switchSensor(prefix, sensor, on);
            // As on a generation-2 board, a sensor ticked by hand is charted and one
            // taken off leaves the chart; a chip keeps the mark as it was.
            if (gen3.sensorCharted(prefix, sensor) != on) {
                gen3.setSensorCharted(prefix, sensor, on);
            }
        });
        refreshSensors();
    });
    // The first click on an uncharted sensor charts it and also clears an earlier hiding, so the
    // line is sure to show. Later clicks leave the charted mark alone and only flip the hiding:
    // shown, hidden, shown.
    connect(chart, &ChartButton::clicked, this, [this, board, prefix, sensor, info] {
        const QString key = sensors_page::chartKey(board.port(), info);
        board.withGen3([&](Gen3Board& gen3) {
            if (!gen3.sensorCharted(prefix, sensor)) {
                // A sensor a chip switched on joins the chart, its line shown.
                gen3.setSensorCharted(prefix, sensor, true);
                _chart->setSeriesHidden(key, false);
            } else {
                // Charted: the button hides and shows the line, as its legend entry does.
                _chart->setSeriesHidden(key, !_chart->isSeriesHidden(key));
            }
        });
        // refreshSensors alone would update this button but not hand the chart its new set of
        // series.
        refresh();
    });
    connect(limit, &LimitButton::clicked, this,
            [this, port = board.port(), series] { openLimitEditor(port, series); });
    _rows.push_back({board, series, info, check, chart, limit});
    return toggle;
}

bool SensorsPage::isBoardExpanded(const QString& port, const QString& sectionId) const {
    return _memory.expanded.contains(expansionKey(port, sectionId));
}

// Flips the remembered state first, so it holds even when the board has no such section at the
// moment.
void SensorsPage::toggleBoard(const QString& port, const QString& sectionId) {
    const QString key = expansionKey(port, sectionId);
    const bool expand = !_memory.expanded.contains(key);
    if (expand) {
        _memory.expanded.insert(key);
    } else {
        _memory.expanded.remove(key);
    }
    if (SectionShell* shell = section(port, sectionId)) {
        // The rows of that section come and go; the rest of the list stays as it is.
        if (const QWidget* body = shell->body()) {
            // Must come before setExpanded, while the old row widgets still exist: isAncestorOf
            // reads them, and an entry left behind would have refreshSensors use a deleted widget.
            // Rows of other sections keep their entries.
            std::erase_if(_rows, [&](const SeriesRow& r) { return body->isAncestorOf(r.check); });
        }
        shell->setExpanded(expand);
    }
    // Rows just built are bare, without ticks, values or colours, until this fills them in.
    refreshSensors();
}

// Creates and deletes no widgets, so click handlers may call it while their own row is on the
// screen. A row whose board is gone is shown as off.
void SensorsPage::refreshSensors() {
    for (const SeriesRow& row : _rows) {
        const Board* board = row.board.board();
        const bool on = board != nullptr && seriesOn(*board, row.series);
        // The name the legend, a limit and an alarm give the series, and how a script names it.
        const QString tip =
            seriesName(row.board.port(), row.series) +
            QStringLiteral("\nIn protocols and scripts: location \"%1\", sensor \"%2\"")
                .arg(row.info.locationCode, row.info.sensorName);
        if (row.check->toolTip() != tip) {
            row.check->setToolTip(tip);
        }
        {
            // Setting the box from the model must not signal a change as the user's own would. The
            // braces end the blocking before the calls that follow.
            const QSignalBlocker quiet(row.check);
            row.check->setChecked(on);
        }
        if (row.chart != nullptr) {
            row.chart->setVisible(on);
        }
        showLimit(row.limit, board, row.series, on);
        // Leaving here, before colorFor, means that a sensor that is off takes no colour from the
        // palette on its account. Past this point the board is known to exist, since only an
        // existing one can be on.
        if (!on) {
            row.check->setValueText(QString());
            row.check->setSeriesColor(QColor());
            continue;
        }
        const QString key = sensors_page::chartKey(row.board.port(), row.info);
        const QColor color = colorFor(key);
        row.check->setValueText(row.info.shownValue(latestValue(*board, row.series)));
        row.check->setSeriesColor(color);
        if (row.chart != nullptr) {
            row.chart->setCharted(seriesCharted(*board, row.series), color,
                                  _chart->isSeriesHidden(key));
        }
    }
}

QString SensorsPage::seriesName(const QString& port, const SeriesKey& series) const {
    return seriesInfo(series).shownName(sensors_page::legendBoardName(_model, port));
}

// Without a service or a board there is no limit to look up, so the button goes. A sensor that is
// off but has a limit keeps its button, which leaves the limit open to editing and removal.
void SensorsPage::showLimit(LimitButton* button, const Board* board, const SeriesKey& series,
                            bool sensorOn) const {
    const alarm::AlarmService* alarms = _alarms;
    if (alarms == nullptr || board == nullptr) {
        button->setVisible(false);
        return;
    }
    const auto limit = alarms->limit(alarm::AlarmService::keyOf(*board, series));
    button->setLimitSummary(limit ? limitSummary(*limit, seriesInfo(series).unit) : QString());
    button->setVisible(sensorOn || limit.has_value());
}

// The editor deletes itself when it is closed, so the returned pointer is good only until then and
// should not be kept.
LimitEditor* SensorsPage::openLimitEditor(const QString& port, const SeriesKey& series) {
    alarm::AlarmService* alarms = _alarms;
    const Board* board = _model.find(port);
    if (alarms == nullptr || board == nullptr) {
        return nullptr;
    }
    // The key is taken now: the board the user chose, by its ID, even if the port changes.
    const alarm::LimitKey key = alarm::AlarmService::keyOf(*board, series);
    auto* editor = new LimitEditor(seriesName(port, series), seriesInfo(series).unit,
                                   alarms->limit(key), this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // A hysteresis is proposed only if the series has readings and they yield a suggestion;
    // otherwise the editor opens without one.
    if (const ReadingList* readings = board->readings(series)) {
        if (const auto hysteresis = alarm::suggestedHysteresis(*readings)) {
            editor->proposeHysteresis(*hysteresis);
        }
    }
    // The editor can stay open for long, so the handlers watch the service through a guarded
    // pointer. If the service is destroyed meanwhile, the pointer turns null and saving or
    // removing does nothing.
    const QPointer<alarm::AlarmService> service(alarms);
    connect(editor, &LimitEditor::limitSaved, this, [service, key](const alarm::Limit& limit) {
        if (service) {
            service->setLimit(key, limit);
        }
    });
    connect(editor, &LimitEditor::limitRemoved, this, [service, key] {
        if (service) {
            service->removeLimit(key);
        }
    });
    editor->open();
    return editor;
}

}  // namespace pravik::ui
