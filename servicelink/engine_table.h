// The table of the engine requests: one row per request, read by the request functions of
// engine_requests.h and cfm_requests.h and served by EngineExchange.
#ifndef NORVANE_SERVICELINK_ENGINE_TABLE_H
#define NORVANE_SERVICELINK_ENGINE_TABLE_H

#include <cstdint>

#include "servicelink/engine_exchange.h"

enum class EngineRequestId : uint32_t {
    SITE_PREF,
    SITE_LIST,
    LINK_SELECT,
    SSL_LOGIN,
    PLUGIN_LOGIN,
    DYNAMIC_CODE,
    CERT_LIST,
    PWD_MODIFY,
    SSL_LOGOUT,
    HOST_CHECK,
    CACHE_CLEAR,
    CNEM_START,
    CNEM_STOP,
    IPSEC_LOGOUT,
    CFM_CONFIG_WRITE,
    CFM_CONFIG_READ,
    CFM_SESSION_WRITE,
    CFM_SESSION_READ,
    CFM_SSL_PROFILE_WRITE,
    CFM_IPSEC_PROFILE_WRITE,
    CFM_SSL_PROFILE_READ,
    CFM_IPSEC_PROFILE_READ,
    CFM_PROFILE_INPUT,
    CFM_PROFILE_OUTPUT,
    CFM_PROFILE_SPECIFY_LINK,
    CFM_PROFILE_DELETE,
    COUNT,
};

const EngineRequestRow &EngineRow(EngineRequestId eId);

#endif
