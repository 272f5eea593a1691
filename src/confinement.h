// SPDX-License-Identifier: MIT
#ifndef FOURTH_CONFINEMENT_H_
#define FOURTH_CONFINEMENT_H_

// Takes away the process's right to reach anything beyond the descriptors it
// already holds, for the rest of its life and its children's.
//
// Sets PR_SET_NO_NEW_PRIVS, then enters a Landlock domain that handles every
// filesystem access right of the running kernel's Landlock ABI, TCP bind and
// connect (ABI 4 on) and the scoping of abstract UNIX sockets and signals
// (ABI 6 on), and grants none of them. Afterwards the process can still read
// and write the descriptors it holds, however they were opened (Landlock
// checks at open time), allocate memory and make pipes, but it cannot open,
// create, remove or execute any file, bind or connect a TCP socket, connect
// to an abstract UNIX socket outside its domain, or signal a process outside
// it. Nothing the process does afterwards may need a file: a message's
// strerror text does not, as the process never leaves the "C" locale.
//
// Never fails: where the kernel has no Landlock, has it disabled, or refuses
// a step, the process goes on with what was applied (perhaps no_new_privs
// alone) and nothing is printed. Landlock restricts the calling thread and
// the threads and processes it creates later, so call this while the
// process has one thread.
//
// Returns the kernel's Landlock ABI version if the process now runs in the
// new domain, or 0 if it does not, which includes builds configured with
// FOURTH_CONFINE off (sanitizer builds).
int ConfineProcess();

#endif  // FOURTH_CONFINEMENT_H_
