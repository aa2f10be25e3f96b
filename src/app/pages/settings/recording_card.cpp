/*
 * Fills the recording card with a switch and two limits, in days and in gigabytes, and ties them
 * to the stored recording preferences. Each control writes its change straight to the preferences
 * when the user finishes it, and refresh() carries the stored values the other way. The
 * constructor ends with refresh(), so the controls must all exist by then.
 */
#include "pages/settings/recording_card.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include "platform/preferences.h"
#include "platform/storage.h"
#include "widgets/field_unit.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {

namespace {

// A number field with its unit beside it, as one control for the row.
QWidget* withUnit(QWidget* field, const QString& unit, QWidget* parent) {
    // The holder becomes the parent of both the field and its unit, so the two move, hide and go
    // away together.
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    field->setParent(holder);
    line->addWidget(field);
    line->addWidget(fieldUnit(field, unit, holder));
    return holder;
}

}  // namespace

RecordingCard::RecordingCard(Preferences& preferences, QFrame* card, const AddSettingsRow& addRow)
    : QObject(card), _preferences(preferences) {
    _enable = new ToggleSwitch(card);
    _enable->setObjectName(QStringLiteral("recordingSwitch"));
    _enable->setAccessibleName(tr("Record every reading"));
    // clicked, not toggled: only the user's change is stored; refresh() sets the state quietly.
    connect(_enable, &ToggleSwitch::clicked, this, [this](bool on) {
        // The three settings are stored as one value, so each handler reads the current one,
        // changes its own member and writes it back; a fresh value would reset the other two.
        RecordingPreferences recording = _preferences.recording();
        recording.enabled = on;
        _preferences.setRecording(recording);
    });
    addRow(_enable, tr("Record every reading"),
           tr("Every reading at full rate, with commands, alarms, protocol steps and notes, in "
              "one file per run in %1.")
               .arg(QDir::toNativeSeparators(storagePath(QStringLiteral("recordings")))));

    _days = new QSpinBox(card);
    _days->setObjectName(QStringLiteral("recordingDaysField"));
    _days->setAccessibleName(tr("Keep recordings for"));
    _days->setRange(1, prefs::kMaxRecordingKeepDays);
    _days->setAlignment(Qt::AlignRight);
    _days->setFixedWidth(90);
    // editingFinished waits for Enter or for the focus to leave. Storing at each keystroke would
    // put a limit of 3 days in force on the way to typing 30.
    connect(_days, &QSpinBox::editingFinished, this, [this] {
        RecordingPreferences recording = _preferences.recording();
        recording.keepDays = _days->value();
        _preferences.setRecording(recording);
    });
    addRow(withUnit(_days, tr("days"), card), tr("Keep recordings for"),
           tr("Older recordings are deleted at start and every hour; the one being written "
              "never is."));

    _gigabytes = new QDoubleSpinBox(card);
    _gigabytes->setObjectName(QStringLiteral("recordingGigabytesField"));
    _gigabytes->setAccessibleName(tr("Keep at most"));
    _gigabytes->setDecimals(1);
    // The spin box rounds its limits and its value to the one decimal set above.
    _gigabytes->setRange(prefs::kMinRecordingKeepGigabytes, prefs::kMaxRecordingKeepGigabytes);
    _gigabytes->setAlignment(Qt::AlignRight);
    _gigabytes->setFixedWidth(90);
    connect(_gigabytes, &QDoubleSpinBox::editingFinished, this, [this] {
        RecordingPreferences recording = _preferences.recording();
        recording.keepGigabytes = _gigabytes->value();
        _preferences.setRecording(recording);
    });
    addRow(withUnit(_gigabytes, tr("GB"), card), tr("Keep at most"),
           tr("Beyond this, the oldest recordings are deleted first."));
    // setValue() does not emit editingFinished, so filling the fields after connecting them stores
    // nothing.
    refresh();
}

void RecordingCard::refresh() {
    const RecordingPreferences& recording = _preferences.recording();
    _enable->setChecked(recording.enabled);
    // A number being typed is not stored yet, and setting the value now would wipe it out.
    if (!_days->hasFocus()) {
        _days->setValue(recording.keepDays);
    }
    if (!_gigabytes->hasFocus()) {
        _gigabytes->setValue(recording.keepGigabytes);
    }
}

}  // namespace pravik::ui
