// The kind of a connection as the rows of the connection lists, the UI context and the windows
// pass it around.
#ifndef NORVANE_CLIENT_CORE_LINK_TYPE_H
#define NORVANE_CLIENT_CORE_LINK_TYPE_H

#include <QMetaType>

#include <cstdint>

enum LINK_TYPE : int32_t {
    LINK_TYPE_NONE = 0,  // the add row, a row of an unknown kind, or no current connection
    LINK_TYPE_SSL = 1,
    LINK_TYPE_IPSEC = 2,
    LINK_TYPE_GATEWAY = 3,  // a gateway row of the SSL VPN login form's gateway list
};

Q_DECLARE_METATYPE(LINK_TYPE)

#endif
