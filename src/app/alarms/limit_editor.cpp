/*
 * Edits one limit of a series as text fields and hands the result out through signals. Save runs
 * trySave(), which lets enteredLimit() parse and check the fields, then either shows the reason
 * for a refusal and stays open, or emits limitSaved and closes. Remove emits limitRemoved without
 * reading the fields. Both ways end in accept(), so the dialog's result alone does not tell saving
 * from removing.
 */
#include "alarms/limit_editor.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

#include "alarms/alarm_texts.h"
#include "theme.h"
#include "widgets/elided_label.h"
#include "widgets/field_unit.h"

namespace pravik::ui {

namespace {

// Also the order of the entries in the drop-down. Each entry carries its action as data, so
// reordering them does not change which action is saved.
constexpr alarm::Action kActions[] = {alarm::Action::notify, alarm::Action::stopBoard,
                                      alarm::Action::stopAll, alarm::Action::pauseProtocol};

// The same digits as valueWithUnit(), but without the unit, which stands beside the field and
// would make the text unreadable as a number.
QString shortNumber(double value) {
    return QString::number(value, 'g', 10);
}

// Empty is "none"; anything else must be a finite number.
std::optional<std::optional<double>> readOptional(const QLineEdit* field) {
    const QString text = field->text().trimmed();
    if (text.isEmpty()) {
        // The outer optional tells whether the text could be read, the inner one whether a number
        // was given. An empty field is readable, so the inner type is spelled out: a plain {}
        // would mean refused input.
        return std::optional<double>{};
    }
    bool ok = false;
    const double value = QLocale().toDouble(text, &ok);
    // NaN has to stop here: comparisons with it are false, so it would pass the range checks in
    // enteredLimit().
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return std::optional<double>(value);
}

}  // namespace

// Without a current limit the dialog makes a new one: the fields start empty, there is no Remove
// button, and proposeHysteresis() may fill in its value.
LimitEditor::LimitEditor(const QString& seriesName, const QString& unit,
                         const std::optional<alarm::Limit>& current, QWidget* parent)
    : QDialog(parent),
      _lower(new QLineEdit(this)),
      _upper(new QLineEdit(this)),
      _hysteresis(new QLineEdit(this)),
      _hold(new QLineEdit(this)),
      _action(new QComboBox(this)),
      _suggestion(new QLabel(this)),
      _error(new QLabel(this)),
      _unit(unit),
      _isNew(!current) {
    setObjectName(QStringLiteral("limitEditor"));
    setWindowTitle(QStringLiteral("Limit"));
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Limit"), this);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * tokens::kScaleDialogTitle);
    title->setFont(font);
    column->addWidget(title);
    // The series' name comes from the board (its name, places): plain text, cut in the middle.
    auto* series = new ElidedLabel(seriesName, this);
    series->setObjectName(QStringLiteral("limitSeries"));
    column->addWidget(series);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    int row = 0;
    // Takes row by reference and moves it on, so each call lands one line lower and the action's
    // row below follows the last field.
    auto addField = [&](const QString& label, QLineEdit* field, const QString& fieldUnitText,
                        const QString& placeholder) {
        auto* name = new QLabel(label, this);
        name->setBuddy(field);
        field->setPlaceholderText(placeholder);
        grid->addWidget(name, row, 0);
        grid->addWidget(field, row, 1);
        grid->addWidget(fieldUnit(field, fieldUnitText, this), row, 2);
        ++row;
    };
    addField(QStringLiteral("Lower bound"), _lower, unit, QStringLiteral("none"));
    addField(QStringLiteral("Upper bound"), _upper, unit, QStringLiteral("none"));
    addField(QStringLiteral("Hysteresis"), _hysteresis, unit, QStringLiteral("0"));
    addField(QStringLiteral("Hold time"), _hold, QStringLiteral("sec"), QStringLiteral("0"));
    auto* actionName = new QLabel(QStringLiteral("Action"), this);
    actionName->setBuddy(_action);
    for (alarm::Action action : kActions) {
        _action->addItem(actionLabel(action), static_cast<int>(action));
    }
    grid->addWidget(actionName, row, 0);
    grid->addWidget(_action, row, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    _suggestion->setObjectName(QStringLiteral("hysteresisSuggestion"));
    _suggestion->setWordWrap(true);
    _suggestion->setTextFormat(Qt::PlainText);
    _suggestion->hide();
    column->addWidget(_suggestion);

    _error->setObjectName(QStringLiteral("limitError"));
    _error->setWordWrap(true);
    _error->hide();
    column->addWidget(_error);

    // A bound that is not set becomes an empty field, which reads back as no bound rather than as
    // 0.
    if (current) {
        _lower->setText(current->lower ? shortNumber(*current->lower) : QString());
        _upper->setText(current->upper ? shortNumber(*current->upper) : QString());
        _hysteresis->setText(shortNumber(current->hysteresis));
        // Shown in seconds with the fraction kept: a hold of 1500 ms appears as "1.5".
        _hold->setText(shortNumber(std::chrono::duration<double>(current->hold).count()));
        _action->setCurrentIndex(_action->findData(static_cast<int>(current->action)));
    }

    auto* buttons = new QDialogButtonBox(this);
    // Named before they join the box: the box lays them out, and so styles them, at once.
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), buttons);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    _save = new QPushButton(QStringLiteral("Save"), buttons);
    _save->setObjectName(QStringLiteral("saveLimitButton"));
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    buttons->addButton(_save, QDialogButtonBox::AcceptRole);
    if (current) {
        _remove = new QPushButton(QStringLiteral("Remove"), buttons);
        _remove->setObjectName(QStringLiteral("removeLimitButton"));
        buttons->addButton(_remove, QDialogButtonBox::DestructiveRole);
        // Does not check the fields, so a limit can be removed even while they hold text that
        // could not be saved.
        connect(_remove, &QPushButton::clicked, this, [this] {
            emit limitRemoved();
            accept();
        });
    }
    _save->setDefault(true);
    // Save goes through its own click and the box's accepted signal is left unconnected, so
    // refused input cannot close the dialog.
    connect(_save, &QPushButton::clicked, this, &LimitEditor::trySave);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    setMinimumWidth(400);
}

