#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "protocol_workspace.h"

class QLabel;
class QListWidget;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace pravik::ui {

class RefreshScheduler;

// The "Protocols" page: a view of the program's ProtocolWorkspace. Everything it shows lives in
// the workspace, so leaving the page or choosing another board loses nothing, and a run goes on
// while other pages show.
class ProtocolsPage : public QWidget {
    Q_OBJECT
  public:
    explicit ProtocolsPage(ProtocolWorkspace& workspace, QWidget* parent = nullptr);

    [[nodiscard]] QTreeWidget* steps() const { return _steps; }
    [[nodiscard]] QListWidget* problems() const { return _problems; }
    [[nodiscard]] QLabel* status() const { return _status; }
    // The step's row; null when there is none.
    [[nodiscard]] QTreeWidgetItem* itemFor(const QString& number) const;
    [[nodiscard]] StepPath selectedPath() const;
    void selectPath(const StepPath& path);

    QCoro::Task<> newProtocol();
    QCoro::Task<> openProtocol();
    // Saves to its file, or asks where when it has none; asAnother always asks.
    QCoro::Task<bool> saveProtocol(bool asAnother = false);
    void editSelected();
    void addStep(const QString& kind);
    void check();
    void run();

  private:
    // The constructor's parts, top to bottom: each builds its widgets and connects them.
    void buildFileRow(QVBoxLayout* column);
    void buildRunRow(QVBoxLayout* column);
    void buildSteps(QSplitter* splitter);
    void buildProblems(QSplitter* splitter);
    void followWorkspace();
    void rebuildTable();
    void refreshRun();
    void showProblems(const ProtocolCheck& check);
    QCoro::Task<bool> keepOrDropChanges();
    // Another protocol: what was checked and how the last run ended belong to the one before.
    void forgetCheckAndRun();

    ProtocolWorkspace& _workspace;
    QLabel* _title = nullptr;
    QTreeWidget* _steps = nullptr;
    QListWidget* _problems = nullptr;
    QLabel* _total = nullptr;
    QLabel* _status = nullptr;
    QPushButton* _runButton = nullptr;
    QPushButton* _pause = nullptr;
    QPushButton* _abort = nullptr;
    QPushButton* _openLog = nullptr;
    QLabel* _emptyHint = nullptr;
    RefreshScheduler* _recheck = nullptr;
    bool _checkShown = false;
    bool _finishedOnStart = false;
    QList<QWidget*> _editing;
    QString _highlighted;
};

}  // namespace pravik::ui
