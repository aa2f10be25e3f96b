#pragma once

#include <QKeySequence>

#include <QIcon>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include "platform/clock.h"

class QLabel;
class QPropertyAnimation;
class QVariantAnimation;
class QVBoxLayout;
class QHBoxLayout;
class QGraphicsOpacityEffect;

namespace pravik::ui {

inline constexpr int kNavExpandedWidth = 300;
inline constexpr int kNavCollapsedWidth = 76;
inline constexpr Millis kNavAnimation{220};
inline constexpr int kSessionFadeMs = 180;
inline constexpr int kTooltipDelayMs = 600;
inline constexpr int kTooltipDurationMs = 2000;

// One entry of the navigation list; a separator draws a line and cannot be chosen.
struct NavbarItem {
    QString glyph;
    QString label;
    QString description;
    bool separator = false;
};

// The key that shows the page of a navigation slot: Ctrl+1 for the first page, counting pages
// only (the separator has none, so Protocols is Ctrl+6); empty for the separator.
[[nodiscard]] QKeySequence pageShortcut(int slot);

[[nodiscard]] const QList<NavbarItem>& navigationItems();

// A button with an icon and label (labelled form) or the icon alone (compact form).
class ElevatedIconButton : public QPushButton {
    Q_OBJECT
  public:
    ElevatedIconButton(const QString& label, const QIcon& icon, const QString& tooltip,
                       QWidget* parent = nullptr);
    void setCompact(bool compact);
    [[nodiscard]] bool isCompact() const { return _compact; }
    [[nodiscard]] const QString& label() const { return _label; }

  private:
    QString _label;
    QString _tooltip;
    bool _compact = false;
};

// The left pane: toggle button, page list, session title and the "Save"/"Load" buttons.
class NavigationPane : public QWidget {
    Q_OBJECT
  public:
    NavigationPane(bool expanded, QWidget* parent = nullptr);

    [[nodiscard]] bool isExpanded() const { return _expanded; }
    [[nodiscard]] bool labelsShown() const { return _labels; }
    [[nodiscard]] int selectedIndex() const { return _selected; }
    void setSelectedIndex(int index);
    void toggle();

    [[nodiscard]] QToolButton* toggleButton() const { return _toggle; }
    [[nodiscard]] QAbstractButton* itemButton(int index) const { return _itemButtons.value(index); }
    [[nodiscard]] ElevatedIconButton* saveButton() const { return _save; }
    [[nodiscard]] ElevatedIconButton* loadButton() const { return _load; }
    [[nodiscard]] QLabel* sessionTitle() const { return _sessionTitle; }

  signals:
    void pageChosen(int index);
    void saveRequested();
    void loadRequested();

  private:
    void applyLabels();
    void restyleItems();
    void fadeIn(QWidget* widget);

    bool _expanded;
    bool _labels;
    int _selected = 0;
    ClockTimer _labelTimer;
    QToolButton* _toggle;
    QList<QAbstractButton*> _itemButtons;
    QLabel* _sessionTitle;
    ElevatedIconButton* _save;
    ElevatedIconButton* _load;
    QWidget* _sessionButtons;
    QHBoxLayout* _toggleRow;
    QPropertyAnimation* _widthAnimation;
    QVariantAnimation* _chevronAnimation;
    qreal _chevronAngle = 0;
};

}  // namespace pravik::ui
