/*
 * While a KeltaCapture lives, the runtime's print-hook lines go into one mutex-guarded list. The
 * constructor clears the list and installs the sink, the destructor removes it, and Lines returns
 * a copy taken under the lock.
 */
#include "platform/core/support_kelta_capture.h"

#include <mutex>

#include "platform/core/qel_errno.h"

namespace {
std::mutex g_mutex;
std::vector<KeltaLine> g_lines;

void Capture(const char *pscModule, uint32_t uiLevel, const char *pscText) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back({pscModule, uiLevel, pscText});
}
}  // namespace

KeltaCapture::KeltaCapture() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
    qelKeltaSinkSet(Capture);
}

KeltaCapture::~KeltaCapture() {
    qelKeltaSinkSet(nullptr);
}

std::vector<KeltaLine> KeltaCapture::Lines() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}
