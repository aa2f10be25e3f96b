/*
 * Keeps two process-wide values, the current command source and the safe-state flag, which scope
 * objects replace when built and put back when destroyed. Each scope remembers the value it found,
 * so scopes must end in the reverse order of their creation, as local variables do.
 */
#include "board/command_source.h"

namespace pravik {

namespace {

CommandSource gCurrent = CommandSource::page;
bool gSafeState = false;

}  // namespace

QString commandSourceName(CommandSource source) {
    switch (source) {
        case CommandSource::page:
            return QStringLiteral("page");
        case CommandSource::protocol:
            return QStringLiteral("protocol");
        case CommandSource::remote:
            return QStringLiteral("remote");
        case CommandSource::alarm:
            return QStringLiteral("alarm");
        case CommandSource::session:
            return QStringLiteral("session");
        case CommandSource::declaredSetup:
            return QStringLiteral("declared set-up");
        case CommandSource::identification:
            return QStringLiteral("identification");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("page");
}

CommandSourceScope::CommandSourceScope(CommandSource source) : _outer(gCurrent) {
    gCurrent = source;
}

CommandSourceScope::~CommandSourceScope() {
    gCurrent = _outer;
}

CommandSource CommandSourceScope::current() {
    return gCurrent;
}

SafeStateScope::SafeStateScope() : _outer(gSafeState) {
    gSafeState = true;
}

SafeStateScope::~SafeStateScope() {
    // Inside another scope this restores true, so the state lasts until the outermost scope ends.
    gSafeState = _outer;
}

bool SafeStateScope::active() {
    return gSafeState;
}

}  // namespace pravik
