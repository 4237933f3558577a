// NorvaneUpdate's start-up: the test that it was started for an update, the platform runtime and
// its log, the argument list, and the update window.
//
// The background service starts the program with the whole update list as the first token of its
// command line (argv[0], not argv[1]): "<installer path>;<download address>;...;<plug-in flag>".
#ifndef NORVANE_UPDATER_UPDATER_MAIN_H
#define NORVANE_UPDATER_UPDATER_MAIN_H

#include <QString>

// The program: 0 when it refuses to start, else the event loop's result.
int updaterMain(int argc, char **argv);
// Starts the platform runtime and names the log series "NorvaneUpdate": 0, or 1 on a failure
// (logged when the log can be written).
int updateInit();
// One log line, the text written literally in UTF-8; what the log writer answers (0).
int writeUpdateLog(int iModule, int iLevel, const QString &strText);

#endif
