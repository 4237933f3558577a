// Runs another program to its end: no shell, an argument vector, its output in a file that this
// process opens, and a bound on the wait after which the program is ended.
//
// The program runs in a process group of its own with standard input from /dev/null and standard
// output and error both going to the output file; it inherits no other descriptor of ours and
// starts with every signal at its default action and none blocked (so a SIGPIPE we ignore stays
// fatal for it, as a program expects). The wait runs on the monotonic clock. A program that
// overruns its bound is killed with its whole process group (SIGKILL) and reaped: no zombie stays
// behind. Nothing here writes to a pipe, so no SIGPIPE is raised. Any thread may run commands; each
// call waits for its own program only.
#ifndef NORVANE_HOST_HOST_COMMAND_H
#define NORVANE_HOST_HOST_COMMAND_H

#include <cstdint>

// Results.
enum : int32_t {
    HOST_COMMAND_FINISHED = 0,     // started and ended within the bound (whatever its exit status)
    HOST_COMMAND_NOT_STARTED = 1,  // not found, not runnable, or the output file cannot be opened
    HOST_COMMAND_OVERRAN = 2,      // killed at the end of the bound, and reaped
};

// How the output file is opened (created user-only when missing).
enum : uint32_t {
    HOST_COMMAND_REPLACE = 0,  // emptied first
    HOST_COMMAND_APPEND = 1,   // written after what it holds
};

// Runs ppscArgv[0] with the arguments ppscArgv[0..] (ending with a null pointer). A program name
// without "/" is looked up in $PATH and then in /usr/sbin and /sbin, where system tools lie that an
// ordinary user's $PATH may leave out. pscOutPath null discards the output. uiLimitMs 0 waits
// without limit. *piStatus (when not null) receives, for HOST_COMMAND_FINISHED, the exit code, or
// 128 plus the signal number that ended the program; -1 otherwise.
// The program is found before the output file is opened, so a program that does not exist leaves
// the file as it was.
int32_t HostCommandRun(const char *const *ppscArgv, const char *pscOutPath, uint32_t uiMode,
                       uint32_t uiLimitMs, int32_t *piStatus);

// Starts ppscArgv[0] with the arguments ppscArgv[0..] (ending with a null pointer) and does not
// wait for it: the program is found as for HostCommandRun and runs in a session of its own,
// standard input, output and error on /dev/null, every signal at its default action and none
// blocked, and no descriptor of ours. It is not our child (an intermediate process that ends at
// once is reaped here), so it never stays behind as a zombie, and it keeps running when this
// process ends; nothing of it ever writes to us, so neither side can meet SIGPIPE.
// HOST_COMMAND_FINISHED once the program is running (its file executed), else
// HOST_COMMAND_NOT_STARTED.
int32_t HostCommandStart(const char *const *ppscArgv);

// Makes the calling process the leader of a process group of its own (a child, between its fork
// and its exec, so that what it starts can be ended with it): 0, or -1.
int32_t HostProcessGroupOwn(void);
// Ends (SIGKILL) the process group that the process llPid leads, or that process alone when it
// leads none: 0, or -1 when neither could be signalled.
int32_t HostProcessGroupKill(int64_t llPid);

// The path HostCommandRun would start for the program name, into a buffer of uiSize bytes: 0, or
// -1 (the buffer emptied when uiSize > 0) when no runnable file is found or the path does not fit.
int32_t HostCommandFind(const char *pscName, char *pscPath, uint32_t uiSize);

#endif
