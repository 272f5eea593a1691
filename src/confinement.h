// SPDX-License-Identifier: MIT
#ifndef FOURTH_CONFINEMENT_H_
#define FOURTH_CONFINEMENT_H_

// What ConfineProcess put in place.
struct Confinement {
  // The kernel's Landlock ABI version if the process now runs in the new
  // domain, or 0 if it does not.
  int landlock_abi = 0;
  // Whether the system call filter of syscall_filter.h is installed.
  bool syscall_filter = false;
};

// Takes away the process's right to reach anything beyond the descriptors it
// already holds, for the rest of its life and its children's.
//
// Sets PR_SET_NO_NEW_PRIVS, then enters a Landlock domain that handles every
// filesystem access right of the running kernel's Landlock ABI, TCP bind and
// connect (ABI 4 on) and the scoping of abstract UNIX sockets and signals
// (ABI 6 on), and grants none of them, then installs the system call filter
// of syscall_filter.h, which refuses with EPERM every call a run does not
// make. Afterwards the process can still read and write the descriptors it
// holds, however they were opened (Landlock checks at open time), allocate
// memory and make pipes, but it cannot open, create, remove or execute any
// file, create a socket or do more with one it holds than read and write it,
// start a process, or signal or trace another. Nothing the process does
// afterwards may need a file or a system call outside the filter's list: a
// message's strerror text needs neither, as the process never leaves the "C"
// locale.
//
// Never fails: where the kernel has no Landlock or no seccomp, has Landlock
// disabled, or refuses a step, the process goes on with what was applied
// (perhaps no_new_privs alone) and nothing is printed. Landlock and the
// filter restrict the calling thread and the threads and processes it
// creates later, so call this while the process has one thread.
//
// Returns what was applied: nothing in builds configured with FOURTH_CONFINE
// off (sanitizer builds).
Confinement ConfineProcess();

#endif  // FOURTH_CONFINEMENT_H_
