// Waiting for something another thread does, without hanging the test when it never happens.
#pragma once

#include <chrono>
#include <thread>

// Polls pred every millisecond for about five seconds; whether it came to hold.
template <typename Pred>
bool WaitFor(Pred pred) {
    for (int i = 0; i < 5000; ++i) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}
