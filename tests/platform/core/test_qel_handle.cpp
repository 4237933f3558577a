/*
 * Exercises the handle registry through its public calls under GoogleTest: the reserved handles 0
 * to 100 present after start-up, registration and lookup by name, finalisation, renaming of
 * reserved slots, growth of the handle array, reuse of freed slots, per-module data words with a
 * free hook, and concurrent use. All tests share one process-wide registry, so names are made
 * unique by a shared serial and tests finalise the handles they register. Start-up runs once
 * before the suite. The first-user-handle check runs in a death-test child so it sees no
 * registrations from other tests. Refusals are checked by return code and, where logged, by the
 * captured line and level.
 */
#include "platform/core/qel_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/qel_errno.h"
#include "platform/core/support_kelta_capture.h"

namespace {

// Fixture for the registry tests: the registry is started once for the whole suite, and every test
// relies on the reserved handles that start-up creates.
class Handle : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(qelHandleInit(), 0u); }

    // Registers strName and returns its handle. A refusal fails the test with the name as message
    // but does not stop it, and the result is QEL_HANDLE_NONE unless the call wrote a handle
    // anyway.
    static uint32_t Register(const std::string &strName) {
        uint32_t uiHandle = QEL_HANDLE_NONE;
        EXPECT_EQ(QEL_HandleInitialize(strName.c_str(), &uiHandle), 0u) << strName;
        return uiHandle;
    }
};

// Appends a process-wide serial to pscBase, so "grow." yields names such as "grow.0", "grow.1";
// repeated or concurrent tests never register the same name twice, and the atomic keeps the serial
// distinct across threads.
std::string Unique(const char *pscBase) {
    static std::atomic<int> s_iSerial{0};
    return std::string(pscBase) + std::to_string(s_iSerial++);
}

// The cases sample the reserved table at both ends and in the middle: 0 is "qel.sys", the sampled
// pid slots are named "qel.pid.reserveN$" with N equal to the handle, and 100 is
// "qel.handle.invalid". Each is checked by name lookup, reverse lookup and validation.
TEST_F(Handle, ReservedHandlesAfterStartUp) {
    struct Case {
        const char *pscName;
        uint32_t uiHandle;
    };
    const Case astCases[] = {
        {"qel.sys", 0},
        {"qel.pid.reserve1$", 1},
        {"qel.pid.reserve50$", 50},
        {"qel.pid.reserve99$", 99},
        {"qel.handle.invalid", 100},
    };
    for (const Case &c : astCases) {
        uint32_t uiHandle = QEL_HANDLE_NONE;
        EXPECT_EQ(QEL_HandleGetByName(c.pscName, &uiHandle), 0u);
        EXPECT_EQ(uiHandle, c.uiHandle);
        char acName[QEL_HANDLE_NAME_LEN];
        EXPECT_EQ(QEL_HandleNameGet(c.uiHandle, acName), 0u);
        EXPECT_STREQ(acName, c.pscName);
        EXPECT_EQ(QEL_HandleIdValidate(c.uiHandle), 1u);
    }
    // The 7 is a sentinel, so the check proves BeginGet wrote 0, the first handle.
    uint32_t uiHandle = 7;
    EXPECT_EQ(QEL_HandleBeginGet(&uiHandle), 0u);
    EXPECT_EQ(uiHandle, 0u);
    // A second start-up changes nothing.
    EXPECT_EQ(qelHandleInit(), 0u);
    EXPECT_EQ(QEL_HandleGetByName("qel.handle.invalid", &uiHandle), 0u);
    EXPECT_EQ(uiHandle, 100u);
}

// The first registration of a program module in a fresh process.
int FirstUserHandleCheck() {
    uint32_t uiMax = 0;
    uint32_t uiHandle = 0;
    // Exit code 2 separates a failed setup step from a wrong handle (1). In a fresh process the
    // maximum is the last reserved handle, 100, so the first registration must get 101.
    if (qelHandleInit() != 0 || QEL_HandleMaxGet(&uiMax) != 0 || uiMax != 100 ||
        QEL_HandleInitialize("first.user", &uiHandle) != 0) {
        return 2;
    }
    return uiHandle == 101 ? 0 : 1;
}

// The threadsafe style re-runs the test binary for the child, so its registry holds only the
// start-up entries; the empty pattern accepts any stderr output.
TEST(HandleDeathTest, FirstUserHandleIs101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(FirstUserHandleCheck()), ::testing::ExitedWithCode(0), "");
}

