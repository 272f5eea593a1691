// SPDX-License-Identifier: MIT
#include "syscall_filter.h"

#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>

// The architecture, as seccomp names it, whose system call numbers the list
// below was made for. An architecture not named here gets no filter: on it,
// the C library may spell a call the run needs in a way the list leaves out.
// x32 is left out too: its calls are x86-64's numbers with a bit set.
#if defined(__x86_64__) && !defined(__ILP32__)
#define FOURTH_FILTER_ARCH AUDIT_ARCH_X86_64
#elif defined(__i386__)
#define FOURTH_FILTER_ARCH AUDIT_ARCH_I386
#elif defined(__aarch64__)
#define FOURTH_FILTER_ARCH AUDIT_ARCH_AARCH64
#elif defined(__s390x__)
#define FOURTH_FILTER_ARCH AUDIT_ARCH_S390X
#endif

#ifdef FOURTH_FILTER_ARCH

namespace {

// What the filter asks of a call's arguments before it lets the call
// through.
enum class Check {
  kNone,
  kNoExec,    // Argument 2, the protection, has no PROT_EXEC.
  kToItself,  // Argument 0, the process to signal, is this one.
};

struct Rule {
  long number;
  Check check;
};

// The calls that the C library names differently from one architecture to
// another, by the name it uses here.
#ifdef __NR_poll
constexpr long kPoll = __NR_poll;
#else
constexpr long kPoll = __NR_ppoll;  // arm64 has only ppoll.
#endif
#ifdef __NR_mmap2
constexpr long kMmap = __NR_mmap2;  // 32-bit x86.
#else
constexpr long kMmap = __NR_mmap;
#endif
#ifdef __s390x__
// s390x passes mmap its arguments in memory, out of the filter's sight.
constexpr Check kMmapCheck = Check::kNone;
#else
constexpr Check kMmapCheck = Check::kNoExec;
#endif
// glibc's fstat asks fstatat with an empty name, or statx on 32-bit x86.
#ifdef __NR_newfstatat
constexpr long kFstat = __NR_newfstatat;
#else
constexpr long kFstat = __NR_statx;
#endif
#ifdef __NR_fcntl64
constexpr long kFcntl = __NR_fcntl64;  // 32-bit x86.
#else
constexpr long kFcntl = __NR_fcntl;
#endif
#ifdef __NR__llseek
constexpr long kLseek = __NR__llseek;  // 32-bit x86.
#else
constexpr long kLseek = __NR_lseek;
#endif

// Every call a run makes once confined, found by tracing the test suite's
// runs of the built program (and, for the other architectures, the same
// runs under qemu-user's -strace). Most frequent first: the filter tries
// the rules in order.
constexpr Rule kRules[] = {
    // Reading standard input and writing standard output and error: read,
    // write, and tee from the private pipe that holds copies of a repeated
    // block (sink.cc).
    {__NR_read, Check::kNone},
    {__NR_write, Check::kNone},
    {__NR_tee, Check::kNone},
    // Waiting for a non-blocking descriptor, or asking whether input is
    // waiting (fd_io.cc).
    {kPoll, Check::kNone},
    // Buffers and the line store: allocations of whole pages of their own
    // (page_buffer.cc, growable_buffer.cc), never executable. The C
    // library's allocator is not used once confined; were it used, a
    // refused brk would send it to mmap.
    {kMmap, kMmapCheck},
    {__NR_munmap, Check::kNone},
    {__NR_mremap, Check::kNone},
    // Whether standard output is a pipe (sink.cc).
    {kFstat, Check::kNone},
    // Growing standard output's pipe and sizing the private one.
    {kFcntl, Check::kNone},
    // The private pipe, and closing it and standard output.
    {__NR_pipe2, Check::kNone},
    {__NR_close, Check::kNone},
    // Giving back unread input to a seekable standard input (source.cc).
    {kLseek, Check::kNone},
    // The end of every run.
    {__NR_exit_group, Check::kNone},
    // What the kernel makes of a poll cut short by a stop and continue
    // (SIGSTOP, a debugger attaching): the rest of the wait.
    {__NR_restart_syscall, Check::kNone},
    // abort(3), and the message of a fortified function or the stack
    // protector before it: neither happens on a sound run, but a detected
    // corruption must still end in SIGABRT, not in what abort falls back on
    // when its signal is refused.
    {__NR_writev, Check::kNone},
    {__NR_rt_sigprocmask, Check::kNone},
    {__NR_getpid, Check::kNone},
    {__NR_gettid, Check::kNone},
    {__NR_tgkill, Check::kToItself},
};

constexpr uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr uint32_t kRefuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);