// The hint is shown for new and existing limits alike, but only a new limit gets the value filled
// in, replacing what the field holds at that moment. An existing limit keeps the hysteresis its
// user chose.
void LimitEditor::proposeHysteresis(double hysteresis) {
    const QString value = shortNumber(hysteresis);
    _suggestion->setText(
        QStringLiteral("The recent noise of this series suggests a hysteresis of %1, so that a "
                       "noisy value at a bound raises one alarm, not one per reading.")
            .arg(valueWithUnit(hysteresis, _unit)));
    _suggestion->show();
    if (_isNew) {
        _hysteresis->setText(value);
    }
}

// Reads and checks all fields without changing the dialog. Returns nothing at the first rule that
// fails and writes the reason to error, which may be null; on success error is left untouched.
std::optional<alarm::Limit> LimitEditor::enteredLimit(QString* error) const {
    auto fail = [&](const QString& why) {
        if (error != nullptr) {
            *error = why;
        }
        return std::optional<alarm::Limit>{};
    };
    const auto lower = readOptional(_lower);
    const auto upper = readOptional(_upper);
    const auto hysteresis = readOptional(_hysteresis);
    const auto hold = readOptional(_hold);
    // These test the outer optionals, that is, whether each text was readable. Empty fields pass
    // and are judged below.
    if (!lower || !upper || !hysteresis || !hold) {
        return fail(QStringLiteral("Enter numbers, or leave a bound empty."));
    }
    alarm::Limit limit;
    limit.lower = *lower;
    limit.upper = *upper;
    if (!limit.lower && !limit.upper) {
        return fail(QStringLiteral("Enter a lower bound, an upper bound or both."));
    }
    // Equal bounds are refused too: with 10 and 10, every value but exactly 10 would be outside.
    if (limit.lower && limit.upper && *limit.lower >= *limit.upper) {
        return fail(QStringLiteral("The lower bound must be below the upper bound."));
    }
    // An empty hysteresis or hold time counts as 0, as the placeholders in the fields promise.
    limit.hysteresis = hysteresis->value_or(0);
    if (limit.hysteresis < 0) {
        return fail(QStringLiteral("The hysteresis cannot be negative."));
    }
    const double seconds = hold->value_or(0);
    // Checked in seconds before the conversion, so a number far out of range never reaches it. The
    // message repeats the maximum as text and has to change together with kMaxHoldSeconds.
    if (seconds < 0 || seconds > alarm::kMaxHoldSeconds) {
        return fail(QStringLiteral("The hold time is 0 to 86400 seconds."));
    }
    limit.hold = std::chrono::duration_cast<Millis>(std::chrono::duration<double>(seconds));
    limit.action = static_cast<alarm::Action>(_action->currentData().toInt());
    return limit;
}

// On a refusal the dialog stays open with the typed texts intact, so only the wrong field needs
// correcting.
void LimitEditor::trySave() {
    QString error;
    const auto limit = enteredLimit(&error);
    if (!limit) {
        _error->setText(error);
        _error->show();
        return;
    }
    // Sent before accept(), so directly connected receivers have the limit by the time the dialog
    // reports that it has finished.
    emit limitSaved(*limit);
    accept();
}

}  // namespace pravik::ui
