/*
 * Builds the logging toolbar of the sensors page and keeps it in step with the CSV logger. The
 * logger holds the file path, the period and the running state; what the user types goes to it at
 * once, and refreshToolbar() copies its values back into the fields and buttons. buildToolbar()
 * creates the widgets that refreshToolbar() uses without checking, so it has to run first.
 * _editingRate is the one piece of state kept here: it holds back the copy into the rate field
 * while the user types.
 */
#include "pages/sensors/sensors_page.h"

#include "widgets/elided_label.h"
#include "widgets/field_unit.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "logging/csv_logger.h"
#include "model/device_model.h"

namespace pravik::ui {

namespace {

constexpr int kToolbarFieldMinWidth = 80;

}  // namespace

// The left group (folder, path, rate) and the right group (start, stop) share the width 3 to 1. In
// the left group only the path field stretches, so it takes up the room that is left.
void SensorsPage::buildToolbar(QVBoxLayout* column) {
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("loggingToolbar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);

    auto* left = new QHBoxLayout;
    left->setSpacing(10);
    _folder = new QPushButton(QStringLiteral("Open File Explorer"), bar);
    _folder->setObjectName(QStringLiteral("toolbarButton"));
    connect(_folder, &QPushButton::clicked, this, &SensorsPage::selectPath);
    left->addWidget(_folder);

    _filePath = new QLineEdit(bar);
    _filePath->setObjectName(QStringLiteral("filePathField"));
    _filePath->setPlaceholderText(QStringLiteral("File Path"));
    _filePath->setToolTip(QStringLiteral("File Path"));
    _filePath->setMinimumWidth(kToolbarFieldMinWidth);
    // textEdited fires for the user's typing but not for setText(), so refreshToolbar() can fill
    // the field without writing the path back to the logger.
    connect(_filePath, &QLineEdit::textEdited, this,
            [this](const QString& text) { _model.csvLogger().setFilePath(text); });
    left->addWidget(_filePath, 1);

    addSampleRateField(bar, left);
    row->addLayout(left, 3);

    auto* right = new QHBoxLayout;
    right->setSpacing(10);
    _start = new QPushButton(QStringLiteral("Start Logging"), bar);
    _start->setObjectName(QStringLiteral("toolbarButton"));
    connect(_start, &QPushButton::clicked, this, &SensorsPage::startLogging);
    right->addWidget(_start, 1);
    _stop = new QPushButton(QStringLiteral("Stop"), bar);
    _stop->setObjectName(QStringLiteral("toolbarButton"));
    connect(_stop, &QPushButton::clicked, this, [this] { _model.csvLogger().stop(); });
    right->addWidget(_stop, 1);
    row->addLayout(right, 1);

    column->addWidget(bar);
    // A protocol's logging steps write a file of their own beside the user's run; while one
    // does, the page says where.
    _protocolLog = new ElidedLabel(this);
    _protocolLog->setObjectName(QStringLiteral("protocolLog"));
    _protocolLog->hide();
    column->addWidget(_protocolLog);
}

void SensorsPage::addSampleRateField(QWidget* bar, QHBoxLayout* fields) {
    _sampleRate = new QLineEdit(bar);
    _sampleRate->setObjectName(QStringLiteral("sampleRateField"));
    _sampleRate->setPlaceholderText(QStringLiteral("Sample Rate"));
    _sampleRate->setToolTip(QStringLiteral("Sample Rate: seconds between two rows of the log"));
    _sampleRate->setInputMethodHints(Qt::ImhDigitsOnly);
    _sampleRate->setFixedWidth(kToolbarFieldMinWidth);
    connect(_sampleRate, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const int rate = text.trimmed().toInt(&ok);
        // A period below one second is no period.
        _model.csvLogger().setSampleRate(ok && rate > 0 ? rate : 1);
        _editingRate = true;
    });
    // While the user types, the text stays theirs (clearing the field to type "5" must not turn
    // into "15"); once they are done it shows the period in use.
    connect(_sampleRate, &QLineEdit::editingFinished, this, [this] {
        // The flag has to fall before the refresh, or refreshToolbar() would skip this field and
        // leave an empty or refused text standing.
        _editingRate = false;
        refreshToolbar();
    });
    // "sec" alone did not say what the number is: the field reads "every 5 sec".
    auto* every = new QLabel(QStringLiteral("every"), bar);
    every->setObjectName(QStringLiteral("fieldCaption"));
    _sampleRate->setAccessibleName(QStringLiteral("Log a row every … seconds"));
    fields->addWidget(every);
    fields->addWidget(_sampleRate);
    fields->addWidget(fieldUnit(_sampleRate, QStringLiteral("sec"), bar));
}

void SensorsPage::refreshToolbar() {
    const QString rate = QString::number(_model.csvLogger().sampleRate());
    // setText() moves the cursor to the end and drops the selection, so it is called only when the
    // text differs.
    if (!_editingRate && _sampleRate->text() != rate) {
        _sampleRate->setText(rate);
    }
    // The path needs no editing flag: each keystroke has already gone to the logger, and equal
    // texts are left alone.
    if (_filePath->text() != _model.csvLogger().filePath()) {
        _filePath->setText(_model.csvLogger().filePath());
    }
    _start->setText(_model.csvLogger().isLogging() ? QStringLiteral("Logging...")
                                                   : QStringLiteral("Start Logging"));
    // Start and Stop are enabled in turn, so a run cannot be started from here on top of another.
    _start->setEnabled(!_model.csvLogger().isLogging());
    _stop->setEnabled(_model.csvLogger().isLogging());
    const CsvLogger& protocol = _model.protocolLogger();
    _protocolLog->setFullText(
        protocol.isWriting() ? QStringLiteral("A protocol logs to %1").arg(protocol.currentFile())
                             : QString());
    _protocolLog->setVisible(protocol.isWriting());
}

void SensorsPage::selectPath() {
    // The dialog opens in the folder of the current file: for /data/run.csv that is /data.
    const QString start = QFileInfo(_model.csvLogger().filePath()).absolutePath();
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Choose the folder for the log file"), start);
    if (folder.isEmpty()) {
        return;  // cancelled
    }
    // The user picks a folder, not a file; pathInFolder() makes the file's path from it, which
    // replaces the whole former path. The field gets it from the logger through the refresh.
    _model.csvLogger().setFilePath(CsvLogger::pathInFolder(folder));
    refreshToolbar();
}

// Hands over both texts just as the fields hold them, then refreshes at once so that the buttons
// show whether the logger is now running.
void SensorsPage::startLogging() {
    _model.csvLogger().start(_filePath->text(), _sampleRate->text());
    refreshToolbar();
}

}  // namespace pravik::ui
