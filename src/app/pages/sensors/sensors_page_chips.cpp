/*
 * Keeps a row of checkable chips, one for each sensor type that the identified boards' inventories
 * list, and turns a whole type on or off across those boards. rebuildChips() gathers the channels
 * into _gen3Channels and makes the chips from them; chooseChip() and refreshChips() both walk that
 * same list, so it has to be filled before either has anything to act on. A click goes to the
 * boards first, and the chips' checked state is then read back from the boards, never kept here.
 */
#include "pages/sensors/sensors_page.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

#include "board/board.h"
#include "inventory/sensor_kinds.h"
#include "model/device_model.h"
#include "pages/sensors/sensors_page_names.h"
#include "widgets/flow_layout.h"

namespace pravik::ui {

namespace {

// A sensor type's chip. Chosen, it is drawn bold; its width has room for that from the start, so
// choosing it neither cuts its text nor moves the chips after it.
class TypeChip : public QPushButton {
  public:
    TypeChip(const QString& text, QWidget* parent) : QPushButton(text, parent) {}
    [[nodiscard]] QSize sizeHint() const override {
        QFont bold = font();
        bold.setBold(true);
        const int extra =
            QFontMetrics(bold).horizontalAdvance(text()) - fontMetrics().horizontalAdvance(text());
        // Bold text is not wider in every font, so a negative difference counts as 0 and the hint
        // never falls below the button's own.
        return QPushButton::sizeHint() + QSize(std::max(0, extra), 0);
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
};

}  // namespace

QList<QPushButton*> SensorsPage::typeChips() const {
    QList<QPushButton*> chips;
    for (const auto& [type, chip] : _chips) {
        chips << chip;
    }
    return chips;
}

void SensorsPage::rebuildChips() {
    _gen3Channels.clear();
    for (const QString& port : _model.identifiedPorts()) {
        if (const ComponentsOverview* inventory =
                sensors_page::inventoryOf(_model.deviceInfoFor(port))) {
            for (auto& channel : location::sensorChannels(*inventory)) {
                _gen3Channels.push_back({BoardHandle(_model, port), std::move(channel)});
            }
        }
    }
    // Types in order of first appearance: channels with types 4, 2 and then 2, 7 give 4, 2, 7.
    // That is also the order of the chips.
    std::vector<int> kinds;
    for (const auto& [board, channel] : _gen3Channels) {
        for (SensorType type : channel.sensors) {
            const int index = static_cast<int>(type);
            if (std::find(kinds.begin(), kinds.end(), index) == kinds.end()) {
                kinds.push_back(index);
            }
        }
    }
    std::vector<int> current;
    for (const auto& [type, chip] : _chips) {
        current.push_back(type);
    }
    // With the same types in the same order the chips stay as they are; only _gen3Channels,
    // renewed above, has changed.
    if (current == kinds) {
        return;
    }
    for (const auto& [type, chip] : _chips) {
        delete chip;
    }
    _chips.clear();
    for (int type : kinds) {
        auto* chip = new TypeChip(
            QString::fromUtf8(gen3SensorKind(static_cast<SensorType>(type)).label), _chipRow);
        chip->setObjectName(QStringLiteral("typeChip"));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        // clicked comes from the user's press and not from setChecked(), so showing a state cannot
        // switch sensors.
        connect(chip, &QPushButton::clicked, this, [this, type](bool on) { chooseChip(type, on); });
        _chipFlow->addWidget(chip);
        _chips.emplace_back(type, chip);
    }
    _chipRow->setVisible(!_chips.empty());
}

void SensorsPage::chooseChip(int typeIndex, bool on) {
    const auto type = static_cast<SensorType>(typeIndex);
    for (const auto& [board, channel] : _gen3Channels) {
        // Charted marks stay, so choosing the chip again brings the same series back.
        if (channel.sensors.contains(type)) {
            board.withGen3([&](Gen3Board& gen3) { gen3.switchSensor(channel.location, type, on); });
        }
    }
    refresh();
}

void SensorsPage::refreshChips() {
    for (const auto& [typeIndex, chip] : _chips) {
        const auto type = static_cast<SensorType>(typeIndex);
        // A chip is checked only when every channel that has the type is selected: two of three
        // leaves it unchecked. "all" starts true, so "any" is needed to keep a type without
        // channels from looking chosen.
        bool any = false;
        bool all = true;
        for (const auto& [board, channel] : _gen3Channels) {
            if (channel.sensors.contains(type)) {
                const Gen3Board* gen3 = board.gen3();
                any = true;
                all = all && gen3 != nullptr && gen3->sensorSelected(channel.location, type);
            }
        }
        const QSignalBlocker quiet(chip);
        chip->setChecked(any && all);
    }
}

}  // namespace pravik::ui
