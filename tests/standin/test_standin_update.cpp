// The update start as the stand-in service reads it back, and the update list the service starts
// the updater with.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "standin/standin_update.h"

namespace {

// Builds an 810-byte payload of fixed-width, zero-filled fields: updater path at 0, installer at
// 260, URL at 520, user name at 776, flag byte at 808; byte 809 stays zero as the record's
// terminating NUL.
StandinRecvPacket UpdateStart(const std::string &strInstaller, uint8_t ucFlag) {
    StandinRecvPacket stPacket;
    stPacket.stHead.uiModule = 1;
    stPacket.stHead.uiMsgCode = 0x1000E;
    stPacket.stHead.uiPayloadLen = 810;
    stPacket.vPayload.assign(810, 0);
    std::memcpy(stPacket.vPayload.data(), "/opt/norvane/NorvaneUpdate", 26);
    std::memcpy(stPacket.vPayload.data() + 260, strInstaller.data(), strInstaller.size());
    std::memcpy(stPacket.vPayload.data() + 520, "https://gw/p.run", 16);
    std::memcpy(stPacket.vPayload.data() + 776, "alice", 5);
    stPacket.vPayload[808] = ucFlag;
    return stPacket;
}

TEST(StandinUpdateTest, AWholeUpdateStartGivesItsTextsAndTheUpdatersList) {
    // "临时" in the file system's bytes.
    const std::string strInstaller = "/tmp/\xE4\xB8\xB4\xE6\x97\xB6/norvane-update-abc123/p.run";
    StandinUpdateStart stStart;
    ASSERT_TRUE(StandinUpdateStartRead(UpdateStart(strInstaller, 'Y'), &stStart));
    EXPECT_EQ("/opt/norvane/NorvaneUpdate", stStart.strUpdaterPath);
    EXPECT_EQ(strInstaller, stStart.strInstallerPath);
    EXPECT_EQ("https://gw/p.run", stStart.strDownloadUrl);
    EXPECT_EQ("alice", stStart.strUserName);
    // The list joins installer, URL, user name and flag with ';', leaving out the updater path; a
    // 'Y' flag ends it with "Y".
    EXPECT_EQ(strInstaller + ";https://gw/p.run;alice;Y", StandinUpdateList(stStart));
    ASSERT_TRUE(StandinUpdateStartRead(UpdateStart(strInstaller, 0), &stStart));
    // A zero flag leaves the last field empty, so the list ends with ';'.
    EXPECT_EQ(strInstaller + ";https://gw/p.run;alice;", StandinUpdateList(stStart));
}

TEST(StandinUpdateTest, APacketThatIsNoWholeUpdateStartIsNotTaken) {
    // Five copies of a valid packet, each broken in one way; the index on failure names the case.
    std::vector<StandinRecvPacket> vBad(5, UpdateStart("/tmp/p.run", 'Y'));
    vBad[0].stHead.uiMsgCode = 0x1000D;
    vBad[1].stHead.uiModule = 4;
    vBad[2].vPayload.pop_back();
    vBad[3].vPayload.back() = 'x';  // no NUL behind the record
    // The header's length must match the payload's real 810 bytes.
    vBad[4].stHead.uiPayloadLen = 809;
    for (size_t i = 0; i < vBad.size(); ++i) {
        StandinUpdateStart stStart;
        EXPECT_FALSE(StandinUpdateStartRead(vBad[i], &stStart)) << i;
    }
}

}  // namespace
