#pragma once

#include "model/serverkey.h"

#include <QString>
#include <functional>
#include <optional>

class LocalCache;
class SchemaRepair;
class VemorClient;
struct Identity;

namespace auth {
class Auth;
}
namespace messaging {
class Messaging;
}
namespace presence {
class Presence;
}
namespace docdb {
class Database;
}
namespace imagecache {
class ImageCache;
}

// What the store and its sub-models share: the database, the sign-in service, the device cache, the
// backend client, the schema repair, presence
// and push messaging. Nothing is owned; only db and cache are required.
struct StoreContext {
    docdb::Database *db = nullptr;
    auth::Auth *auth = nullptr;
    LocalCache *cache = nullptr;
    VemorClient *client = nullptr;
    SchemaRepair *repair = nullptr;
    presence::Presence *presence = nullptr;
    messaging::Messaging *messaging = nullptr;
    // The one cache every picture on screen comes through.
    imagecache::ImageCache *images = nullptr;

    // Direct database access unless the backend client says "api".
    bool isSDKNetworkMode() const;
    // The signed-in user: the account's uid in the direct mode, the token's user in the "api" mode.
    std::optional<QString> currentUserId() const;
    // True while the backend transport has not reported the network lost.
    bool googleReachble() const;
    // Why a shared server that answers keeps this copy out; None for a file.
    ServerRefusal serverRefusal() const;
};

// Who the backend transport speaks for: the signed-in account's uid and its ID token.
Identity accountIdentity(auth::Auth *accounts);
