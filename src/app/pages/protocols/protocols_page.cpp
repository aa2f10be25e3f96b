/*
 * Shows a protocol as a tree of steps, lets the user edit it and follows its run. The document,
 * the runner and the last check belong to the ProtocolWorkspace, so the page can be closed and
 * made again without losing them. Edits go to the workspace, whose documentChanged signal brings
 * them back through rebuildTable(); the runner's signals lead to refreshRun(). Steps are addressed
 * by StepPath, a list of indexes into nested step lists, and rows are found by the step number
 * made from it. File actions are coroutines that may outlast the page while a dialog is open.
 */
#include "pages/protocols/protocols_page.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "model/device_model.h"
#include "pages/protocols/step_dialog.h"
#include "pages/protocols/step_text.h"
#include "platform/prompter.h"
#include "protocol/schedule.h"
#include "theme.h"
#include "util/text.h"
#include "widgets/refresh_scheduler.h"

namespace pravik::ui {

namespace {

using Json = ProtocolWorkspace::Json;

// Where a row keeps its path, on column 0; pathData() writes it and pathOf() reads it.
constexpr int kPathRole = Qt::UserRole + 1;

// The order has to match the header labels set in buildSteps(). The enum is unscoped so that its
// values serve directly as the int columns Qt expects.
enum Column { numberColumn, kindColumn, boardColumn, whatColumn, durationColumn };

// Gives text for any kind of value: a missing member becomes an empty string, a string is taken as
// it is, and anything else is written as JSON, so the number 3 reads "3". Without the string case,
// texts would appear in quotation marks.
QString member(const Json& step, const char* name) {
    const auto it = step.find(name);
    if (it == step.end()) {
        return {};
    }
    return it->is_string() ? fromUtf8(it->get<std::string>()) : fromUtf8(it->dump());
}

QVariant pathData(const StepPath& path) {
    QVariantList list;
    for (const int i : path) {
        list << i;
    }
    return list;
}

// The reverse of pathData(). No item gives an empty path, which the rest of the page takes as
// nothing selected.
StepPath pathOf(const QTreeWidgetItem* item) {
    StepPath path;
    if (item != nullptr) {
        for (const QVariant& v : item->data(0, kPathRole).toList()) {
            path.push_back(v.toInt());
        }
    }
    return path;
}

// Where "Open…" starts for a protocol that has no file yet: the example protocols, installed
// beside the program's documents or in the source tree of a build, else the user's documents.
QString openFolder() {
    const QDir programs(QCoreApplication::applicationDirPath());
    for (const char* relative :
         {"../share/doc/corvane-pravik/examples/protocols", "../../examples/protocols"}) {
        // The relative paths start at the folder of the program, not at the working directory. The
        // first one that exists is used.
        const QString folder = QDir::cleanPath(programs.filePath(QLatin1String(relative)));
        if (QFileInfo(folder).isDir()) {
            return folder;
        }
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QPushButton* button(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

// The widgets are built first and followWorkspace() comes last, because it fills the table, the
// labels and the buttons at once through pointers those builders set.
ProtocolsPage::ProtocolsPage(ProtocolWorkspace& workspace, QWidget* parent)
    : QWidget(parent), _workspace(workspace) {
    setObjectName(QStringLiteral("protocolsPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    buildFileRow(column);
    // Run controls and what the last check or run said, above the steps they act on.
    buildRunRow(column);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    buildSteps(splitter);
    buildProblems(splitter);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    column->addWidget(splitter, 1);
    followWorkspace();
}

void ProtocolsPage::buildFileRow(QVBoxLayout* column) {
    auto* fileRow = new QHBoxLayout;
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("protocolTitle"));
    _title->setTextFormat(Qt::PlainText);
    fileRow->addWidget(_title, 1);
    auto* newButton = button(QStringLiteral("New"), QStringLiteral("protocolNew"), this);
    auto* openButton = button(QStringLiteral("Open…"), QStringLiteral("protocolOpen"), this);
    auto* saveButton = button(QStringLiteral("Save"), QStringLiteral("protocolSave"), this);
    auto* saveAsButton = button(QStringLiteral("Save as…"), QStringLiteral("protocolSaveAs"), this);
    openButton->setToolTip(QStringLiteral("Open a protocol file (Ctrl+O on this page)"));
    saveButton->setToolTip(QStringLiteral("Save the protocol (Ctrl+S on this page)"));
    for (QPushButton* b : {newButton, openButton, saveButton, saveAsButton}) {
        fileRow->addWidget(b);
    }
    column->addLayout(fileRow);
    // Buttons in _editing are disabled by refreshRun() during a run. Save is left out, so the
    // protocol can still be saved while it runs.
    _editing << newButton << openButton << saveAsButton;

    // The click handlers drop the returned task; the coroutine carries on by itself after the
    // handler has returned.
    connect(newButton, &QPushButton::clicked, this, [this] { newProtocol(); });
    connect(openButton, &QPushButton::clicked, this, [this] { openProtocol(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { saveProtocol(); });
    connect(saveAsButton, &QPushButton::clicked, this, [this] { saveProtocol(true); });
    // The window's own Ctrl+S/Ctrl+O are the session's; the window leaves them to this page
    // while it shows.
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    connect(saveKey, &QShortcut::activated, this, [this] { saveProtocol(); });
    auto* openKey = new QShortcut(QKeySequence::Open, this);
    connect(openKey, &QShortcut::activated, this, [this] {
        // The shortcut does not go through the Open button, so disabling that button has no effect
        // on it and the run has to be tested here.
        if (!_workspace.runner().isRunning()) {
            openProtocol();
        }
    });
}

void ProtocolsPage::buildRunRow(QVBoxLayout* column) {
    auto* runRow = new QHBoxLayout;
    auto* checkButton = button(QStringLiteral("Check"), QStringLiteral("protocolCheck"), this);
    _runButton = button(QStringLiteral("Run"), QStringLiteral("protocolRun"), this);
    _pause = button(QStringLiteral("Pause"), QStringLiteral("protocolPause"), this);
    _abort = button(QStringLiteral("Abort"), QStringLiteral("protocolAbort"), this);
    for (QPushButton* b : {checkButton, _runButton, _pause, _abort}) {
        runRow->addWidget(b);
    }
    _total = new QLabel(this);
    _total->setObjectName(QStringLiteral("protocolTotal"));
    runRow->addWidget(_total);
    runRow->addStretch(1);
    _openLog = button(QStringLiteral("Open run log"), QStringLiteral("protocolRunLog"), this);
    runRow->addWidget(_openLog);
    column->addLayout(runRow);
    _status = new QLabel(this);
    _status->setObjectName(QStringLiteral("protocolStatus"));
    _status->setTextFormat(Qt::PlainText);
    _status->setWordWrap(true);
    column->addWidget(_status);

    connect(checkButton, &QPushButton::clicked, this, &ProtocolsPage::check);
    connect(_runButton, &QPushButton::clicked, this, &ProtocolsPage::run);
    // One button for both directions. The refresh straight after it changes the label without
    // waiting for the next progress signal.
    connect(_pause, &QPushButton::clicked, this, [this] {
        auto& runner = _workspace.runner();
        runner.isPaused() ? runner.resume() : runner.pause();
        refreshRun();
    });
    connect(_abort, &QPushButton::clicked, this, [this] { _workspace.runner().abort(); });
    connect(_openLog, &QPushButton::clicked, this, [this] {
        const QString log = _workspace.runner().runLogPath();
        if (!log.isEmpty()) {
            // Opens the folder the log lies in, not the log itself.
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(log).absolutePath()));
        }
    });
}

void ProtocolsPage::buildSteps(QSplitter* splitter) {
    auto* top = new QWidget(splitter);
    auto* stepsRow = new QHBoxLayout(top);
    stepsRow->setContentsMargins(0, 0, 0, 0);
    auto* stepsColumn = new QVBoxLayout;
    stepsColumn->setContentsMargins(0, 0, 0, 0);
    _emptyHint = new QLabel(
        QStringLiteral("This protocol has no steps yet. Add a step with \"Add\" on the right, "
                       "open a protocol file with \"Open…\" (it starts in the example "
                       "protocols, ready to adapt), or press \"New\" to start over."),
        top);
    _emptyHint->setObjectName(QStringLiteral("protocolEmptyHint"));
    _emptyHint->setWordWrap(true);
    stepsColumn->addWidget(_emptyHint);
    _steps = new QTreeWidget(top);
    _steps->setObjectName(QStringLiteral("protocolSteps"));
    _steps->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Step"), QStringLiteral("Board"),
                             QStringLiteral("What it does"), QStringLiteral("Duration")});
    // The description takes the spare width. The stretch of the last section is turned off so that
    // the duration column keeps to its contents.
    _steps->header()->setSectionResizeMode(whatColumn, QHeaderView::Stretch);
    _steps->header()->setStretchLastSection(false);
    _steps->setUniformRowHeights(true);
    stepsColumn->addWidget(_steps, 1);
    stepsRow->addLayout(stepsColumn, 1);
    // The step buttons stand in a column beside the table, which keeps its full width.
    auto* editColumn = new QVBoxLayout;
    auto* add = button(QStringLiteral("Add"), QStringLiteral("stepAdd"), top);
    auto* menu = new QMenu(add);
    // These names are more than menu texts: addStep() hands them to newStep() as the kind of step
    // to make.
    for (const char* name : {"set", "ramp", "wait", "waitUntil", "repeat", "logging",
                             "logging stop", "prompt", "note"}) {
        const QString kind = QString::fromLatin1(name);
        menu->addAction(kind, this, [this, kind] { addStep(kind); });
    }
    add->setMenu(menu);
    auto* edit = button(QStringLiteral("Edit…"), QStringLiteral("stepEdit"), top);
    auto* duplicate = button(QStringLiteral("Duplicate"), QStringLiteral("stepDuplicate"), top);
    auto* remove = button(QStringLiteral("Remove"), QStringLiteral("stepRemove"), top);
    auto* up = button(QStringLiteral("Up"), QStringLiteral("stepUp"), top);
    auto* down = button(QStringLiteral("Down"), QStringLiteral("stepDown"), top);
    for (QPushButton* b : {add, edit, duplicate, remove, up, down}) {
        editColumn->addWidget(b);
    }
    editColumn->addStretch(1);
    stepsRow->addLayout(editColumn);

    splitter->addWidget(top);
    _editing << add << edit << duplicate << remove << up << down;

    connect(edit, &QPushButton::clicked, this, &ProtocolsPage::editSelected);
    connect(_steps, &QTreeWidget::itemDoubleClicked, this, [this] {
        // A double click reaches the table during a run too, since only the buttons in _editing
        // are disabled.
        if (!_workspace.runner().isRunning()) {
            editSelected();
        }
    });
    // Puts the copy right behind the original, in the same list: the copy of {1} goes to {2}, that
    // of {2, 0} to {2, 1}. The copy is then selected.
    connect(duplicate, &QPushButton::clicked, this, [this] {
        const StepPath path = selectedPath();
        if (const Json* step = _workspace.step(path)) {
            StepPath next = path;
            ++next.back();
            _workspace.insertStep(next, *step);
            selectPath(next);
        }
    });
    connect(remove, &QPushButton::clicked, this, [this] { _workspace.removeStep(selectedPath()); });
    // Selecting the path moveStep() returns lets the selection go along with the step, so pressing
    // the button again moves the same step on.
    connect(up, &QPushButton::clicked, this,
            [this] { selectPath(_workspace.moveStep(selectedPath(), -1)); });
    connect(down, &QPushButton::clicked, this,
            [this] { selectPath(_workspace.moveStep(selectedPath(), 1)); });
}

void ProtocolsPage::buildProblems(QSplitter* splitter) {
    auto* bottom = new QWidget(splitter);
    auto* problemsColumn = new QVBoxLayout(bottom);
    problemsColumn->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("Problems"), bottom);
    caption->setObjectName(QStringLiteral("protocolCaption"));
    problemsColumn->addWidget(caption);
    _problems = new QListWidget(bottom);
    _problems->setObjectName(QStringLiteral("protocolProblems"));
    _problems->setWordWrap(true);
    problemsColumn->addWidget(_problems, 1);
    splitter->addWidget(bottom);
    connect(_problems, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when the list has no current entry, as after clear(), and item() would
        // then give null.
        if (row < 0) {
            return;
        }
        // The line "No problems found." carries no step number. Its data reads as an empty string,
        // for which itemFor() returns null, so the table keeps its selection.
        if (QTreeWidgetItem* item = itemFor(_problems->item(row)->data(Qt::UserRole).toString())) {
            _steps->setCurrentItem(item);
        }
    });
}

// The table, the problems and the run controls follow the document, the boards and the run.
void ProtocolsPage::followWorkspace() {
    connect(&_workspace, &ProtocolWorkspace::documentChanged, this, &ProtocolsPage::rebuildTable);
    // A board connected, gone or renamed changes what the check says: the problems shown are
    // checked again rather than left standing for a set-up that is no longer there.
    _recheck = new RefreshScheduler(this, [this] {
        if (_checkShown && !_workspace.runner().isRunning()) {
            check();
        }
    });
    connect(&_workspace.model(), &DeviceModel::boardsChanged, _recheck,
            &RefreshScheduler::schedule);
    auto& runner = _workspace.runner();
    connect(&runner, &protocol::ProtocolRunner::stepStarted, this, &ProtocolsPage::refreshRun);
    connect(&runner, &protocol::ProtocolRunner::progressChanged, this, &ProtocolsPage::refreshRun);
    connect(&runner, &protocol::ProtocolRunner::finished, this,
            [this](protocol::RunOutcome, const QString& message) {
                // Set at the end of any run, but of interest to run() alone, which clears it
                // before it starts one.
                _finishedOnStart = true;
                _status->setText(message);
                refreshRun();
            });
    rebuildTable();
    // A check result with no problems that is not readable either is not shown; showProblems()
    // would announce "No problems found." for it.
    if (!_workspace.lastCheck().problems.empty() || _workspace.lastCheck().readable) {
        showProblems(_workspace.lastCheck());
    }
    // During a run the status line belongs to refreshRun(), which writes the progress there.
    if (!runner.isRunning()) {
        _status->setText(_workspace.lastRunMessage());
    }
    refreshRun();
}

// Finds a row by the text in its number column. The match is exact, so "1" does not find "10", and
// recursive, so steps inside a repeat are found as well. An empty number is answered with null
// before searching.
QTreeWidgetItem* ProtocolsPage::itemFor(const QString& number) const {
    if (number.isEmpty()) {
        return nullptr;
    }
    const auto found =
        _steps->findItems(number, Qt::MatchExactly | Qt::MatchRecursive, numberColumn);
    return found.isEmpty() ? nullptr : found.front();
}

StepPath ProtocolsPage::selectedPath() const {
    return pathOf(_steps->currentItem());
}

// Goes through the step number; if no row has it, the selection stays as it is.
void ProtocolsPage::selectPath(const StepPath& path) {
    if (QTreeWidgetItem* item = itemFor(stepNumber(path))) {
        _steps->setCurrentItem(item);
    }
}

// Makes the whole tree anew after each change of the document. The selection is kept by position,
// not by step: if the step at {2} is removed, the one that moved up to {2} is selected next.
void ProtocolsPage::rebuildTable() {
    _title->setText(_workspace.title() +
                    (_workspace.isModified() ? QStringLiteral(" •") : QString()));
    // Has to be read before clear(), which deletes the rows and the selection with them.
    const StepPath keep = selectedPath();
    _steps->clear();
    // Steps of a repeat hang under it; each row carries its path into the document.
    const std::function<void(const Json&, const StepPath&, QTreeWidgetItem*)> fill =
        [&](const Json& list, const StepPath& parent, QTreeWidgetItem* under) {
            // The depth of the tree follows the nesting. A wait followed by a repeat that holds
            // two steps gives the paths {0}, {1}, {1, 0} and {1, 1}. The lambda is held in a
            // std::function so that it can call itself by name.
            for (int i = 0; i < static_cast<int>(list.size()); ++i) {
                StepPath path = parent;
                path.push_back(i);
                const Json& step = list[static_cast<std::size_t>(i)];
                auto* item =
                    under != nullptr ? new QTreeWidgetItem(under) : new QTreeWidgetItem(_steps);
                item->setText(numberColumn, stepNumber(path));
                item->setData(0, kPathRole, pathData(path));
                // An entry that is not an object still gets a row, with just a description.
                // Leaving it out would hide it, although it takes up an index in the document.
                if (step.is_object()) {
                    item->setText(kindColumn, member(step, "step"));
                    item->setText(boardColumn, member(step, "board"));
                    item->setText(whatColumn, describeStep(step));
                    item->setToolTip(whatColumn, describeStep(step));
                    item->setText(durationColumn, stepDurationText(step));
                    if (step.contains("steps") && step["steps"].is_array()) {
                        fill(step["steps"], path, item);
                    }
                } else {
                    item->setText(whatColumn, describeStep(step));
                }
            }
        };
    const Json& steps = _workspace.document()["steps"];
    fill(steps, {}, nullptr);
    _emptyHint->setVisible(steps.empty());
    _steps->expandAll();
    _steps->resizeColumnToContents(numberColumn);
    _steps->resizeColumnToContents(kindColumn);
    _steps->resizeColumnToContents(boardColumn);
    _steps->resizeColumnToContents(durationColumn);
    // The tinted row went away with clear(). Forgetting its number makes the refreshRun() below
    // see a change and tint the new row of the running step.
    _highlighted.clear();
    selectPath(keep);
    refreshRun();
}

// Sets the buttons, the status line and the tinted row from the state of the runner. It can be
// called at any time; when nothing runs it leaves the status text alone, so the message of the
// finished run stays readable.
void ProtocolsPage::refreshRun() {
    auto& runner = _workspace.runner();
    const bool running = runner.isRunning();
    for (QWidget* w : _editing) {
        w->setEnabled(!running);
    }
    // Nothing to run until there is a step.
    _runButton->setEnabled(!running && !_workspace.document()["steps"].empty());
    _pause->setEnabled(running);
    _abort->setEnabled(running);
    _pause->setText(running && runner.isPaused() ? QStringLiteral("Resume")
                                                 : QStringLiteral("Pause"));
    _openLog->setVisible(!running && !runner.runLogPath().isEmpty());

    QString current;
    if (running) {
        const protocol::RunProgress progress = runner.progress();
        // Stays empty without a run, which makes the comparison at the end take the tint off the
        // last step.
        current = progress.number;
        QStringList parts;
        parts << (progress.step < 0 ? QStringLiteral("Starting")
                                    : QStringLiteral("Step %1").arg(progress.number));
        if (!progress.rounds.empty()) {
            QStringList rounds;
            for (const int round : progress.rounds) {
                rounds << QString::number(round);
            }
            // The numbers are listed side by side: rounds 2 and 5 read "round 2/5", which does not
            // mean round 2 of 5.
            parts << QStringLiteral("round %1").arg(rounds.join(QLatin1Char('/')));
        }
        parts << QStringLiteral("elapsed %1").arg(protocol::durationText(progress.elapsed));
        parts << QStringLiteral("remaining %1").arg(protocol::durationText(progress.remaining));
        const QTreeWidgetItem* step = itemFor(progress.number);
        // Kind and condition are read from the texts in the table, so this test depends on
        // rebuildTable() putting the bare "step" value in the kind column.
        if (step != nullptr && step->text(kindColumn) == QLatin1String("waitUntil")) {
            // What it waits for, and what it sees.
            parts << step->text(whatColumn) +
                         (progress.conditionValue
                              ? QStringLiteral(", now %1").arg(*progress.conditionValue)
                              : QStringLiteral(", no value yet"));
        }
        if (progress.paused) {
            parts << QStringLiteral("paused");
        }
        _status->setText(parts.join(QStringLiteral(" · ")));
    }
    // Acts only when the running step changes. Progress signals within a step therefore do not
    // undo a selection the user made or scroll the table back.
    if (current != _highlighted) {
        if (QTreeWidgetItem* old = itemFor(_highlighted)) {
            for (int c = 0; c < _steps->columnCount(); ++c) {
                // An empty brush gives the cell its normal background again.
                old->setBackground(c, QBrush());
            }
        }
        _highlighted = current;
        if (QTreeWidgetItem* now = itemFor(current)) {
            for (int c = 0; c < _steps->columnCount(); ++c) {
                now->setBackground(c, QColor::fromRgba(tokens::kActiveTint));
            }
            _steps->setCurrentItem(now);
            _steps->scrollToItem(now);
        }
    }
}

// Shows a check result, whether from check(), run() or a check made before the page existed. From
// here on a change of boards triggers a new check, until forgetCheckAndRun() ends that.
void ProtocolsPage::showProblems(const ProtocolCheck& result) {
    _checkShown = true;
    _problems->clear();
    for (const ProtocolProblem& problem : result.problems) {
        auto* item = new QListWidgetItem(problem.text, _problems);
        // The step number lets a click on the problem find its row in the table.
        item->setData(Qt::UserRole, problem.step);
    }
    if (result.problems.empty()) {
        // The list given as parent takes the item in and owns it, so no pointer has to be kept.
        new QListWidgetItem(QStringLiteral("No problems found."), _problems);
    }
    _total->setText(result.readable
                        ? QStringLiteral("Planned duration: %1")
                              .arg(protocol::plannedDurationText(result.shortest, result.total))
                        : QString());
    _total->setToolTip(
        result.readable
            ? QStringLiteral("About: every wait until ends as soon as its condition holds and "
                             "every prompt is answered at once. At most: each of them takes its "
                             "whole timeout.")
            : QString());
}

void ProtocolsPage::check() {
    showProblems(_workspace.check());
}

void ProtocolsPage::run() {
    // Cleared before start(), since a short run can emit finished before start() returns. Cleared
    // afterwards, the flag would lose that, and the message below would claim that the protocol
    // did not start.
    _finishedOnStart = false;
    const ProtocolCheck result = _workspace.start();
    showProblems(result);
    // A run that ended as it started (nothing but notes) has said so through finished.
    if (!_workspace.runner().isRunning() && !_finishedOnStart) {
        _status->setText(
            result.problems.empty()
                ? QStringLiteral("The protocol did not start.")
                : QStringLiteral("The protocol did not start: fix the problems listed."));
    }
    refreshRun();
}

// Picks the place from the selection. With a repeat at {1} that holds three steps, the new one
// goes to {1, 3}; with another step at {1} it goes to {2}; with nothing selected it goes to the
// end of the top list. The dialog opens afterwards on a step that is already in the document, so
// cancelling it leaves the step there with its starting values.
void ProtocolsPage::addStep(const QString& kind) {
    StepPath path = selectedPath();
    const Json* selected = _workspace.step(path);
    if (selected != nullptr && selected->is_object() &&
        member(*selected, "step") == QLatin1String("repeat")) {
        // Into the repeat, at its end.
        const Json* list = _workspace.stepList(path);
        path.push_back(list != nullptr ? static_cast<int>(list->size()) : 0);
    } else if (path.empty()) {
        path.push_back(static_cast<int>(_workspace.document()["steps"].size()));
    } else {
        ++path.back();
    }
    _workspace.insertStep(path, newStep(kind));
    selectPath(path);
    editSelected();
}

// Works on one object step and does nothing without one. open() returns at once, so the result
// arrives later through accepted; closing the dialog in another way changes nothing.
void ProtocolsPage::editSelected() {
    const StepPath path = selectedPath();
    const Json* step = _workspace.step(path);
    if (step == nullptr || !step->is_object()) {
        return;
    }
    auto* dialog = new StepDialog(_workspace, *step, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The path is captured when the dialog opens, so the result goes back to that place whatever
    // row is current by then.
    connect(dialog, &QDialog::accepted, this, [this, dialog, path] {
        _workspace.replaceStep(path, dialog->result());
        selectPath(path);
    });
    dialog->open();
}

// True means the caller may replace the document: either there was nothing to lose or the user
// agreed to discard it. Without a prompter nobody can be asked, so the changes are kept.
QCoro::Task<bool> ProtocolsPage::keepOrDropChanges() {
    if (!_workspace.isModified()) {
        co_return true;
    }
    Prompter* prompter = _workspace.prompter();
    if (prompter == nullptr) {
        co_return false;
    }
    PromptRequest question;
    question.title = QStringLiteral("Unsaved changes");
    question.text = QStringLiteral("The protocol has changes that are not saved. Discard them?");
    question.confirmLabel = QStringLiteral("Discard");
    question.destructive = true;
    co_return co_await prompter->confirm(question);
}

QCoro::Task<> ProtocolsPage::newProtocol() {
    // The page can be deleted while the question is open. After the wait, the workspace is reached
    // through the local reference and the page through this guarded pointer, which turns null when
    // the page goes.
    QPointer<ProtocolsPage> self(this);
    ProtocolWorkspace& workspace = _workspace;
    // The run is tested after the answer, because one may have started while the question was
    // open.
    if (!co_await keepOrDropChanges() || workspace.runner().isRunning()) {
        co_return;
    }
    workspace.newDocument();
    if (self) {
        self->forgetCheckAndRun();
    }
}

QCoro::Task<> ProtocolsPage::openProtocol() {
    QPointer<ProtocolsPage> self(this);
    ProtocolWorkspace& workspace = _workspace;
    Prompter* prompter = workspace.prompter();
    // The prompter is tested first, so the user is not asked to discard changes when no file could
    // be picked afterwards.
    if (prompter == nullptr || !co_await keepOrDropChanges()) {
        co_return;
    }
    // A protocol that has a file starts the search in the folder of that file.
    const QString start = workspace.filePath().isEmpty()
                              ? openFolder()
                              : QFileInfo(workspace.filePath()).absolutePath();
    const auto file = co_await prompter->pickFile(QStringLiteral("Open protocol"), false, start,
                                                  QStringLiteral("Protocols (*.json)"));
    // An empty result means no file was picked. The runner is tested again for the time the dialog
    // was open.
    if (!file || workspace.runner().isRunning()) {
        co_return;
    }
    // An empty text means success. On an error the coroutine ends before the problems and the
    // status are cleared, so they stay on show.
    const QString error = workspace.open(*file);
    if (!error.isEmpty()) {
        workspace.model().showSnackBar(
            QStringLiteral("Could not open %1: %2").arg(QFileInfo(*file).fileName(), error));
        co_return;
    }
    if (self) {
        self->forgetCheckAndRun();
        // The new document is checked at once, which fills the problem list and the planned
        // duration just cleared.
        self->check();
    }
}

// Clears what was said about the previous document. With _checkShown off, a change of boards does
// not bring up a check nobody has asked for on the new one.
void ProtocolsPage::forgetCheckAndRun() {
    _checkShown = false;
    _problems->clear();
    _total->clear();
    _total->setToolTip(QString());
    _status->clear();
}

// True only when the file was written; false covers a missing prompter, a cancelled dialog and a
// failed save. With a known path and no wish for another name, it saves without asking and without
// suspending.
QCoro::Task<bool> ProtocolsPage::saveProtocol(bool asAnother) {
    ProtocolWorkspace& workspace = _workspace;
    QString path = workspace.filePath();
    if (path.isEmpty() || asAnother) {
        Prompter* prompter = workspace.prompter();
        if (prompter == nullptr) {
            co_return false;
        }
        // For "Save as…" the dialog starts from the current path; for a protocol without a file
        // that path is empty.
        const auto file = co_await prompter->pickFile(QStringLiteral("Save protocol"), true, path,
                                                      QStringLiteral("Protocols (*.json)"));
        if (!file) {
            co_return false;
        }
        path = *file;
    }
    // Uses the local reference and not the member, since the page may have gone while the dialog
    // was open.
    const QString error = workspace.save(path);
    if (!error.isEmpty()) {
        workspace.model().showSnackBar(
            QStringLiteral("Could not save %1: %2").arg(QFileInfo(path).fileName(), error));
        co_return false;
    }
    co_return true;
}

}  // namespace pravik::ui