TEST_F(Handle, RegistrationAndLookupRefusals) {
    const std::string strName = Unique("dup.name.");
    uint32_t uiHandle = Register(strName);
    EXPECT_GT(uiHandle, 100u);
    // The capture starts only after the successful registration, and the test expects exactly one
    // captured line: the one from the refusal.
    KeltaCapture cap;
    uint32_t uiSecond = 0;
    // The duplicate is refused with 0x210213E8, the same value is left for QEL_ErrnoGet, and the
    // single log line has level 3.
    EXPECT_EQ(QEL_HandleInitialize(strName.c_str(), &uiSecond), 0x210213E8u);
    EXPECT_EQ(QEL_ErrnoGet(), 0x210213E8u);
    ASSERT_EQ(cap.Lines().size(), 1u);
    EXPECT_EQ(cap.Lines()[0].text,
              "[KELTA-QEL_HandleInitialize]:Handle name(" + strName + ") has been registered.");
    EXPECT_EQ(cap.Lines()[0].level, 3u);

    // Null name or null output, unknown or null name lookup, a null buffer, an out-of-range
    // handle, a search limit of 0x10000 and a null output for MaxGet are each refused with 22.
    EXPECT_EQ(QEL_HandleInitialize(nullptr, &uiSecond), 22u);
    EXPECT_EQ(QEL_HandleInitialize("x", nullptr), 22u);
    EXPECT_EQ(QEL_HandleGetByName("no.such.name", &uiSecond), 22u);
    EXPECT_EQ(QEL_HandleGetByName(nullptr, &uiSecond), 22u);
    char acName[QEL_HANDLE_NAME_LEN];
    EXPECT_EQ(QEL_HandleNameGet(uiHandle, nullptr), 22u);
    EXPECT_EQ(QEL_HandleNameGet(60000, acName), 22u);
    EXPECT_EQ(QEL_MaxValidHandleSet(0x10000), 22u);
    EXPECT_EQ(QEL_HandleMaxGet(nullptr), 22u);

    // Names keep their first 31 characters.
    const std::string strLong = Unique("a.name.that.is.longer.than.thirty-one.chars.");
    uint32_t uiLong = Register(strLong);
    EXPECT_EQ(QEL_HandleNameGet(uiLong, acName), 0u);
    EXPECT_EQ(std::string(acName), strLong.substr(0, 31));
    // Lookup matches the cut name: the 31-character prefix alone finds the long name's handle.
    EXPECT_EQ(QEL_HandleGetByName(strLong.substr(0, 31).c_str(), &uiSecond), 0u);
    EXPECT_EQ(uiSecond, uiLong);
    // Both handles are finalised so later tests do not see them in the table.
    EXPECT_EQ(QEL_HandleFinalize(uiLong), 0u);
    EXPECT_EQ(QEL_HandleFinalize(uiHandle), 0u);
}

TEST_F(Handle, FinalizeLowersTheHighestHandle) {
    uint32_t uiBefore = 0;
    ASSERT_EQ(QEL_HandleMaxGet(&uiBefore), 0u);
    uint32_t uiLow = Register(Unique("fin.low."));
    uint32_t uiHigh = Register(Unique("fin.high."));
    uint32_t uiMax = 0;
    // Quiet MaxGet, plain MaxGet and qelHandleMaxGet all report the newest handle; qelHandleMaxGet
    // returns the value directly and takes a null output.
    EXPECT_EQ(QEL_HandleMaxGetQuiet(&uiMax), 0u);
    EXPECT_EQ(uiMax, uiHigh);
    EXPECT_EQ(qelHandleMaxGet(nullptr), uiHigh);

    // Finalising the top handle invalidates it and lowers the maximum to uiLow, the highest handle
    // still live; a second finalise of the same handle is refused with 22.
    EXPECT_EQ(QEL_HandleFinalize(uiHigh), 0u);
    EXPECT_EQ(QEL_HandleIdValidate(uiHigh), 0u);
    EXPECT_EQ(QEL_HandleMaxGet(&uiMax), 0u);
    EXPECT_EQ(uiMax, uiLow);
    EXPECT_EQ(QEL_HandleFinalize(uiHigh), 22u);  // twice

    struct Case {
        uint32_t uiHandle;
        const char *pscText;
    };
    // Handles 0 and 60000 are refused with a message starting "MaxHandle(", and 50 and 99 with one
    // naming the reserved pid limit 100. Only the prefix is compared: rfind(text, 0) == 0 is a
    // starts-with test.
    const Case astCases[] = {
        {0, "[KELTA-QEL_HandleFinalize]:MaxHandle("},
        {50, "[KELTA-QEL_HandleFinalize]:HandleMaxPid(100), invalid handle(50)."},
        {99, "[KELTA-QEL_HandleFinalize]:HandleMaxPid(100), invalid handle(99)."},
        {60000, "[KELTA-QEL_HandleFinalize]:MaxHandle("},
    };
    for (const Case &c : astCases) {
        KeltaCapture cap;
        EXPECT_EQ(QEL_HandleFinalize(c.uiHandle), 22u);
        ASSERT_EQ(cap.Lines().size(), 1u);
        EXPECT_EQ(cap.Lines()[0].text.rfind(c.pscText, 0), 0u) << cap.Lines()[0].text;
    }
    // The refused finalise left reserved handle 50 valid.
    EXPECT_EQ(QEL_HandleIdValidate(50), 1u);
    EXPECT_EQ(QEL_HandleFinalize(uiLow), 0u);
    EXPECT_EQ(QEL_HandleMaxGet(&uiMax), 0u);
    EXPECT_LT(uiMax, uiLow);
}

