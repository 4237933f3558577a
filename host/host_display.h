// The display a desktop program needs, judged before its toolkit starts: without one the toolkit
// aborts the process, and the crash handler would write a dump for what is only a missing
// variable.
#ifndef NORVANE_HOST_HOST_DISPLAY_H
#define NORVANE_HOST_HOST_DISPLAY_H

// Whether the window system the program would use has its display named: the platform of a
// "-platform" argument, else of QT_QPA_PLATFORM (a list "a;b" is tried in order), else X11. X11
// needs DISPLAY, Wayland WAYLAND_DISPLAY (not empty); a platform that draws nowhere on a screen
// (offscreen, minimal, a VNC server, ...) needs neither.
bool HostDisplayNamed(int argc, char **argv);

// The one line on standard error that says so, naming the program and both variables.
void HostDisplayMissingSay(const char *pscProgram);

#endif
