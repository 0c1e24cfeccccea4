#ifndef TEST_PROCESS_TOOLS_H
#define TEST_PROCESS_TOOLS_H

/* Process and clock helpers shared by the test libraries. */

#include <sys/types.h>

#include <string>
#include <vector>

/* The exit status that waitpid reported: the exit code (0-255), 128 + the
   signal when a signal ended it, -1 otherwise. */
int decode_status(int status);

/* The state letter and parent of pid from /proc; false when it is gone. */
bool read_process_stat(pid_t pid, char* state, long* ppid);

/* The command name of pid ("" when it is gone). */
std::string process_name(pid_t pid);

/* Whether pid exists and is not a zombie. */
bool process_alive(pid_t pid);

/* Waits at most timeout_ms for pid, a child of this process, to end: true
   with its decoded status in *status (when status is not null); false when
   it is still running (it is left so) or is no child of this process. */
bool wait_child(pid_t pid, int timeout_ms, int* status);

/* As wait_child, but a child that does not end in time is killed and
   reaped: its decoded status, or -1 when it did not end in time. */
int wait_or_kill(pid_t pid, int timeout_ms);

/* Process ids whose parent is parent, by /proc. */
std::vector<pid_t> children_of(pid_t parent);

/* Kills and reaps every child of this process, waiting at most timeout_ms;
   true when none is left. */
bool end_children(int timeout_ms = 5000);

/* A monotonic clock, in milliseconds and in seconds. */
long long monotonic_ms();
double monotonic_seconds();

/* Sleeps that long (a signal does not shorten it). */
void sleep_ms(int ms);
void sleep_seconds(double seconds);

#endif
