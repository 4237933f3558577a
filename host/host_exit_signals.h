// The signals that ask a program to end (SIGTERM when the desktop session ends or `kill` asks,
// SIGINT, SIGHUP) turned into bytes on a pipe, so that the program ends through its own exit
// (which logs out) rather than by the signals' default action, which ends it at once.
#ifndef NORVANE_HOST_HOST_EXIT_SIGNALS_H
#define NORVANE_HOST_HOST_EXIT_SIGNALS_H

#include <cstdint>

// From now on each of the three signals writes its number, one byte, to a pipe instead of ending
// the process: the pipe's read end (non-blocking, not inherited by child programs), or -1 when it
// could not be set up (the signals then keep their default action). Set up once per process; a
// later call returns the same descriptor.
int32_t HostExitSignalsWatch(void);
// Takes one signal's byte off the read end: the signal's number, or 0 when none waits.
int32_t HostExitSignalTake(int32_t iFd);

#endif
