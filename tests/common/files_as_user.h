// File access as an ordinary account for the scope of one object, in the calling thread: a test
// run as root otherwise reads a file whatever its mode says. Only the thread's file-system user
// changes (and with it root's right to pass over file modes); everything else stays root's.
#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

class FilesAsUser {
public:
    // The account "nobody" usually has; any id other than 0 serves.
    static constexpr uid_t kUser = 65534;

    FilesAsUser() {
        if (geteuid() == 0) {
            m_bChanged = true;
            (void)setfsuid(kUser);
        }
    }
    ~FilesAsUser() {
        if (m_bChanged) {
            (void)setfsuid(0);
        }
    }
    FilesAsUser(const FilesAsUser &) = delete;
    FilesAsUser &operator=(const FilesAsUser &) = delete;

private:
    bool m_bChanged = false;
};
