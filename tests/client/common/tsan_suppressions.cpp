// The race detector's list of reports that are not ours. Qt 5 is not built for the detector: its
// QMutex waits on a futex the detector cannot see, so the hand-overs Qt makes between threads (a
// queued call posted by a worker thread and run by the GUI thread, the end of a QThread seen by
// QThread::wait) are invisible to it, and the memory and wait conditions Qt passes that way would
// be reported as races. The calls Qt itself makes into the C library are therefore not watched;
// everything the client's own code reads and writes still is. Qt Widgets hands over in the same
// way: a file dialog's model gathers the file information in a thread of its own, and so does
// Qt Network: a network access manager starts its own threads (the bearer watch, the HTTP
// transfers), which wake the GUI thread's GLib event loop through an event descriptor.
//
// The one exception in the client's own code: the copy of a queued call's argument of the
// client's own type (a plug-in request), which the emitting thread makes through Qt's meta-type
// helper and the GUI thread reads after that same invisible hand-over.
extern "C" const char *__tsan_default_suppressions() {
    return "called_from_lib:libQt5Core.so\n"
           "called_from_lib:libQt5Widgets.so\n"
           "called_from_lib:libQt5Network.so\n"
           "called_from_lib:libglib-2.0.so\n"
           "race:QtMetaTypePrivate::QMetaTypeFunctionHelper\n";
}
