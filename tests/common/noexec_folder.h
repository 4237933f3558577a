// What hardened systems do to a program that wants to run a file it downloaded: a folder on a file
// system that lets no program run from it (a tmpfs mounted "noexec", as /tmp often is), and a
// process to which the system refuses copies in memory that may run (vm.memfd_noexec 2, which a
// new PID namespace keeps for itself alone, so the rest of the machine is not touched). Both need
// root; the tests that use them skip otherwise.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

inline bool NoexecPossible() {
    return geteuid() == 0;
}
constexpr char kNoexecSkip[] =
    "only root can mount a file system (a noexec tmpfs) or refuse runnable memory to a PID "
    "namespace; run as root to see this case";

// A noexec tmpfs mounted on a folder for the object's lifetime (detached when it goes, so an open
// descriptor of a test cannot keep it).
class NoexecMount {
public:
    NoexecMount() = default;
    NoexecMount(const NoexecMount &) = delete;
    NoexecMount &operator=(const NoexecMount &) = delete;
    ~NoexecMount() {
        if (!m_strDir.empty()) {
            (void)umount2(m_strDir.c_str(), MNT_DETACH);
        }
    }
    // Mounts it on the folder (made when missing, mode 0755 like /tmp's parent): whether it is
    // mounted.
    bool Mount(const std::string &strDir) {
        (void)mkdir(strDir.c_str(), 0755);
        if (mount("norvane-noexec", strDir.c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV,
                  "size=16m,mode=0755") != 0) {
            return false;
        }
        m_strDir = strDir;
        return true;
    }

private:
    std::string m_strDir;
};

// Goes on in a child that lies in a PID namespace of its own whose vm.memfd_noexec is 2 (no copy
// in memory may be made to run): returns true there, while the calling process waits for that
// child and ends with its exit status. False, in the calling process, when that cannot be set up.
// For a child process of a test program, before it starts what the case runs. The child sees
// itself in a /proc of its own (a mount namespace of its own holds it), as a program that looks
// up "/proc/<its pid>" expects.
inline bool ContinueWithoutRunnableMemory() {
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return false;
    }
    const pid_t iChild = fork();
    if (iChild < 0) {
        return false;
    }
    if (iChild == 0) {
        if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
            std::_Exit(97);
        }
        const int iFd = open("/proc/sys/vm/memfd_noexec", O_WRONLY | O_CLOEXEC);
        const bool bSet = iFd >= 0 && write(iFd, "2", 1) == 1;
        if (iFd >= 0) {
            close(iFd);
        }
        if (!bSet) {
            std::_Exit(97);
        }
        return true;
    }
    int iStatus = 0;
    while (waitpid(iChild, &iStatus, 0) < 0 && errno == EINTR) {
    }
    std::_Exit(WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus));
}
