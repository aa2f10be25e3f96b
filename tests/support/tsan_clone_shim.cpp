// Linked into the test programs of the ThreadSanitizer build only.
//
// Qt starts child processes with a vfork-like clone(): the child shares the parent's memory
// until it executes the new program, and on its way there it calls functions the sanitizer
// intercepts. Those calls update the sanitizer's record of the parent's thread, which afterwards
// no longer sees that thread's locks, and every later hand-over under a lock is reported as a
// race. Here such a clone gives the child a copy of the memory instead, as fork() does; Qt
// reports start failures through a pipe, so nothing it relies on changes.

#include <dlfcn.h>
#include <sched.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list rest;
    va_start(rest, arg);
    void* parentTid = va_arg(rest, void*);
    void* tls = va_arg(rest, void*);
    void* childTid = va_arg(rest, void*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto real = reinterpret_cast<Clone>(::dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) != 0 && (flags & CLONE_VFORK) != 0) {
        flags &= ~(CLONE_VM | CLONE_VFORK);
    }
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
}