// Reserved pid slot 37 takes a new name, is found by it, and its old name then fails lookup. A
// name already held is refused with 0x210213E8; handle 0, handle 100 and a null name with 22. The
// last step restores the reserved name so later tests see the start-up layout.
TEST_F(Handle, ReservedHandleRename) {
    const std::string strNew = Unique("renamed.");
    uint32_t uiHandle = 0;
    ASSERT_EQ(QEL_HandleNameSet(37, strNew.c_str()), 0u);
    EXPECT_EQ(QEL_HandleGetByName(strNew.c_str(), &uiHandle), 0u);
    EXPECT_EQ(uiHandle, 37u);
    EXPECT_EQ(QEL_HandleGetByName("qel.pid.reserve37$", &uiHandle), 22u);
    EXPECT_EQ(QEL_HandleNameSet(38, strNew.c_str()), 0x210213E8u);
    EXPECT_EQ(QEL_HandleNameSet(0, "x"), 22u);
    EXPECT_EQ(QEL_HandleNameSet(100, "x"), 22u);
    EXPECT_EQ(QEL_HandleNameSet(5, nullptr), 22u);
    ASSERT_EQ(QEL_HandleNameSet(37, "qel.pid.reserve37$"), 0u);
    EXPECT_EQ(QEL_HandleGetByName("qel.pid.reserve37$", &uiHandle), 0u);
    EXPECT_EQ(uiHandle, 37u);
}

TEST_F(Handle, GrowthAtThe1024thRegistrationKeepsEarlierHandles) {
    uint32_t uiMax = 0;
    ASSERT_EQ(QEL_HandleMaxGet(&uiMax), 0u);
    // The array starts at 1024 slots and grows once, so after a growth earlier in the process the
    // boundary can no longer be observed and the test skips.
    if (qelHandleArraySizeGet() != 1024u) {
        GTEST_SKIP() << "the handle array grew earlier in this process";
    }
    ASSERT_LT(uiMax, 1000u);
    std::vector<std::pair<uint32_t, std::string>> aHandles;
    // Handle 1023 is the 1,024th slot: taking it grows the array by one step.
    while (aHandles.empty() || aHandles.back().first < 1023) {
        // Checked before each registration: the array stays at 1024 up to the registration that
        // takes handle 1023, which must end the loop with the array at 2048.
        ASSERT_EQ(qelHandleArraySizeGet(), 1024u);
        std::string strName = Unique("grow.");
        aHandles.emplace_back(Register(strName), strName);
    }
    EXPECT_EQ(aHandles.back().first, 1023u);
    EXPECT_EQ(qelHandleArraySizeGet(), 2048u);
    std::string strName = Unique("grow.");
    // The next registration lands at 1024, the first slot of the new step.
    aHandles.emplace_back(Register(strName), strName);
    EXPECT_EQ(aHandles.back().first, 1024u);
    // Every name and handle registered before and after the growth still resolves both ways, so
    // growing kept the earlier records.
    for (const auto &stEntry : aHandles) {
        char acName[QEL_HANDLE_NAME_LEN];
        ASSERT_EQ(QEL_HandleNameGet(stEntry.first, acName), 0u);
        EXPECT_EQ(stEntry.second, acName);
        uint32_t uiHandle = 0;
        ASSERT_EQ(QEL_HandleGetByName(stEntry.second.c_str(), &uiHandle), 0u);
        EXPECT_EQ(uiHandle, stEntry.first);
    }
    // Released from the highest down, each finalise lowering the maximum.
    for (auto it = aHandles.rbegin(); it != aHandles.rend(); ++it) {
        EXPECT_EQ(QEL_HandleFinalize(it->first), 0u);
    }
}

