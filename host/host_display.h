// The display a desktop program needs, judged before its toolkit starts: without one, or with one
// that cannot be reached (a gone X server, a stale remote session), the toolkit aborts the process
// and the crash handler would write a dump for what is only a missing or dead display.
#ifndef NORVANE_HOST_HOST_DISPLAY_H
#define NORVANE_HOST_HOST_DISPLAY_H

#include <string>

// What stands in the way of the window system the program would use: the platform of a
// "-platform" argument, else of QT_QPA_PLATFORM (a list "a;b" is tried in order and the first
// that has its display wins), else X11. X11 needs DISPLAY (or a "-display" argument) naming a
// server that takes the connection, Wayland WAYLAND_DISPLAY naming a socket that takes one; a
// platform that draws nowhere on a screen (offscreen, minimal, a VNC server, ...) needs neither.
// Empty when the display is there; else why not, in words for the user (naming the display or the
// variable that is missing, never one that is set as unset).
std::string HostDisplayProblem(int argc, char **argv);

// Whether the program may start its toolkit; if not, one line on standard error names the program
// and the problem.
bool HostDisplayReady(int argc, char **argv, const char *pscProgram);

#endif
