// Waiting for something another thread does, without hanging the test when it never happens.
#pragma once

#include <chrono>
#include <thread>

// Polls pred every millisecond until it holds or the time runs out; whether it came to hold.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds msLimit = std::chrono::seconds(5)) {
    const auto tEnd = std::chrono::steady_clock::now() + msLimit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= tEnd) {
            return pred();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
