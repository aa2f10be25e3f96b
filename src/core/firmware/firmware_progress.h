#pragma once

#include <QObject>
#include <QString>

namespace pravik::firmware {

// The one channel between a flashing run and the progress dialog: percentages as the tool reports
// them, then one end; and back from the dialog, the user's wish to cancel. The run and the dialog
// know nothing else of each other, so the dialog can outlive the run and the run never waits for
// the dialog.
class FirmwareProgress : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    void put(int percent) {
        if (!_ended) {
            emit progressed(percent);
        }
    }
    // failure: empty when the update succeeded, else the text that tells the user it did not.
    void end(const QString& failure = {}) {
        if (!_ended) {
            _ended = true;
            emit ended(failure);
        }
    }
    [[nodiscard]] bool hasEnded() const { return _ended; }
    // Asks the run to stop; it still ends through end().
    void requestCancel() {
        if (!_ended) {
            emit cancelRequested();
        }
    }

  signals:
    void progressed(int percent);
    void ended(const QString& failure);
    void cancelRequested();

  private:
    bool _ended = false;
};

}  // namespace pravik::firmware
