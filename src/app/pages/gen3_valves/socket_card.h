#pragma once

#include <QFrame>
#include <QString>

#include <array>

#include "inventory/components_overview.h"
#include "inventory/locations.h"
#include "widgets/board_handle.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pravik::ui {

class ToggleSwitch;

inline constexpr int kSocketCardWidth = 288;

// One socket of a switch extension board. The board reports only whether a driver sits in the
// socket, so the user confirms once what hangs on it; from then on the card offers a switch per
// monostable valve or open and close for the bistable one. Everything it shows comes from the
// socket's stored state, read again by sync(); the card keeps no valve state of its own.
class SocketCard : public QFrame {
    Q_OBJECT
  public:
    enum class Shows { empty, setup, monostable, bistable };

    SocketCard(BoardHandle board, QString boardKey, int socket, bool present,
               QWidget* parent = nullptr);

    // "SW12" for socket 2 of board "sw1".
    [[nodiscard]] const Location& address() const { return _address; }
    [[nodiscard]] int socket() const { return _socket; }
    [[nodiscard]] Shows shows() const { return _shows; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString badgeText() const;
    // Null unless the socket's type is confirmed.
    [[nodiscard]] QPushButton* changeButton() const;
    // The centred or explaining text of an empty socket or one that needs setup.
    [[nodiscard]] QString message() const;

    // Set while the card asks for the socket's type.
    [[nodiscard]] QPushButton* monostableButton() const { return _chooseMono; }
    [[nodiscard]] QPushButton* bistableButton() const { return _chooseBi; }
    // Set while the card shows monostable valves: index 0 is valve A, 1 valve B.
    [[nodiscard]] QLabel* valveLabel(int index) const { return _rows[index].label; }
    [[nodiscard]] ToggleSwitch* valveSwitch(int index) const { return _rows[index].toggle; }
    [[nodiscard]] QLabel* valveBadge(int index) const { return _rows[index].badge; }
    // "valve A", "valve B": what switchSocketValve takes beside the socket's location.
    [[nodiscard]] QLabel* valveCaption(int index) const { return _rows[index].caption; }
    // The socket's location as protocols and the remote interface take it ("SW11").
    [[nodiscard]] QLabel* placeCaptionLabel() const { return _placeCaption; }
    // Set while the card shows a bistable valve.
    [[nodiscard]] QLabel* stateBadge() const { return _stateBadge; }
    [[nodiscard]] QPushButton* openButton() const { return _open; }
    [[nodiscard]] QPushButton* closeButton() const { return _close; }

    // Shows the socket's stored state; builds the body anew only when the kind of body changes.
    void sync();

  private:
    struct ValveRow {
        QLabel* label = nullptr;
        ToggleSwitch* toggle = nullptr;
        QLabel* badge = nullptr;
        QLabel* caption = nullptr;
    };

    void build(Shows shows);
    void buildEmpty(QVBoxLayout& body);
    void buildSetup(QVBoxLayout& body);
    void buildMonostable(QVBoxLayout& body);
    void buildBistable(QVBoxLayout& body);
    // Valve channel of valve 0 (A) or 1 (B): 2s - 1 and 2s.
    [[nodiscard]] int channel(int index) const { return 2 * _socket - 1 + index; }

    BoardHandle _board;
    QString _boardKey;
    int _socket;
    bool _present;
    Location _address;
    Shows _shows = Shows::empty;
    bool _built = false;

    QLabel* _title = nullptr;
    QLabel* _placeCaption = nullptr;
    QLabel* _badge = nullptr;
    QPushButton* _change = nullptr;
    QWidget* _body = nullptr;
    QLabel* _message = nullptr;
    QPushButton* _chooseMono = nullptr;
    QPushButton* _chooseBi = nullptr;
    std::array<ValveRow, 2> _rows{};
    QLabel* _stateBadge = nullptr;
    QPushButton* _open = nullptr;
    QPushButton* _close = nullptr;
};

}  // namespace pravik::ui
