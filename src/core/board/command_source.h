#pragma once

#include <QString>

namespace pravik {

// Who asked for a command. A board's outgoing queue carries it with each command, so what left
// (or was dropped) can be told apart by cause in the logs.
enum class CommandSource { page, protocol, remote, alarm, session, declaredSetup, identification };

[[nodiscard]] QString commandSourceName(CommandSource source);

// Commands sent while one lives count as the given source's; scopes nest. Every send runs on the
// GUI thread, so one current source serves every board.
class CommandSourceScope {
  public:
    explicit CommandSourceScope(CommandSource source);
    ~CommandSourceScope();
    CommandSourceScope(const CommandSourceScope&) = delete;
    CommandSourceScope& operator=(const CommandSourceScope&) = delete;

    // The innermost living scope's source; page outside any.
    [[nodiscard]] static CommandSource current();

  private:
    CommandSource _outer;
};

// Commands sent while one lives bring a board to its safe state (an alarm's stop, a protocol's
// safe state): a later dropWaitingCommands keeps them, and a port closed on purpose sends them at
// once rather than never. Scopes nest.
class SafeStateScope {
  public:
    SafeStateScope();
    ~SafeStateScope();
    SafeStateScope(const SafeStateScope&) = delete;
    SafeStateScope& operator=(const SafeStateScope&) = delete;

    [[nodiscard]] static bool active();

  private:
    bool _outer;
};

}  // namespace pravik
