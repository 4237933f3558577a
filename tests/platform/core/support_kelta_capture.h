// Captures the lines that the runtime's default print hook delivers, for the life of the object.
#ifndef NORVANE_TESTS_SUPPORT_KELTA_CAPTURE_H
#define NORVANE_TESTS_SUPPORT_KELTA_CAPTURE_H

#include <cstdint>
#include <string>
#include <vector>

struct KeltaLine {
    std::string module;
    uint32_t level;
    std::string text;
};

class KeltaCapture {
public:
    KeltaCapture();
    ~KeltaCapture();
    KeltaCapture(const KeltaCapture &) = delete;
    KeltaCapture &operator=(const KeltaCapture &) = delete;
    std::vector<KeltaLine> Lines() const;
};

#endif
