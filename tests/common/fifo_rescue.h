// A pipe (FIFO) where code under test expects a file. Code that opens it to read without care
// waits in open() for a writer that never comes, and the test with it. For the scope of one
// object a helper thread keeps opening the pipe to write (without waiting: that succeeds only
// while some reader has it open) and closes it again at once, so such a reader gets the end of
// the file and the test goes on to fail on what it got, instead of hanging. Code that never waits
// is not touched by it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

class FifoRescue {
public:
    explicit FifoRescue(std::string strPath) : m_strPath(std::move(strPath)) {
        m_stThread = std::thread([this] {
            while (!m_bDone.load()) {
                const int iFd = open(m_strPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (iFd >= 0) {
                    (void)close(iFd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~FifoRescue() {
        m_bDone.store(true);
        m_stThread.join();
    }
    FifoRescue(const FifoRescue &) = delete;
    FifoRescue &operator=(const FifoRescue &) = delete;

    // Makes the pipe at the path (user-only): whether it was made.
    static bool Make(const std::string &strPath) { return mkfifo(strPath.c_str(), 0600) == 0; }

private:
    std::string m_strPath;
    std::atomic<bool> m_bDone{false};
    std::thread m_stThread;
};

// The writer's side of the same trap: code that opens the pipe to write without care waits in
// open() for a reader. For the scope of one object the pipe is held open to read, so such a
// writer goes on at once, and the bytes that reach the pipe are counted: code that refuses the
// pipe writes none.
class FifoDrain {
public:
    explicit FifoDrain(const std::string &strPath)
        : m_iFd(open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        // Kept empty while the test runs, so that a writer never waits for room either.
        m_stThread = std::thread([this] {
            while (!m_bDone.load()) {
                Drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~FifoDrain() {
        m_bDone.store(true);
        m_stThread.join();
        if (m_iFd >= 0) {
            (void)close(m_iFd);
        }
    }
    FifoDrain(const FifoDrain &) = delete;
    FifoDrain &operator=(const FifoDrain &) = delete;

    bool Open() const { return m_iFd >= 0; }
    // Everything that came so far, what still waits in the pipe included.
    size_t Bytes() {
        Drain();
        return m_uvBytes.load();
    }

private:
    void Drain() {
        char acBuf[4096];
        ssize_t iGot;
        while (m_iFd >= 0 && (iGot = read(m_iFd, acBuf, sizeof(acBuf))) > 0) {
            m_uvBytes += static_cast<size_t>(iGot);
        }
    }

    int m_iFd;
    std::atomic<bool> m_bDone{false};
    std::atomic<size_t> m_uvBytes{0};
    std::thread m_stThread;
};

// Both at once, for a pipe that code under test may open either way: a reader that waits gets
// the end of the file, a writer that waits goes on, and what it wrote is counted.
class FifoEnds {
public:
    explicit FifoEnds(const std::string &strPath) : m_stRescue(strPath), m_stDrain(strPath) {}
    bool Open() const { return m_stDrain.Open(); }
    size_t BytesWritten() { return m_stDrain.Bytes(); }

private:
    FifoRescue m_stRescue;
    FifoDrain m_stDrain;
};
