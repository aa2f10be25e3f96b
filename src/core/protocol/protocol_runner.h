#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "board/board.h"
#include "platform/clock.h"
#include "protocol/protocol.h"
#include "protocol/protocol_check.h"
#include "protocol/run_log.h"
#include "protocol/schedule.h"

namespace pravik {
class DeviceModel;
class Prompter;
}  // namespace pravik

namespace pravik::protocol {

enum class RunOutcome { completed, aborted, failed };

// Where a run stands, for a page or a terminal to show. Times are from the run's start on the
// program clock, pauses included.
struct RunProgress {
    int step = -1;            // index into schedule().steps; -1 before the first
    QString number;           // the step's number as the file gives it ("3.2")
    std::vector<int> rounds;  // the repeat round at each enclosing repeat, outermost first
    Millis elapsed{0};
    // To the planned end when every variable step from here takes its longest; none when one may
    // wait forever.
    std::optional<Millis> remaining;
    bool paused = false;
    // The latest value a wait until saw, while one runs.
    std::optional<double> conditionValue;
};

// Runs a checked protocol against the registry's boards through their facets, each step at its
// planned time on the program clock (the run's start, or the end of the last variable step, plus
// the step's offset), so lateness never adds up. Anything that ends a run early (abort, a failed
// step, a board of the protocol going away, the runner being destroyed) brings every board the
// run sent to into the safe state, and the run log says why.
//
// Everything happens on the GUI thread from clock calls and signals: the runner never blocks the
// event loop, and a call it scheduled dies with it.
class ProtocolRunner : public QObject {
    Q_OBJECT
  public:
    explicit ProtocolRunner(DeviceModel& model, QObject* parent = nullptr);
    ~ProtocolRunner() override;

    // Asks the prompt steps. Without one nobody can answer: a prompt with a timeout acts on it
    // when it runs out, one without goes on at once.
    void setPrompter(Prompter* prompter) { _prompter = prompter; }
    // Where run logs go; empty (the default) for "protocol runs" in the storage folder.
    void setLogFolder(const QString& folder) { _logFolder = folder; }

    // Checks the protocol against the boards connected now and starts it when the check finds no
    // problem. The result is the check's; nothing starts while a run is going.
    CheckResult start(Protocol protocol);
    // Holds the schedule: what was planned after the pause moves by the time it lasted.
    void pause();
    void resume();
    // Ends the run into the safe state.
    void abort();
    // An alarm switched these boards off: a run that drives any of them ends as failed, with
    // why, before its next step can switch them on again. True when a run ended.
    bool endForStoppedBoards(const QList<Board*>& stopped, const QString& why);

    [[nodiscard]] bool isRunning() const { return _run != nullptr; }
    [[nodiscard]] bool isPaused() const;
    [[nodiscard]] RunProgress progress() const;
    // The run's schedule; empty when no run has started.
    [[nodiscard]] const Schedule& schedule() const;
    // The running or last run's log file; empty before the first run.
    [[nodiscard]] const QString& runLogPath() const { return _runLogPath; }
    // The CSV file the last finished run's logging steps wrote, or empty.
    [[nodiscard]] const QString& loggedTo() const { return _lastLoggedTo; }

  signals:
    // A step of schedule().steps started.
    void stepStarted(int step);
    // Progress moved: a step started, a wait until saw a value, a pause began or ended.
    void progressChanged();
    // The run ended; message says how, readable as it stands ("Aborted at step 3: ...").
    void finished(RunOutcome outcome, const QString& message);

  private:
    struct Run;

    void scheduleStep();
    void beginStep();
    // What a set, ramp, wait until and prompt step does as it begins.
    void beginSet();
    void beginRamp();
    void beginWaitUntil();
    void askPrompt();
    // The current wait, or the run after its last step, is over.
    void complete();
    void endStep(const QString& outcome);
    // What a wait until saw, into its run log line.
    void addSeen();
    void sendRampPoint();
    void evaluateCondition();
    void conditionTimedOut();
    void promptAnswered(std::uint64_t ask, bool confirmed);
    void promptTimedOut(std::uint64_t ask);
    // The step's time-out, due that long from now: as the step begins and again on resume.
    void armConditionTimeout(Millis after);
    void armPromptTimeout(Millis after, std::uint64_t ask);
    void startLogging();
    // Sends one action; false, with why, when its board is gone.
    bool send(const SetAction& action, QString* why);
    void callAt(SteadyTime when, void (ProtocolRunner::*fn)());
    void cancelCall();
    void watchBoards();
    void boardLost(std::size_t board);
    void boardClosing(std::size_t board);
    // Ends the run: the safe state unless completed, the summary line, then finished().
    void stop(RunOutcome outcome, const QString& why);
    void queueSafeState();
    void sendSafeState(bool paced);
    // Ends the run once no board it stops has a command waiting.
    void finishOnceSent();
    void finish();
    [[nodiscard]] Millis sinceStart(SteadyTime at) const;

    DeviceModel& _model;
    Prompter* _prompter = nullptr;
    QString _logFolder;
    QString _runLogPath;
    QString _lastLoggedTo;
    std::unique_ptr<Run> _run;
    Schedule _noSchedule;
    // The runner is being destroyed: the safe state goes out at once.
    bool _closing = false;
};

}  // namespace pravik::protocol
