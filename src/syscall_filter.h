// SPDX-License-Identifier: MIT
#ifndef FOURTH_SYSCALL_FILTER_H_
#define FOURTH_SYSCALL_FILTER_H_

// Installs a seccomp filter that lets the process make only the system calls
// a run makes once it is confined, for the rest of its life and its
// children's:
//   - read, write, close, lseek, fstat, fcntl, poll, pipe2 and tee on the
//     descriptors it holds (the C library's names for them vary with the
//     architecture; syscall_filter.cc lists them);
//   - mmap without PROT_EXEC (any mmap on s390x, whose mmap takes its
//     arguments in memory, out of the filter's sight), munmap and mremap;
//   - exit_group, and restart_syscall for a call cut short by a stop;
//   - writev, getpid, gettid, rt_sigprocmask, and tgkill aimed at the
//     process itself: what abort(3) and the C library's fatal messages need,
//     so that a detected memory corruption still ends in SIGABRT.
// Every other call fails with EPERM, as does every call made under another
// architecture's numbering (32-bit calls from a 64-bit program, x32 calls):
// no call ends the process, and no call a run makes is refused, so a run
// ends as it would unfiltered. Nothing can create a socket, send a datagram
// or connect one it holds, open or execute a file, make an executable
// mapping, start or trace a process, signal another, or enter a namespace.
// One call that takes a name stays allowed, as the C library's fstat goes
// through it: fstatat (statx on 32-bit x86), which tells a named file's
// status, not its contents.
//
// Requires the no_new_privs flag set (the kernel refuses the filter to a
// process without it and without CAP_SYS_ADMIN) and a process with one
// thread: the filter binds the calling thread and whatever it starts later.
// It asks the kernel not to force speculation mitigations on the process
// for the filter's sake (SECCOMP_FILTER_FLAG_SPEC_ALLOW, where the kernel
// knows it): the process runs no code but its own, so they would protect
// nothing and cost time.
//
// Returns true if the filter is installed, false if it is not and nothing
// changed: on an architecture the list was not made for (any but x86-64,
// 32-bit x86, arm64 and s390x), on a kernel without seccomp filters, or
// where installing one is refused (qemu-user, a sandbox's own filter).
bool InstallSyscallFilter();

// Whether this build has a list for its architecture: where it has none,
// InstallSyscallFilter installs nothing and returns false.
extern const bool kSyscallFilterBuilt;

#endif  // FOURTH_SYSCALL_FILTER_H_
