// The records the client and the browser plug-in exchange over the plug-in channel. Each is a wire
// format laid out as here, with every field at a fixed offset (checked below).
//
// Byte order: the windows fill the answers in host order; the senders of the plug-in channel put
// the integers named below into big-endian order on their way out and copy everything else as it
// is. The plug-in's login request travels as the plug-in wrote it.
//
// Texts are NUL-terminated byte arrays, zero-filled to the end of their field.
#ifndef NORVANE_SERVICELINK_PLUGIN_RECORDS_H
#define NORVANE_SERVICELINK_PLUGIN_RECORDS_H

#include <cstddef>
#include <cstdint>

#include "servicelink/engine_records.h"

// The credentials of the plug-in's login request (request code 1).
struct PluginLoginPayload {
    char userName[384];
    char password[128];
    char verifyCode[256];
};
static_assert(sizeof(PluginLoginPayload) == 768, "PluginLoginPayload is 768 bytes");
static_assert(offsetof(PluginLoginPayload, password) == 384 &&
                  offsetof(PluginLoginPayload, verifyCode) == 512,
              "PluginLoginPayload offsets");

// A text for the plug-in to show. flag is big-endian on the wire: 0 success, 1 failure, -1 no
// outcome.
struct PluginTipMessage {
    int32_t flag;
    char text[1024];  // UTF-8, at most 1023 bytes
};
static_assert(sizeof(PluginTipMessage) == 1028 && offsetof(PluginTipMessage, text) == 4,
              "PluginTipMessage layout");

// The answer to the plug-in's information request. value1, value2 and reserved1004 are big-endian
// on the wire.
struct PluginInfoMessage {
    int32_t value1;  // the two words and the text of the last plug-in login reply
    int32_t value2;
    char text1[64];
    char userName[384];
    char gatewayAddress[128];
    char reserved584[384];
    uint8_t online;  // 1 while the client is online, else 0
    uint8_t reserved969[3];
    char argsTail[32];  // the last 32 bytes of the plug-in's arguments
    int32_t reserved1004;
    char reserved1008[1024];
};
static_assert(sizeof(PluginInfoMessage) == 2032, "PluginInfoMessage is 2,032 bytes");
static_assert(offsetof(PluginInfoMessage, value2) == 4 && offsetof(PluginInfoMessage, text1) == 8 &&
                  offsetof(PluginInfoMessage, userName) == 72 &&
                  offsetof(PluginInfoMessage, gatewayAddress) == 456 &&
                  offsetof(PluginInfoMessage, reserved584) == 584 &&
                  offsetof(PluginInfoMessage, online) == 968 &&
                  offsetof(PluginInfoMessage, reserved969) == 969 &&
                  offsetof(PluginInfoMessage, argsTail) == 972 &&
                  offsetof(PluginInfoMessage, reserved1004) == 1004 &&
                  offsetof(PluginInfoMessage, reserved1008) == 1008,
              "PluginInfoMessage offsets");

// The answer to the plug-in's login request: the engine's plug-in login reply, the outcome and
// its text. reply.value1, reply.value2 and result are big-endian on the wire.
struct PluginLoginAnswer {
    PluginLoginReply reply;
    int32_t result;
    char message[1024];  // "success" or the failure's text
};
static_assert(sizeof(PluginLoginAnswer) == 2124, "PluginLoginAnswer is 2,124 bytes");
static_assert(offsetof(PluginLoginAnswer, reply) == 0 &&
                  offsetof(PluginLoginAnswer, reply) + offsetof(PluginLoginReply, value2) == 4 &&
                  offsetof(PluginLoginAnswer, reply) + offsetof(PluginLoginReply, text1) == 8 &&
                  offsetof(PluginLoginAnswer, reply) + offsetof(PluginLoginReply, text2) == 72 &&
                  offsetof(PluginLoginAnswer, result) == 1096 &&
                  offsetof(PluginLoginAnswer, message) == 1100,
              "PluginLoginAnswer offsets");

#endif