TEST_F(Handle, SearchWrapsToAFinalisedSlotAndReusesItsRecord) {
    uint32_t uiFirst = Register(Unique("wrap.a."));
    uint32_t uiSecond = Register(Unique("wrap.b."));
    ASSERT_EQ(QEL_HandleFinalize(uiFirst), 0u);
    // A search limit just behind the second handle sends the search back to the start, where the
    // finalised slot is the first free one above the reserved handles (or a lower free one).
    ASSERT_EQ(QEL_MaxValidHandleSet(uiSecond + 1), 0u);
    const std::string strName = Unique("wrap.c.");
    uint32_t uiReused = Register(strName);
    // Set back to QEL_HANDLE_NONE before the checks below, so a failed expectation cannot leave
    // the lowered limit for later tests.
    ASSERT_EQ(QEL_MaxValidHandleSet(QEL_HANDLE_NONE), 0u);
    // The search landed on the finalised slot or a lower free one, never on a reserved handle, and
    // the slot now carries the new name.
    EXPECT_LE(uiReused, uiFirst);
    EXPECT_GT(uiReused, 100u);
    char acName[QEL_HANDLE_NAME_LEN];
    EXPECT_EQ(QEL_HandleNameGet(uiReused, acName), 0u);
    EXPECT_EQ(strName, acName);
    EXPECT_EQ(QEL_HandleFinalize(uiReused), 0u);
    EXPECT_EQ(QEL_HandleFinalize(uiSecond), 0u);
}

// Written by the free hook: the freed handle when its name could still be read, 0xDEAD when that
// lookup was refused with 22.
std::atomic<uint32_t> g_uiFreedHandle{0};
// Free hook for one module slot. It reads the handle's name during finalisation, so the test
// expecting the handle itself shows the record is still readable when the hook runs.
void DataFreeHook(uint32_t uiHandle) {
    // May call back into the module: the lock is not held.
    char acName[QEL_HANDLE_NAME_LEN];
    if (QEL_HandleNameGet(uiHandle, acName) == 22) {
        g_uiFreedHandle = 0xDEAD;
    } else {
        g_uiFreedHandle = uiHandle;
    }
}

