#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace pravik::ui {

inline constexpr char kDefaultVeilMessage[] = "Unavailable";

// A layer over a control panel that cannot be used: the panel shows blurred and whitened behind a
// bold message (and an optional icon glyph), and neither pointer nor keyboard reaches it. It
// follows the panel's size and is a child of it, so it lives and dies with the panel.
class Veil : public QWidget {
    Q_OBJECT
  public:
    Veil(QWidget* panel, const QString& message, const QString& glyph = {});

    [[nodiscard]] QString message() const { return _message; }
    void setMessage(const QString& message);
    [[nodiscard]] QWidget* panel() const { return parentWidget(); }
    // Takes a new picture of the panel; call after the panel's content changed under the veil.
    void refreshBackdrop();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    QString _message;
    QString _glyph;
    QPixmap _backdrop;
    bool _grabbing = false;
};

// Covers panel with a Veil showing overlayMessage when disabled is true, and lifts an earlier veil
// when it is false. Returns the panel, ready to be put in a layout, so pages can wrap every panel
// in it unconditionally and flip the state later by calling it again.
QWidget* buildControlPanelWithOverlay(
    QWidget* panel, bool disabled,
    const QString& overlayMessage = QString::fromLatin1(kDefaultVeilMessage),
    const QString& glyph = {});

// The veil covering panel, or null.
[[nodiscard]] Veil* veilOf(const QWidget* panel);

}  // namespace pravik::ui
