// Start-up hardening of the process: standard descriptors that are always open, and no core dump that
// could hold the passwords of a run.
#pragma once

namespace tenvo {

// Opens every closed descriptor among 0, 1 and 2 on /dev/null, so that no file or connection the run
// opens later takes their place (a server connection as descriptor 2 would receive every diagnostic),
// and makes the process non-dumpable: no core file, no debugger attaching as the same user.
// REQUIRES: called first thing in main, before anything opens a descriptor.
void guard_process();

}  // namespace tenvo