TEST_F(Handle, ModulesKeepOneDataWordPerHandle) {
    // Fill the module table (a repeated run finds it full already); indices count up from 1.
    uint32_t uiRet = 0;
    uint32_t uiIndex = 0;
    uint32_t uiPrevious = 0;
    // At most ten attempts. The loop stops at the first refusal, which must return 12 and write
    // QEL_ERROR to the index; uiPrevious stays 0 when the table was already full.
    for (int i = 0; i < 10 && uiRet == 0; ++i) {
        uiRet = QEL_HandleModReg(Unique("module.").c_str(), &uiIndex);
        if (uiRet == 0) {
            EXPECT_TRUE(uiPrevious == 0 || uiIndex == uiPrevious + 1);
            uiPrevious = uiIndex;
        }
    }
    EXPECT_EQ(uiRet, 12u);
    EXPECT_EQ(uiIndex, QEL_ERROR);
    EXPECT_TRUE(uiPrevious == 0 || uiPrevious == HANDLE_MAX_MODREG);
    // The last module index is used because it is registered whether or not this run filled the
    // table.
    const uint32_t uiLast = HANDLE_MAX_MODREG;
    char acName[QEL_HANDLE_NAME_LEN];
    ASSERT_EQ(QEL_HandleModNameGet(uiLast, acName), 0u);
    // Registering a module name already present returns QEL_ERROR itself and leaves 22 for
    // QEL_ErrnoGet, unlike the full-table refusal, which returns 12.
    EXPECT_EQ(QEL_HandleModReg(acName, &uiIndex), QEL_ERROR);
    EXPECT_EQ(QEL_ErrnoGet(), 22u);
    EXPECT_EQ(QEL_HandleModNameGet(HANDLE_MAX_MODREG + 1, acName), 22u);

    // A fresh handle's word for a module starts at 0. DataGet hands back the address of the stored
    // word, so a write through it is seen by the next DataGet.
    uint32_t uiHandle = Register(Unique("data."));
    uintptr_t *puvWord = nullptr;
    ASSERT_EQ(QEL_HandleDataGet(uiHandle, uiLast, &puvWord), 0u);
    EXPECT_EQ(*puvWord, 0u);
    *puvWord = reinterpret_cast<uintptr_t>(&puvWord);
    uintptr_t *puvAgain = nullptr;
    ASSERT_EQ(QEL_HandleDataGet(uiHandle, uiLast, &puvAgain), 0u);
    EXPECT_EQ(*puvAgain, reinterpret_cast<uintptr_t>(&puvWord));
    // Module index 0, indices past HANDLE_MAX_MODREG and an unknown handle are each refused, so
    // valid module indices run from 1 to HANDLE_MAX_MODREG.
    EXPECT_EQ(QEL_HandleDataGet(uiHandle, 0, &puvAgain), 22u);
    EXPECT_EQ(QEL_HandleDataGet(uiHandle, HANDLE_MAX_MODREG + 1, &puvAgain), 22u);
    EXPECT_EQ(QEL_HandleDataGet(60000, 1, &puvAgain), 22u);

    // Finalising the handle calls the last module's hook with that handle, after which the
    // handle's data is refused. The hook is cleared at the end so finalisations in other tests no
    // longer reach it.
    ASSERT_EQ(qelHandleDataFreeHookSet(uiLast, DataFreeHook), 0u);
    EXPECT_EQ(qelHandleDataFreeHookSet(0, DataFreeHook), 22u);
    EXPECT_EQ(QEL_HandleFinalize(uiHandle), 0u);
    EXPECT_EQ(g_uiFreedHandle.load(), uiHandle);
    EXPECT_EQ(QEL_HandleDataGet(uiHandle, uiLast, &puvAgain), 22u);
    ASSERT_EQ(qelHandleDataFreeHookSet(uiLast, nullptr), 0u);
}

// Four threads each register 150 distinct names, finalising their oldest handle on every third
// iteration and the rest at the end, while a reader scans validation and data lookup up to the
// current maximum. Any refused registration or finalise counts as bad; the reader's results are
// ignored.
TEST_F(Handle, ConcurrentRegistrationsAndReaders) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 150;
    std::atomic<bool> bStop{false};
    std::atomic<int> iBad{0};
    std::thread reader([&] {
        while (!bStop.load()) {
            uint32_t uiMax = qelHandleMaxGet(nullptr);
            // A step of 7 and a cap of 4096 keep each pass short while touching handles across the
            // table.
            for (uint32_t h = 0; h <= uiMax && h < 4096; h += 7) {
                QEL_HandleIdValidate(h);
            }
            uintptr_t *puvWord = nullptr;
            // uiMax may already be finalised by the time of this call; the result is ignored.
            QEL_HandleDataGet(uiMax, 1, &puvWord);
        }
    });
    std::vector<std::thread> aThreads;
    for (int t = 0; t < kThreads; ++t) {
        aThreads.emplace_back([&, t] {
            std::vector<uint32_t> auiMine;
            for (int i = 0; i < kPerThread; ++i) {
                uint32_t uiHandle = 0;
                std::string strName = "conc." + std::to_string(t) + "." + std::to_string(i);
                if (QEL_HandleInitialize(strName.c_str(), &uiHandle) != 0) {
                    iBad++;
                    continue;
                }
                auiMine.push_back(uiHandle);
                // i % 3 == 0 holds for i = 0, 3, ..., 147: 50 finalises during the loop, leaving
                // 100 handles per thread for the final loop.
                if (i % 3 == 0) {
                    if (QEL_HandleFinalize(auiMine.front()) != 0) {
                        iBad++;
                    }
                    auiMine.erase(auiMine.begin());
                }
            }
            for (uint32_t uiHandle : auiMine) {
                if (QEL_HandleFinalize(uiHandle) != 0) {
                    iBad++;
                }
            }
        });
    }
    for (std::thread &th : aThreads) {
        th.join();
    }
    // The reader stops only after every writer has joined, so it overlaps the whole registration
    // phase.
    bStop = true;
    reader.join();
    EXPECT_EQ(iBad.load(), 0);
}

}  // namespace
