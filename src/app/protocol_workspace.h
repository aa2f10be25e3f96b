#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "protocol/protocol_reader.h"
#include "protocol/protocol_runner.h"

namespace pravik {
class DeviceModel;
class Prompter;
}  // namespace pravik

namespace pravik::ui {

// A step's place in the document: its index in the top-level list, then in each repeat's list.
using StepPath = std::vector<int>;

// "3.2" for {2, 1}: the number the reader and the check give the step.
[[nodiscard]] QString stepNumber(const StepPath& path);

// One thing the reader or the check found, with the step it names ("3.2", "safe state 1", or
// empty for the file or its boards).
struct ProtocolProblem {
    QString step;
    QString text;
};

struct ProtocolCheck {
    std::vector<ProtocolProblem> problems;
    // The planned run when every variable step takes its longest; none when one may wait forever
    // or the file could not be read.
    std::optional<Millis> total;
    // The planned run when every variable step ends as soon as it can.
    Millis shortest{0};
    bool readable = false;
    [[nodiscard]] bool ok() const { return readable && problems.empty(); }
};

// The Protocols page's state, which lives as long as the program: the protocol being edited as
// its JSON document, where it came from, whether it changed since, and the one runner. A page
// comes and goes with navigation; a window is replaced by a session load; neither takes a run or
// the user's edits with it.
//
// The document is kept as the file's JSON, members in the file's order, rather than as a
// Protocol: saving writes what was opened plus the edits, a member the program does not know yet
// survives, and the reader stays the one judge of what is valid.
class ProtocolWorkspace : public QObject {
    Q_OBJECT
  public:
    using Json = nlohmann::ordered_json;

    explicit ProtocolWorkspace(DeviceModel& model, QObject* parent = nullptr);
    ~ProtocolWorkspace() override;

    [[nodiscard]] DeviceModel& model() const { return _model; }
    [[nodiscard]] protocol::ProtocolRunner& runner() { return _runner; }
    [[nodiscard]] const protocol::ProtocolRunner& runner() const { return _runner; }
    // Asks the prompt steps, picks files and asks before closing during a run.
    void setPrompter(Prompter* prompter);
    [[nodiscard]] Prompter* prompter() const { return _prompter; }

    [[nodiscard]] const Json& document() const { return _document; }
    [[nodiscard]] const QString& filePath() const { return _path; }
    [[nodiscard]] bool isModified() const { return _modified; }
    // The protocol's name, else its file's name, else "New protocol".
    [[nodiscard]] QString title() const;

    void newDocument();
    // Replaces the document with the file's JSON; empty on success, else why it was not opened.
    // A file the reader has faults with still opens (its faults are what Check then lists); one
    // that is not a JSON object of bounded size and depth does not.
    [[nodiscard]] QString open(const QString& path);
    // Writes the document, replacing the file only once it is written whole; empty on success.
    [[nodiscard]] QString save(const QString& path);

    // The steps list a path's step sits in, and the step; null when the path leads nowhere.
    [[nodiscard]] const Json* step(const StepPath& path) const;
    [[nodiscard]] const Json* stepList(const StepPath& parent) const;
    void replaceStep(const StepPath& path, Json step);
    // Inserts before path's last index (at the end when it equals the list's size).
    void insertStep(const StepPath& path, Json step);
    void removeStep(const StepPath& path);
    // The step's new path; the same when it is at the end it moves towards.
    StepPath moveStep(const StepPath& path, int by);
    // The key a board is known by in "boards", adding an entry for a connected board that is not
    // there yet (under its name, else its ID).
    QString boardAlias(const QString& port);

    // The reader and, when it finds nothing, the check against the boards connected now.
    ProtocolCheck check();
    // What the last check or start found, and how the last run ended ("" before one ended):
    // a page built afresh shows them again.
    [[nodiscard]] const ProtocolCheck& lastCheck() const { return _lastCheck; }
    [[nodiscard]] const QString& lastRunMessage() const { return _lastRunMessage; }
    // Checks and starts when nothing is wrong; the problems otherwise.
    ProtocolCheck start();
    // Asks whether to stop a running protocol so the window can close; confirmed, the run is
    // aborted and its safe state sent before the answer comes back. True without a run.
    QCoro::Task<bool> confirmCloseDuringRun();

  signals:
    void documentChanged();

  private:
    Json* mutableList(const StepPath& parent);
    void changed();

    DeviceModel& _model;
    protocol::ProtocolRunner _runner;
    Prompter* _prompter = nullptr;
    Json _document;
    QString _path;
    bool _modified = false;
    ProtocolCheck _lastCheck;
    QString _lastRunMessage;
};

}  // namespace pravik::ui
