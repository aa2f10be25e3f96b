#pragma once

#include <QDialog>
#include <QString>

#include <vector>

#include "protocol_workspace.h"

class QComboBox;
class QFormLayout;
class QWidget;

namespace pravik::ui {

// A new step of a kind as the file writes it ("set", "wait", ...), with the members it needs.
[[nodiscard]] ProtocolWorkspace::Json newStep(const QString& kind);

// The small form that edits one step: its board, then the members of its kind (and, for a set or
// a ramp, of its operation), each number with its unit. Pickers list what the step's board has:
// its inventory's places, the sensors of its generation, the operations it takes. Members the
// form does not know are kept as they are.
class StepDialog : public QDialog {
    Q_OBJECT
  public:
    StepDialog(ProtocolWorkspace& workspace, ProtocolWorkspace::Json step,
               QWidget* parent = nullptr);

    // The edited step; boards picked from the connected ones are added to the document.
    [[nodiscard]] ProtocolWorkspace::Json result();

  private:
    struct Field {
        QString member;
        QWidget* widget = nullptr;
        int kind = 0;
    };

    void rebuild();
    void addOperationFields(bool ramp, Generation gen);
    void addWaitUntilFields(Generation gen);
    [[nodiscard]] QString kind() const;
    [[nodiscard]] Generation generation() const;
    [[nodiscard]] QString boardPort() const;
    void addField(const QString& member, const QString& label, int kind, const QString& unit = {},
                  const QStringList& choices = {});
    void addLocation(const QString& which);

    ProtocolWorkspace& _workspace;
    ProtocolWorkspace::Json _step;
    QFormLayout* _form = nullptr;
    QComboBox* _board = nullptr;
    QComboBox* _operation = nullptr;
    std::vector<Field> _fields;
};

}  // namespace pravik::ui
