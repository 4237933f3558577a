// The race detector's list of reports that are not ours. Qt 5 is not built for the detector: its
// QMutex waits on a futex the detector cannot see, so the hand-overs Qt makes between threads (a
// queued call posted by a worker thread and run by the GUI thread, the end of a QThread seen by
// QThread::wait) are invisible to it, and the memory and wait conditions Qt passes that way would
// be reported as races. The calls Qt itself makes into the C library are therefore not watched;
// everything the client's own code reads and writes still is.
extern "C" const char *__tsan_default_suppressions() {
    return "called_from_lib:libQt5Core.so\n";
}
