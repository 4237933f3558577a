// Exercises what exists of the platform runtime and prints what it did.
#include <cstdio>

#include "platform/core/qel_errno.h"

int main() {
    QEL_ErrnoSet(QEL_MakeCode(QEL_MID_QUEUE, 0x1064));
    std::printf("last error after an empty-queue report: 0x%08X\n", QEL_ErrnoGet());
    return 0;
}