// Where the low 32 bits of argument `index` are in seccomp_data: the
// filter's loads are 32 bits wide, and the checked values fit in 32 bits.
constexpr uint32_t LowHalfOfArgument(int index) {
  const size_t offset = offsetof(seccomp_data, args) +
                        sizeof(uint64_t) * static_cast<size_t>(index);
  return static_cast<uint32_t>(__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                                   ? offset + sizeof(uint32_t)
                                   : offset);
}

// The filter's instructions, at most: the architecture check (three), the
// number's load, the x32 check (two), five per rule and the final refusal.
constexpr size_t kMaxLength = 7 + 5 * std::size(kRules);

class Program {
 public:
  // Appends a jump past `if_true` or `if_false` instructions as `test` of the
  // accumulator and `k` holds or not.
  void Jump(uint16_t test, uint32_t k, uint8_t if_true, uint8_t if_false) {
    Add(BPF_JUMP(BPF_JMP | test | BPF_K, k, if_true, if_false));
  }
  // Loads 32 bits of seccomp_data, from `offset`, into the accumulator.
  void Load(uint32_t offset) {
    Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset));
  }
  void Return(uint32_t action) { Add(BPF_STMT(BPF_RET | BPF_K, action)); }

  sock_fprog Get() {
    return sock_fprog{static_cast<unsigned short>(length_), code_.data()};
  }

 private:
  void Add(sock_filter instruction) { code_[length_++] = instruction; }

  std::array<sock_filter, kMaxLength> code_{};
  size_t length_ = 0;
};

// The allowlist as a classic BPF program, which the kernel runs on every
// call. Each rule returns as soon as it matches, so that every jump is short
// and none needs patching once the program's length is known.
void Build(pid_t self, Program* program) {
  program->Load(offsetof(seccomp_data, arch));
  program->Jump(BPF_JEQ, FOURTH_FILTER_ARCH, 1, 0);
  program->Return(kRefuse);
  program->Load(offsetof(seccomp_data, nr));
#ifdef __X32_SYSCALL_BIT
  // x32 calls come with x86-64's architecture and numbers of their own.
  program->Jump(BPF_JGE, __X32_SYSCALL_BIT, 0, 1);
  program->Return(kRefuse);
#endif
  for (const Rule& rule : kRules) {
    const auto number = static_cast<uint32_t>(rule.number);
    switch (rule.check) {
      case Check::kNone:
        program->Jump(BPF_JEQ, number, 0, 1);
        program->Return(kAllow);
        break;
      case Check::kNoExec:
        program->Jump(BPF_JEQ, number, 0, 4);
        program->Load(LowHalfOfArgument(2));
        program->Jump(BPF_JSET, PROT_EXEC, 0, 1);
        program->Return(kRefuse);
        program->Return(kAllow);
        break;
      case Check::kToItself:
        program->Jump(BPF_JEQ, number, 0, 4);
        program->Load(LowHalfOfArgument(0));
        program->Jump(BPF_JEQ, static_cast<uint32_t>(self), 0, 1);
        program->Return(kAllow);
        program->Return(kRefuse);
        break;
    }
  }
  program->Return(kRefuse);
}

}  // namespace

const bool kSyscallFilterBuilt = true;

bool InstallSyscallFilter() {
  Program program;
  Build(getpid(), &program);
  sock_fprog filter = program.Get();
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
              SECCOMP_FILTER_FLAG_SPEC_ALLOW, &filter) == 0) {
    return true;
  }
  // Kernels before 4.17 refuse the flag, which they do not know.
  return errno == EINVAL &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

#else

const bool kSyscallFilterBuilt = false;

bool InstallSyscallFilter() { return false; }

#endif  // FOURTH_FILTER_ARCH
