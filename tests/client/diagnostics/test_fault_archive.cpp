#include <gtest/gtest.h>

#include "client/diagnostics/fault_archive.h"

TEST(FaultArchiveTest, AnEmptyFolderProposesNoPath) {
    EXPECT_TRUE(FaultArchivePath(QString(), 1, QDateTime::currentDateTime()).isEmpty());
}
