#pragma once

#include <QPointer>
#include <QString>

#include "board/board.h"
#include "model/device_model.h"

namespace pravik::ui {

// How a view reaches the board it was made for. It holds the board weakly and finds it again by
// its port only when the board it held is gone, so a view outliving its board does nothing, and
// one whose board reconnected drives the new connection. Operations go to the board's facets;
// nothing is created by looking.
class BoardHandle {
  public:
    BoardHandle(DeviceModel& model, QString port) : _model(&model), _port(std::move(port)) {}

    [[nodiscard]] const QString& port() const { return _port; }
    [[nodiscard]] DeviceModel& model() const { return *_model; }
    [[nodiscard]] Board* board() const {
        if (!_board) {
            _board = _model->find(_port);
        }
        return _board.data();
    }
    // The generation's operations, or null while the board is closed or not that generation.
    [[nodiscard]] Gen2Board* gen2() const {
        Board* b = board();
        return b != nullptr ? b->gen2() : nullptr;
    }
    [[nodiscard]] Gen3Board* gen3() const {
        Board* b = board();
        return b != nullptr ? b->gen3() : nullptr;
    }
    // Runs op on the generation's operations when the board is there and of that generation.
    template <typename Op>
    void withGen2(Op op) const {
        if (Gen2Board* facet = gen2()) {
            op(*facet);
        }
    }
    template <typename Op>
    void withGen3(Op op) const {
        if (Gen3Board* facet = gen3()) {
            op(*facet);
        }
    }
    [[nodiscard]] const DeviceInfo* info() const {
        Board* b = board();
        return b != nullptr ? b->info() : nullptr;
    }

  private:
    DeviceModel* _model;
    QString _port;
    mutable QPointer<Board> _board;
};

}  // namespace pravik::ui
