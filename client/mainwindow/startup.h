// The client program's start-up: the service link, the single instance, the language, the starts
// that must not go on, the browser plug-in's arguments, the settings record, and the main window
// started shown, hidden for an automatic login, or hidden with the plug-in's login under way.
//
// Every refusal ends the start with status 0 before the event loop runs; its text comes from the
// language the system's language chose, so the language is loaded before the first refusal.
#ifndef NORVANE_CLIENT_MAINWINDOW_STARTUP_H
#define NORVANE_CLIENT_MAINWINDOW_STARTUP_H

#include <QByteArray>
#include <QLocale>
#include <QStringList>

#include "client/core/plugin_args.h"

class MainUI;

// The whole start-up and the event loop: the program's exit status.
int NorvaneMain(int argc, char **argv);

// The LCID of a language of the system's locale (1033 for any language without a file of ours
// to map to).
int SystemLanguageLcid(QLocale::Language eLanguage);
// Loads the language file of the system's language from the application folder.
void setSystemLanguage();

// Whether the first argument after the program path is exactly "-p".
bool IsPluginModeArgument(int argc, char **argv);

// What the command line asks for: a run, the usage ("-h", "--help" outside plug-in mode), or a
// plug-in mode start without the plug-in's five arguments. Asked before anything starts, and again
// of what Qt leaves once it has taken its own options out, which is what plug-in mode reads.
enum class StartRequest { Run, Usage, MissingPluginArguments };
StartRequest StartRequestOf(int argc, char **argv);
// The usage text, plug-in mode's arguments included; it ends with a line feed.
const char *StartUsage();
// The arguments the program does not know, in order, once Qt has taken its own out of argv: in
// plug-in mode those after its five, otherwise every one.
QStringList UnknownArguments(int argc, char **argv);
// The plug-in arguments after "-p" (positions 2 to 6; a missing one counts as empty) into args:
// false when the start must end silently (a browser path longer than 1023 bytes).
bool ReadPluginArguments(int argc, char **argv, PluginArgs *pstArgs);
// The proxy argument: "NoProxy" kept as it is, anything else split at its last ":" into the
// address (at most 127 bytes) and the port.
void ReadProxyArgument(const QByteArray &baProxy, PluginArgs *pstArgs);

// The application font, the system type (1 here), the image path and the application folder.
void ApplyPlatformSettings();

// The language of the user interface once the settings record is read: in plug-in mode the
// browser's (1 English, 2 Chinese) set in memory only; otherwise the record's when installed,
// else the system's written into the record and saved. False when that save failed.
bool ApplyStartupLanguage(int iPluginMode, int iBrowserLanguage);

// Shows the window, or keeps it hidden and starts the login (plug-in mode, automatic login):
// false when the last connection names no stored session (its box was shown).
bool StartMainWindow(MainUI *pstWindow);

#endif
