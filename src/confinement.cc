// SPDX-License-Identifier: MIT
#include "confinement.h"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "syscall_filter.h"

namespace {

// FOURTH_CONFINE comes from the build: 0 where confinement would stop the
// sanitizers from reading /proc and running their symbolizer.
constexpr bool kConfine = FOURTH_CONFINE != 0;

// The kernel's Landlock interface up to ABI 7 (Linux 6.15), by value: the
// <linux/landlock.h> of older kernel headers lacks the later fields and
// rights, and the kernel takes this structure at any size it knows of, as
// long as the fields it does not know are zero.
struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;  // ABI 4 on.
  uint64_t scoped;              // ABI 6 on.
};
constexpr unsigned kCreateRulesetVersion = 1U << 0;

// The rights each ABI version added, in the field that holds them. A right a
// kernel does not know makes it refuse the whole ruleset, so each is asked
// for only from its version on.
struct Rights {
  long abi;
  uint64_t RulesetAttr::*field;
  uint64_t bits;
};
constexpr Rights kRightsByAbi[] = {
    // Execute, write, read, read a directory, remove a directory or a file,
    // make a character device, directory, regular file, socket, FIFO, block
    // device or symbolic link.
    {1, &RulesetAttr::handled_access_fs, (uint64_t{1} << 13) - 1},
    {2, &RulesetAttr::handled_access_fs, uint64_t{1} << 13},  // Refer.
    {3, &RulesetAttr::handled_access_fs, uint64_t{1} << 14},  // Truncate.
    {4, &RulesetAttr::handled_access_net, 0x3},  // Bind and connect TCP.
    {5, &RulesetAttr::handled_access_fs, uint64_t{1} << 15},  // Device ioctl.
    {6, &RulesetAttr::scoped, 0x3},  // Abstract UNIX sockets, signals.
};

// Enters a Landlock domain that grants nothing; returns the kernel's
// Landlock ABI version, or 0 if the process stays outside.
int EnterEmptyLandlockDomain() {
  // ENOSYS without Landlock in the kernel, EOPNOTSUPP with it disabled.
  const long abi =
      syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
  if (abi < 1) return 0;
  RulesetAttr attr{};
  for (const Rights& rights : kRightsByAbi) {
    if (abi >= rights.abi) attr.*rights.field |= rights.bits;
  }
  const long ruleset =
      syscall(SYS_landlock_create_ruleset, &attr, sizeof(attr), 0);
  if (ruleset < 0) return 0;
  // With no rule added, every handled right is refused everywhere.
  const long restricted = syscall(SYS_landlock_restrict_self, ruleset, 0);
  close(static_cast<int>(ruleset));
  return restricted == 0 ? static_cast<int>(abi) : 0;
}

}  // namespace

Confinement ConfineProcess() {
  Confinement confinement;
  if (!kConfine) return confinement;
  // Landlock and seccomp require no_new_privs of a process without
  // CAP_SYS_ADMIN; it also keeps any program started later from gaining
  // privileges. A refusal leaves them to decide.
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  confinement.landlock_abi = EnterEmptyLandlockDomain();
  // Last, as the filter refuses the calls that set up Landlock.
  confinement.syscall_filter = InstallSyscallFilter();
  return confinement;
}
