#pragma once

#include <QLabel>
#include <QString>

namespace pravik::ui {

// Text from outside the program (a board's name, ID or firmware version, a port, a file path):
// shown as it stands, never read as markup, and cut in the middle to the width the label is
// given, with the whole text as its tooltip. Its size hints do not grow with the text, so
// however long the text is it never widens its panel.
class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLabel(QWidget* parent = nullptr) : ElidedLabel(QString(), parent) {}
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    // The whole text; text() is what fits.
    [[nodiscard]] const QString& fullText() const { return _full; }
    void setFullText(const QString& text);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void elide();
    // The size with room for the whole text, but for at most about chars characters.
    [[nodiscard]] QSize hintFor(int chars) const;

    QString _full;
    // _full on one line: a line break in a board's name must not make a header taller.
    QString _line;
    mutable int _lineWidth = -1;
};

// Outside text going into a sentence (a dialog's or a message's wrapped text): at most maxChars,
// the middle given up for an ellipsis, so one unbroken string cannot widen the dialog.
[[nodiscard]] QString elideMiddle(const QString& text, qsizetype maxChars = 64);

// The label that shows a text from outside, found by the style sheet by its object name.
inline ElidedLabel* outsideTextLabel(const QString& text, const QString& objectName,
                                     QWidget* parent = nullptr) {
    auto* label = new ElidedLabel(text, parent);
    label->setObjectName(objectName);
    return label;
}

}  // namespace pravik::ui
