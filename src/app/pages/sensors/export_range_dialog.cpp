/*
 * Lets the user pick a time range and a point limit and writes that part of the recording as CSV.
 * The Export button runs chooseFileAndExport, which asks for a file and passes it to exportTo;
 * that one checks the range, flushes the recorder and has a separate reader export the recording's
 * file while progress is shown. Errors travel back as text, empty meaning success, and the dialog
 * closes only after a successful export. The recording service is held by reference and must
 * outlive the dialog.
 */
#include "pages/sensors/export_range_dialog.h"

#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "record/export_csv.h"
#include "record/recording_reader.h"
#include "recording_service.h"
#include "widgets/background_work.h"

namespace pravik::ui {

namespace {

// The range fields work in QDateTime, the recording in TimePoint. Both conversions count
// milliseconds from the epoch, so the clock's epoch has to be the one Qt uses; anything finer than
// a millisecond is dropped here.
QDateTime toDateTime(TimePoint time) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

TimePoint toTimePoint(const QDateTime& time) {
    return TimePoint{std::chrono::milliseconds{time.toMSecsSinceEpoch()}};
}

// The parent owns the field. The accessible name gives screen readers a name for it.
QDateTimeEdit* timeField(const QDateTime& value, const QString& name, QWidget* parent) {
    auto* field = new QDateTimeEdit(value, parent);
    field->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    field->setCalendarPopup(true);
    field->setAccessibleName(name);
    return field;
}

}  // namespace

// The given times only fill the fields at the start; the export reads whatever the fields hold by
// then.
ExportRangeDialog::ExportRangeDialog(RecordingService& recording, TimePoint from, TimePoint to,
                                     QWidget* parent)
    : QDialog(parent), _recording(recording) {
    setWindowTitle(QStringLiteral("Export range"));
    auto* column = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Writes the recorded readings of every series between the two times as "
                       "CSV, with the time in ISO 8601 (UTC) and the seconds since the start."),
        this);
    intro->setWordWrap(true);
    column->addWidget(intro);
    auto* form = new QFormLayout;
    _from = timeField(toDateTime(from), QStringLiteral("From"), this);
    _to = timeField(toDateTime(to), QStringLiteral("To"), this);
    form->addRow(QStringLiteral("From"), _from);
    form->addRow(QStringLiteral("To"), _to);
    // Both radio buttons have the dialog as parent, which makes them exclude each other although
    // they sit in different rows.
    _every = new QRadioButton(QStringLiteral("Every reading"), this);
    _every->setChecked(true);
    _decimated = new QRadioButton(QStringLiteral("At most"), this);
    _points = new QSpinBox(this);
    // At least 2, since a stretch is drawn from its lowest and highest reading. It also keeps 0
    // out, which exportTo uses for "every reading".
    _points->setRange(2, 1'000'000);
    _points->setValue(2000);
    _points->setAccessibleName(QStringLiteral("Points per series"));
    auto* decimatedRow = new QHBoxLayout;
    decimatedRow->addWidget(_decimated);
    decimatedRow->addWidget(_points);
    decimatedRow->addWidget(new QLabel(QStringLiteral("points per series (lowest and highest of "
                                                      "each stretch)"),
                                       this));
    decimatedRow->addStretch(1);
    form->addRow(QStringLiteral("Readings"), _every);
    form->addRow(QString(), decimatedRow);
    column->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton* save = buttons->addButton(QStringLiteral("Export…"), QDialogButtonBox::AcceptRole);
    save->setDefault(true);
    // The click leads to the export, not straight to accept, so cancelling the file picker or a
    // failed export leaves the dialog open with its settings.
    connect(save, &QPushButton::clicked, this, &ExportRangeDialog::chooseFileAndExport);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

QString ExportRangeDialog::exportTo(const QString& path) {
    const TimePoint from = toTimePoint(_from->dateTime());
    const TimePoint to = toTimePoint(_to->dateTime());
    // Equal times pass: only a range that runs backwards is refused.
    if (to < from) {
        return QStringLiteral("The range ends before it starts.");
    }
    record::Recorder& recorder = _recording.recorder();
    // The data comes from the file of the running recording, so there must be one.
    if (!recorder.isRecording()) {
        return QStringLiteral("Nothing is being recorded (Settings, Recording).");
    }
    // The last second is still on its way to the file.
    recorder.flush(std::chrono::seconds(2));
    record::ExportRange range;
    range.from = from;
    range.to = to;
    // 0 stands for no limit; otherwise the number is the limit per series, 2000 unless changed.
    range.maxPoints = _every->isChecked() ? 0 : static_cast<std::size_t>(_points->value());
    // The work gets copies of the file path, the range and the target, so it touches neither the
    // widgets nor the recorder. It is mutable because it fills in the series of its own copy of
    // the range.
    QString error = runWithProgress(
        this, QStringLiteral("Exporting the range…"),
        [file = recorder.path(), range, path](const WorkProgress& progress) mutable {
            record::RecordingReader reader;
            if (!reader.open(file)) {
                return QStringLiteral("Could not read the recording: %1").arg(reader.error());
            }
            // The series ids are known only once the file is open, so they are collected here and
            // not with the times above.
            for (const record::RecordedSeries& series : reader.series()) {
                range.series.push_back(series.id);
            }
            return record::exportCsv(reader, range, path, progress);
        });
    // Set on success only, so a failed export keeps the path of an earlier one.
    if (error.isEmpty()) {
        _exportedTo = path;
    }
    return error;
}

void ExportRangeDialog::chooseFileAndExport() {
    // The start time makes the suggested name. Its time part uses hyphens because Windows does not
    // allow colons in file names.
    const QString suggested =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(QStringLiteral("range_%1.csv")
                          .arg(_from->dateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"))));
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export range"),
                                                      suggested, QStringLiteral("CSV (*.csv)"));
    // An empty path means the file picker was cancelled, which is not an error.
    if (path.isEmpty()) {
        return;
    }
    const QString error = exportTo(path);
    if (!error.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Export range"), error);
        return;
    }
    // Reached only once the file is written, so a caller that sees the dialog accepted can rely on
    // exportedTo.
    accept();
}

}  // namespace pravik::ui
