// The platform's threads stopped before a normal end of the process.
//
// exit() runs the exit handlers in the reverse order of their registration,
// and libraries register theirs when their code first runs, on whichever
// thread runs it: LLVM, compiling the display link's first shaders on the
// link's thread, registers the destructors of its statics after the display
// link's own exit handler was registered, so exit() would destroy them first,
// while that thread may still be compiling with them (an abort inside LLVM,
// a heap found corrupt, SIGSEGV on a Mesa thread). No exit handler can be
// sure of running first; so the platform's normal ends (NSApplication's
// terminate:, a window's close, whose delegate in this program ends the
// process) stop the threads that call into the libraries before exit() is
// called, and the exit handlers then run with only idle threads left.
//
// addEndStep: by the part that starts such a thread, on the main thread.
// runEndSteps: main thread; each step runs once, the last added first. A
// step waits a bounded time and ends the process through fail() when its
// thread does not stop.
#pragma once

namespace vok::platform {

void addEndStep(void (*step)());
void runEndSteps();

}  // namespace vok::platform
