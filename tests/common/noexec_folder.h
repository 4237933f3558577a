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
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
        return false;
    }
    // The new /proc must not reach the machine's namespace. In a chroot "/" is no mount point of
    // its own and cannot be made private; /proc, where the one mount goes, then is.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 &&
        mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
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

// Starts the calling program again, with its own arguments and pscMarkVar set, in the namespace
// ContinueWithoutRunnableMemory went on in. A program started before that names itself through
// /proc/self/exe as the namespace it was started in saw it: in a chroot, a path outside the root,
// and a program that finds its folder that way would not find it. Started again it sees its own.
// argv[0] must be the program's path. Ends with 95 when it cannot.
[[noreturn]] inline void StartAgainInThisNamespace(const char *pscMarkVar) {
    std::ifstream stCmdline("/proc/self/cmdline", std::ios::binary);
    const std::string strArgs((std::istreambuf_iterator<char>(stCmdline)),
                              std::istreambuf_iterator<char>());
    std::vector<std::string> vArgs;
    for (size_t uvAt = 0; uvAt < strArgs.size();) {
        const size_t uvEnd = strArgs.find('\0', uvAt);
        vArgs.push_back(strArgs.substr(uvAt, uvEnd - uvAt));
        uvAt = uvEnd == std::string::npos ? strArgs.size() : uvEnd + 1;
    }
    std::vector<char *> vArgv;
    for (std::string &strArg : vArgs) {
        vArgv.push_back(&strArg[0]);
    }
    vArgv.push_back(nullptr);
    if (vArgs.empty() || setenv(pscMarkVar, "1", 1) != 0) {
        std::_Exit(95);
    }
    execv(vArgv[0], vArgv.data());
    std::_Exit(95);
}
