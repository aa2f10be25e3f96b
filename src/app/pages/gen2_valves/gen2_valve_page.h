#pragma once

#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>
#include "inventory/components_overview.h"
#include "widgets/board_handle.h"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace pravik {
class DeviceModel;
}

namespace pravik::ui {

// What a generation-2 valve kind means, or what choosing one does while none is chosen.
[[nodiscard]] QString valveTypeMeaning(ValveDriverType type);

class RefreshScheduler;
class ToggleSwitch;

inline constexpr char kSelectValveType[] = "Select Valve Type";

// A valve's state at a glance: a drop in the accent colour when open, a grey blocked sign when
// closed.
class ValveStateIcon : public QWidget {
    Q_OBJECT
  public:
    explicit ValveStateIcon(QWidget* parent = nullptr);
    void setOpen(bool open);
    [[nodiscard]] bool isOpen() const { return _open; }
    [[nodiscard]] QSize sizeHint() const override { return {22, 22}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool _open = false;
};

// The valve page of a generation-2 board. The board cannot tell what hangs on its outputs, so
// the user says it: two monostable valves or one bistable valve, and switches them. The type and
// the flags live in the model; the page shows them afresh on every refresh, rebuilding its rows
// only when the type or the number of valves changes.
class Gen2ValvePage : public QWidget {
    Q_OBJECT
  public:
    Gen2ValvePage(DeviceModel& model, QString port, QWidget* parent = nullptr);
    ~Gen2ValvePage() override;

    [[nodiscard]] QComboBox* typeChoice() const { return _type; }
    // What the choice sets and what the chosen kind means, under the drop-down.
    [[nodiscard]] QString typeMeaning() const;
    // Null while no type is chosen.
    [[nodiscard]] QFrame* valveCard() const { return _valveCard; }
    [[nodiscard]] QStringList rowLabels() const;
    // The switch and icon of "Valve n" (1-based), or null.
    [[nodiscard]] ToggleSwitch* valveSwitch(int n) const;
    [[nodiscard]] ValveStateIcon* valveIcon(int n) const;
    // "valve n" beside "Valve n" (1-based) while the valves are monostable, else null.
    [[nodiscard]] QLabel* valveCaption(int n) const;

    void refresh();

  private:
    struct Row {
        QLabel* label;
        ValveStateIcon* icon;
        ToggleSwitch* toggle;
        QLabel* caption;
    };
    void rebuildRows(bool bistable, int count);
    void onValveToggled(int index, bool on);

    DeviceModel& _model;
    BoardHandle _board;
    QComboBox* _type = nullptr;
    QLabel* _typeMeaning = nullptr;
    QVBoxLayout* _column = nullptr;
    QFrame* _valveCard = nullptr;
    QList<Row> _rows;
    // What the rows were built for: bistable, and how many.
    std::optional<std::pair<bool, int>> _shown;
    RefreshScheduler* _refresh = nullptr;
};

}  // namespace pravik::ui
