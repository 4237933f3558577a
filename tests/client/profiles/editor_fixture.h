// The profile editor against the stand-in engine: the editor made the way the main window makes it
// (a child of an opener, the new-profile flag set first, initialised once), every text its own
// key, every box recorded, and the profiles the engine received and holds as records in the
// client's order.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/common/child_named.h"
#include "client/common/language_fixture.h"
#include "client/common/shown_messages.h"
#include "client/core/language_setting.h"
#include "client/core/uicontext.h"
#include "client/profiles/profileinfoui.h"
#include "common/temp_dir.h"
#include "linkup/link_up_test.h"
#include "servicelink/cfm_convert.h"
#include "servicelink/packet_head.h"

// A profile write as the engine received it: the record turned back to the client's order, and
// the profile's file name that follows it (GBK, as it travels).
template <typename Rec>
struct ReceivedProfile {
    Rec stRecord;
    std::string strName;
};

class EditorTest : public LinkUpTest {
protected:
    static constexpr uint32_t kSslWriteCode = 5;    // module 9
    static constexpr uint32_t kIpsecWriteCode = 7;  // module 9

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LinkUpTest::SetUp());
        ASSERT_TRUE(m_stDir.Create("editor"));
        m_strAppDir = QString::fromStdString(m_stDir.Dir()) + QStringLiteral("/");
        ASSERT_TRUE(WriteKeyEchoLanguage(m_strAppDir, 1033));
        LanguageSetting::instance()->load(1033, m_strAppDir);
        UIContext *pstContext = UIContext::instance();
        pstContext->setAppDir(m_strAppDir);
        pstContext->setSystemType(1);
        pstContext->setPluginMode(0);
        pstContext->setOnline(false);
        pstContext->setNewProfile(true);
        pstContext->setConnectionName(QString());
        pstContext->setLinkType(LINK_TYPE_SSL);
        ASSERT_NO_FATAL_FAILURE(Connect());
    }
    void TearDown() override {
        delete m_pstEditor.data();
        LinkUpTest::TearDown();
    }

    // A new profile's editor; an existing one's when given its connection name and kind (the
    // engine then answers the editor's reads). Shown unless a test runs it modally itself.
    void Open(bool bShow = true) {
        UIContext::instance()->setNewProfile(true);
        make(bShow);
    }
    void OpenExisting(const QString &strName, LINK_TYPE eType, bool bShow = true) {
        UIContext *pstContext = UIContext::instance();
        pstContext->setNewProfile(false);
        pstContext->setConnectionName(strName);
        pstContext->setLinkType(eType);
        make(bShow);
    }

    // The engine holds the profile under the file name (UTF-8 here, GBK as the engine keeps it).
    void HoldSsl(const std::string &strGbkName, const SSLProfileRecord &stRecord) {
        SSLProfileRecord stWire = stRecord;
        ASSERT_EQ(0u, CfmSslProfileHtonl(&stWire));
        m_stStandin.SetProfile(strGbkName, PROFILE_TYPE_SSL, bytesOf(stWire));
    }
    void HoldIpsec(const std::string &strGbkName, const IPSecProfileRecord &stRecord) {
        IPSecProfileRecord stWire = stRecord;
        ASSERT_EQ(0u, CfmIpsecProfileHtonl(&stWire));
        m_stStandin.SetProfile(strGbkName, PROFILE_TYPE_IPSEC, bytesOf(stWire));
    }

    std::vector<ReceivedProfile<SSLProfileRecord>> SslWrites() const {
        return received<SSLProfileRecord>(kSslWriteCode, CfmSslProfileNtohl);
    }
    std::vector<ReceivedProfile<IPSecProfileRecord>> IpsecWrites() const {
        return received<IPSecProfileRecord>(kIpsecWriteCode, CfmIpsecProfileNtohl);
    }

    template <typename T>
    T *Widget(const char *pscName) const {
        return ChildNamed<T>(m_pstEditor.data(), pscName);
    }
    QLineEdit *Edit(const char *pscName) const { return Widget<QLineEdit>(pscName); }
    int Page() const { return Widget<QStackedWidget>("stackedWidget")->currentIndex(); }

    TempDir m_stDir;
    QString m_strAppDir;
    ShownMessages m_stShown;
    QWidget m_stOpener;
    QPointer<ProfileInfoUI> m_pstEditor;

private:
    void make(bool bShow) {
        delete m_pstEditor.data();
        m_pstEditor = new ProfileInfoUI(&m_stOpener);
        m_pstEditor->initialize();
        if (bShow) {
            m_pstEditor->show();
        }
    }
    template <typename Rec>
    static std::vector<uint8_t> bytesOf(const Rec &stRecord) {
        const auto *pucBytes = reinterpret_cast<const uint8_t *>(&stRecord);
        return std::vector<uint8_t>(pucBytes, pucBytes + sizeof(stRecord));
    }
    template <typename Rec>
    std::vector<ReceivedProfile<Rec>> received(uint32_t uiCode, uint32_t (*pfnNtohl)(Rec *)) const {
        std::vector<ReceivedProfile<Rec>> vOut;
        for (const std::vector<uint8_t> &vPayload : CfmRequests(uiCode)) {
            ReceivedProfile<Rec> stOne{};
            EXPECT_GE(vPayload.size(), sizeof(Rec));
            std::memcpy(&stOne.stRecord, vPayload.data(), std::min(vPayload.size(), sizeof(Rec)));
            (void)pfnNtohl(&stOne.stRecord);
            if (vPayload.size() > sizeof(Rec)) {
                stOne.strName.assign(vPayload.begin() + sizeof(Rec), vPayload.end());
                stOne.strName = stOne.strName.c_str();  // up to a terminator, if one travels
            }
            vOut.push_back(stOne);
        }
        return vOut;
    }
};
