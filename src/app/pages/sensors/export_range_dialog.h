#pragma once

#include <QDialog>
#include <QString>

#include "platform/clock.h"

class QDateTimeEdit;
class QRadioButton;
class QSpinBox;

namespace pravik::ui {

class RecordingService;

// "Export range…" of the sensors page: a time range of the recording (the chart's visible
// window unless another is picked) as CSV, every reading or at most a number of points per
// series, to a file the user chooses.
class ExportRangeDialog : public QDialog {
    Q_OBJECT
  public:
    ExportRangeDialog(RecordingService& recording, TimePoint from, TimePoint to,
                      QWidget* parent = nullptr);

    [[nodiscard]] QDateTimeEdit* fromField() const { return _from; }
    [[nodiscard]] QDateTimeEdit* toField() const { return _to; }
    [[nodiscard]] QRadioButton* everyReadingChoice() const { return _every; }
    [[nodiscard]] QSpinBox* pointsField() const { return _points; }

    // Writes the range to path; returns why it failed, empty on success.
    [[nodiscard]] QString exportTo(const QString& path);
    // Where the last export went.
    [[nodiscard]] const QString& exportedTo() const { return _exportedTo; }

  private:
    void chooseFileAndExport();

    RecordingService& _recording;
    QDateTimeEdit* _from = nullptr;
    QDateTimeEdit* _to = nullptr;
    QRadioButton* _every = nullptr;
    QRadioButton* _decimated = nullptr;
    QSpinBox* _points = nullptr;
    QString _exportedTo;
};

}  // namespace pravik::ui
