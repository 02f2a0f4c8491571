// Worker threads kept for the whole run. Starting a thread is dear: every
// loaded library is told of it, and each thread takes a stack of its own
// (docs/performance.md has what one costs in memory); the receiving side of a
// download and the up-to-date comparison share the same few threads rather
// than each starting their own.
#pragma once

#include <functional>

namespace lumo {

// Runs job on an idle kept thread, or on a new one when none is idle; a thread
// still busy (say, with a stalled body) is never waited for. False when no
// thread could be started, and job is then not run. Once its job is done a
// thread waits for the next, unless enough others already wait.
bool runOnKeptThread(std::function<void()> job);

}  // namespace lumo
