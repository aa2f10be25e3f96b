#pragma once

#include <QWidget>

class QTimer;

namespace pravik::ui {

// A ring in the accent colour: indeterminate, an arc that turns; or determinate, filled to a
// fraction with the whole percentage in its centre; or failed.
class ProgressRing : public QWidget {
    Q_OBJECT
  public:
    explicit ProgressRing(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {kDiameter, kDiameter}; }

    void setIndeterminate();
    // fraction 0 to 1; percent is what the centre shows.
    void setProgress(double fraction, int percent);
    // A run that did not succeed: the arc stays at fraction in the danger colour and the centre
    // shows "!" instead of a percentage, so no failure reads as done (a tool that wrote an image
    // to its 100 % can still fail after it).
    void setFailed(double fraction);
    [[nodiscard]] bool isIndeterminate() const { return _indeterminate; }
    [[nodiscard]] bool hasFailed() const { return _failed; }
    [[nodiscard]] double fraction() const { return _fraction; }
    [[nodiscard]] QString centreText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    static constexpr int kDiameter = 88;
    static constexpr int kStroke = 6;
    QTimer* _spin;
    bool _indeterminate = true;
    bool _failed = false;
    double _fraction = 0.0;
    int _percent = 0;
    int _angle = 0;
};

}  // namespace pravik::ui
