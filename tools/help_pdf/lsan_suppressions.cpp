// The leak checker's list of leaks that are not ours, for a leak-checked build, which runs this
// program while it builds: fontconfig keeps what it parsed from its configuration for the life of
// the process, and Qt never asks it to let go.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
