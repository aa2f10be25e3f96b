#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "platform/clock.h"

namespace pravik {

// A board that went away without the user closing it (a USB reset, a brown-out), looked for
// while it may come back on a port of its own.
struct LostBoard {
    QString id;
    QString name;  // as the messages name it
    QString port;  // the port it was open on
    SteadyTime lostAt{};
    // It was the selected board, and the selection moved there when it went: given back when
    // it returns, unless the user chose another board in the meantime.
    bool wasSelected = false;
    std::optional<QString> selectionAfterLoss;
};

// Which ports may be a lost board come back. Pure bookkeeping: it opens nothing, and the
// registry decides which of the ports it names to try.
//
// A port is worth a try when a scan lists it and the scan before did not: it appeared after the
// board was lost (or vanished and came back). Ports listed at the watch's first scan were there
// already and may belong to anything, so they are left alone; a port tried once stays known, and
// is not tried again while it stays listed.
class ReturnWatch {
  public:
    // A reset board is back within seconds; one still missing after this was unplugged, and the
    // user connects it themselves.
    static constexpr Millis kWatchFor{60'000};

    // Starts looking for the board; an earlier entry of the same ID is replaced.
    void lost(LostBoard board);
    // The board is no longer looked for (it identified on some port); its entry, if it had one.
    std::optional<LostBoard> take(const QString& id);
    [[nodiscard]] bool contains(const QString& id) const;
    [[nodiscard]] bool active() const { return !_lost.empty(); }
    // The boards looked for longer than kWatchFor, no longer looked for.
    std::vector<LostBoard> expire(SteadyTime now);
    // The ports of this scan that the previous scan did not list, in the scan's order; the
    // first scan of a watch lists none.
    [[nodiscard]] QStringList appeared(const QStringList& scan);
    void clear();

  private:
    void endIfIdle();

    std::vector<LostBoard> _lost;
    // The previous scan's ports; none before the watch's first scan.
    std::optional<QSet<QString>> _listed;
};

}  // namespace pravik
