// Waiting for a state that the GUI thread reaches through queued calls from another thread.
#pragma once

#include <QCoreApplication>

#include <chrono>

#include "common/wait_for.h"

// Waits for a state of the GUI thread, running its queued calls meanwhile.
template <typename Pred>
bool WaitQt(Pred pred, std::chrono::milliseconds msLimit = std::chrono::seconds(5)) {
    return WaitFor(
        [&pred] {
            QCoreApplication::processEvents();
            return pred();
        },
        msLimit);
}
