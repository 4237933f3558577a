/*
 * Implements the UIContext singleton as a function-local static built on the first call, with
 * settings read through SystemProfile and engine records copied field by field into the held
 * copies.
 */
#include "client/core/uicontext.h"

#include <cstring>

#include "client/core/system_profile.h"
#include "client/core/text_field.h"
#include "servicelink/recv_task.h"

UIContext::UIContext() = default;
UIContext::~UIContext() = default;

UIContext *UIContext::instance() {
    static UIContext s_stContext;
    return &s_stContext;
}

bool UIContext::init() {
    return SystemProfile::instance()->read();
}

void UIContext::setDisconnecting(bool bDisconnecting) {
    ProcessUrgentArrivalMarkSet(bDisconnecting ? URGENT_ARRIVAL_DISCONNECTING
                                               : URGENT_ARRIVAL_NORMAL);
    // The service link's arrival mark is set before the atomic flag is stored, and both follow the
    // same bDisconnecting value.
    m_bDisconnecting.store(bDisconnecting);
}

void UIContext::setBestGateway(const GatewayEntry *pstGateway) {
    if (pstGateway == nullptr) {
        return;
    }
    m_stBestGateway.port = pstGateway->port;
    m_stBestGateway.delay = pstGateway->delay;
    m_stBestGateway.flag = pstGateway->flag;
    // The source address is read only up to its first NUL or its width, and an address too long
    // for the held field leaves that field empty.
    TextFieldCopy(m_stBestGateway.address, TextFieldBytes(pstGateway->address));
}

void UIContext::setPluginArgs(const PluginArgs *pstArgs) {
    if (pstArgs == nullptr) {
        return;
    }
    PluginArgs &stHeld = m_stPluginArgs;
    // Each text goes through its bytes rather than a whole-record copy, so every held field ends
    // either NUL-terminated or empty.
    TextFieldCopy(stHeld.browserDir, TextFieldBytes(pstArgs->browserDir));
    TextFieldCopy(stHeld.loginAddress, TextFieldBytes(pstArgs->loginAddress));
    TextFieldCopy(stHeld.userName, TextFieldBytes(pstArgs->userName));
    TextFieldCopy(stHeld.password, TextFieldBytes(pstArgs->password));
    TextFieldCopy(stHeld.updateOption, TextFieldBytes(pstArgs->updateOption));
    TextFieldCopy(stHeld.proxyAddress, TextFieldBytes(pstArgs->proxyAddress));
    stHeld.browserLanguage = pstArgs->browserLanguage;
    stHeld.replyWord1 = pstArgs->replyWord1;
    stHeld.replyWord2 = pstArgs->replyWord2;
    stHeld.iProxyPort = pstArgs->iProxyPort;
}
