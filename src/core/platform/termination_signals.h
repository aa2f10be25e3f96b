#pragma once

#include <QObject>

class QSocketNotifier;

namespace pravik {

// SIGINT, SIGTERM and SIGHUP, delivered as received() on the thread that made this object: what
// a program must do when told to end (the boards' safe state, a run log closed with its summary)
// cannot happen inside a signal handler, so the handler only writes the signal's number into a
// pipe the event loop watches. One per program; a second one takes the signals over.
class TerminationSignals : public QObject {
    Q_OBJECT
  public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or a handler could not be set up; the signals then end the program as
    // they do by default.
    [[nodiscard]] bool installed() const { return _installed; }

  signals:
    void received(int signal);

  private:
    QSocketNotifier* _notifier = nullptr;
    bool _installed = false;
};

// Makes writing to a pipe or socket whose reader has gone an error of that write instead of the
// end of the program: a FIFO chosen as a CSV file whose reader leaves, a flashing tool that dies
// with a pipe to it open. Its writer then reports it like any other failed write. False when it
// could not be set. Called first thing in main.
bool ignoreBrokenPipes();

// The exit code of a program that ended because of signal: the shell's convention, 128 + signal.
[[nodiscard]] constexpr int exitCodeFor(int signal) {
    return 128 + signal;
}

}  // namespace pravik
