#pragma once

#include <QLayout>
#include <QList>

namespace pravik::ui {

// Lays its items out left to right and wraps to a new row when the width runs out, so a section
// shows as many cards side by side as the window allows. Its height follows its width, which
// scroll areas and box layouts honour through heightForWidth.
class FlowLayout : public QLayout {
  public:
    explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 12, int vSpacing = 12);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    [[nodiscard]] int count() const override { return static_cast<int>(_items.size()); }
    [[nodiscard]] QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize minimumSize() const override;
    [[nodiscard]] QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

  private:
    int doLayout(const QRect& rect, bool testOnly) const;

    QList<QLayoutItem*> _items;
    int _hSpacing;
    int _vSpacing;
};

}  // namespace pravik::ui
