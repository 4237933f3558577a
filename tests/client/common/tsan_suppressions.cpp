// The race detector's list of reports that are not ours. Qt 5 is not built for the detector: its
// QMutex waits on a futex the detector cannot see, so the hand-overs Qt makes between threads (a
// queued call posted by a worker thread and run by the GUI thread, the end of a QThread seen by
// QThread::wait) are invisible to it, and the memory and wait conditions Qt passes that way would
// be reported as races. The calls Qt itself makes into the C library are therefore not watched;
// everything the client's own code reads and writes still is. Qt Widgets hands over in the same
// way: a file dialog's model gathers the file information in a thread of its own; so does Qt
// Network: a network access manager reads in a thread of its own and passes the bytes to the
// reply's thread, and the certificates of its TLS connections, OpenSSL's objects, with them.
// Qt's event loop runs on GLib, whose wake-up of a thread that an event was posted to is one more
// such hand-over. The client itself calls neither GLib nor OpenSSL.
//
// The one exception in the client's own code: the copy of a queued call's argument of the
// client's own type (a plug-in request), which the emitting thread makes through Qt's meta-type
// helper and the GUI thread reads after that same invisible hand-over.
extern "C" const char *__tsan_default_suppressions() {
    return "called_from_lib:libQt5Core.so\n"
           "called_from_lib:libQt5Widgets.so\n"
           "called_from_lib:libQt5Network.so\n"
           "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libcrypto.so\n"
           "called_from_lib:libssl.so\n"
           "race:QtMetaTypePrivate::QMetaTypeFunctionHelper\n";
}
