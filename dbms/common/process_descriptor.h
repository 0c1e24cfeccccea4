#ifndef PROCESS_DESCRIPTOR_H
#define PROCESS_DESCRIPTOR_H

/* Process descriptors (pidfd_open, pidfd_send_signal): a descriptor names
   one process for its whole life, so a signal through it never reaches a
   process that has taken the same number since. */

#include <signal.h>
#include <sys/types.h>

#if __has_include(<sys/pidfd.h>)
// Some versions of the header declare the functions without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#else
#include <sys/syscall.h>
#include <unistd.h>

inline int pidfd_open(pid_t pid, unsigned int flags)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, flags));
}

inline int pidfd_send_signal(int pidfd, int sig, siginfo_t* info, unsigned int flags)
{
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, info, flags));
}
#endif

#endif
