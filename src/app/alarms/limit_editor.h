#pragma once

#include <QDialog>
#include <QString>

#include <optional>

#include "alarm/limit.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pravik::ui {

// The limit of one series: lower and upper bound and hysteresis in the series' unit, the hold in
// seconds and what to do. "Save" is refused, with the reason under the fields, until the entries
// make a limit; "Remove" is there only while the series has one.
class LimitEditor : public QDialog {
    Q_OBJECT
  public:
    LimitEditor(const QString& seriesName, const QString& unit,
                const std::optional<alarm::Limit>& current, QWidget* parent = nullptr);

    [[nodiscard]] QLineEdit* lowerField() const { return _lower; }
    [[nodiscard]] QLineEdit* upperField() const { return _upper; }
    [[nodiscard]] QLineEdit* hysteresisField() const { return _hysteresis; }
    [[nodiscard]] QLineEdit* holdField() const { return _hold; }
    [[nodiscard]] QComboBox* actionChoice() const { return _action; }
    [[nodiscard]] QPushButton* saveButton() const { return _save; }
    [[nodiscard]] QPushButton* removeButton() const { return _remove; }
    [[nodiscard]] QLabel* errorLabel() const { return _error; }

    // A hysteresis worked out from the series' recent noise, shown under the fields; a new limit
    // takes it as its hysteresis, which the user can change, an existing one keeps its own.
    void proposeHysteresis(double hysteresis);
    [[nodiscard]] QLabel* hysteresisSuggestion() const { return _suggestion; }

    // The limit the fields make, or none with the reason.
    [[nodiscard]] std::optional<alarm::Limit> enteredLimit(QString* error = nullptr) const;

  signals:
    void limitSaved(const pravik::alarm::Limit& limit);
    void limitRemoved();

  private:
    void trySave();

    QLineEdit* _lower;
    QLineEdit* _upper;
    QLineEdit* _hysteresis;
    QLineEdit* _hold;
    QComboBox* _action;
    QLabel* _suggestion;
    QLabel* _error;
    QString _unit;
    bool _isNew;
    QPushButton* _save = nullptr;
    QPushButton* _remove = nullptr;
};

}  // namespace pravik::ui
