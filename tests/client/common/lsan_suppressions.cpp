// The leak checker's list of leaks that are not ours: fontconfig keeps what it parsed from its
// configuration for the life of the process, and Qt never asks it to let go; Qt 5's offscreen
// platform never frees the screen it made (a process that destroys its application, as the
// program's own start-up does, leaves it behind; its stacks reach the plug-in only when the
// checker records whole stacks, fast_unwind_on_malloc=0). OpenSSL keeps state per thread (its
// random generators, its error queue) for the threads of Qt's network access, and now and then
// the checker finds it left behind at the end; the client itself never calls OpenSSL.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libqoffscreen.so\n"
           "leak:libcrypto.so\n";
}
