/*
 * Checks the per-thread last-error value, how the reported module is derived from an error code,
 * and what the log, print and data-report hooks write, with a capture object collecting the
 * printed lines. Each report through QEL_REPORT also leaves its code as the thread's last error.
 */
#include "platform/core/qel_errno.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/core/support_kelta_capture.h"

// A new thread starts at 0, and its own set does not change the value in the main thread.
TEST(QelErrno, LastErrorIsKeptPerThread) {
    QEL_ErrnoSet(0x20051064);
    uint32_t uiOther = 1;
    std::thread t([&] {
        uiOther = QEL_ErrnoGet();
        QEL_ErrnoSet(109);
    });
    t.join();
    EXPECT_EQ(uiOther, 0u);
    EXPECT_EQ(QEL_ErrnoGet(), 0x20051064u);
}

TEST(QelErrno, ReportModuleComesFromCodeAboveTheGeneralRange) {
    // A code above the general range supplies its own module from its high 16 bits, so 0x21182720
    // gives 0x2118. Small codes such as 22 and 0xFFFF fall back to the module passed in.
    EXPECT_EQ(qelReportModule(0x21182720, QEL_MID_HANDLE), 0x2118);
    EXPECT_EQ(qelReportModule(22, QEL_MID_HANDLE), QEL_MID_HANDLE);
    EXPECT_EQ(qelReportModule(0xFFFF, QEL_MID_TASK), QEL_MID_TASK);
}

TEST(QelErrno, LogRecordLeavesOnlyTheLastError) {
    KeltaCapture cap;
    // The log-record hook prints nothing. It only stores the code.
    QEL_REPORT(QEL_LogRecord, "qel_queue.c", QEL_MID_QUEUE, 0x20051066u, "queue %u full.", 3u);
    EXPECT_EQ(QEL_ErrnoGet(), 0x20051066u);
    EXPECT_TRUE(cap.Lines().empty());
}

TEST(QelErrno, PrintHookWritesKeltaLineRaisedByOneLevel) {
    KeltaCapture cap;
    // The print hook writes one line one level above the default. The text is prefixed with the
    // calling function's name, here the test body.
    QEL_REPORT(g_pfnQelPrintHook, "qel_handle.c", QEL_MID_HANDLE, 12u,
               "HANDLE_MALLOC(%lu) for HashHead fail.", 40ul);
    ASSERT_EQ(cap.Lines().size(), 1u);
    EXPECT_EQ(cap.Lines()[0].module, "KELTA");
    EXPECT_EQ(cap.Lines()[0].level, 3u);
    EXPECT_EQ(cap.Lines()[0].text, "[KELTA-TestBody]:HANDLE_MALLOC(40) for HashHead fail.");
    EXPECT_EQ(QEL_ErrnoGet(), 12u);
}

TEST(QelErrno, PrintDefaultLevelsAndOverlongText) {
    struct Case {
        uint32_t level;
        size_t textLen;
        bool logged;
        bool empty;
    };
    // Levels 0 to 3 are printed one level higher, and level 4 is dropped. Text of 1023 characters
    // is printed whole, while 1024 characters or more produce an empty line.
    const Case cases[] = {
        {0, 10, true, false},  {1, 10, true, false}, {2, 1023, true, false}, {2, 1024, true, true},
        {2, 5000, true, true}, {3, 10, true, false}, {4, 10, false, false},
    };
    for (const Case &c : cases) {
        KeltaCapture cap;
        std::string text(c.textLen, 'x');
        OSAL_PrintDefault(c.level, 0, QEL_MID_HANDLE, "f.c", 1, "%s", text.c_str());
        ASSERT_EQ(cap.Lines().size(), c.logged ? 1u : 0u) << c.level << " " << c.textLen;
        if (c.logged) {
            EXPECT_EQ(cap.Lines()[0].level, c.level + 1);
            EXPECT_EQ(cap.Lines()[0].text, c.empty ? std::string() : text);
        }
    }
    KeltaCapture cap;
    // A null format prints nothing.
    OSAL_PrintDefault(2, 0, 0, "f.c", 1, nullptr);
    EXPECT_TRUE(cap.Lines().empty());
}

TEST(QelErrno, SettersRefuseNullWhereTheHookIsCalledUntested) {
    // Registering null is refused with QEL_EINVAL, and the default hook stays in place.
    // Registering a null secure-error hook returns 0 instead.
    EXPECT_EQ(OSAL_DataReportHookReg(nullptr), QEL_EINVAL);
    EXPECT_EQ(g_pfnQelDataReportHook, &OSAL_DataReportDefault);
    EXPECT_EQ(OSAL_PrintHookReg(nullptr), QEL_EINVAL);
    EXPECT_EQ(g_pfnQelPrintHook, &OSAL_PrintDefault);
    EXPECT_EQ(QEL_SecureErrHookReg(nullptr), 0u);
    EXPECT_EQ(QEL_ShowPrint(nullptr, "%d", 1), 0);
}
