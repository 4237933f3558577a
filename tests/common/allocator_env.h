// The runtime's allocator (handle table, memory partitions and the allocation hooks), started once
// for a test program whose code takes memory from it.
#pragma once

#include <gtest/gtest.h>

#include "platform/core/qel_handle.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/yrx_mem.h"

// Use as ASSERT_NO_FATAL_FAILURE(AllocatorStart()) where more set-up follows.
inline void AllocatorStart() {
    ASSERT_EQ(0u, qelHandleInit());
    ASSERT_EQ(0u, qelMemPtInit());
    ASSERT_EQ(0u, YRX_MemHookInit());
}

// Registered by a test program as
//   const ::testing::Environment *const g_pstEnv =
//       ::testing::AddGlobalTestEnvironment(new AllocatorEnv);
class AllocatorEnv : public ::testing::Environment {
public:
    void SetUp() override { AllocatorStart(); }
};
