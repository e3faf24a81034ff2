/*
 * Answers the store's shared questions from whichever services are set, falling back to the direct
 * database mode, a reachable network and no refusal when the client or the database is null.
 */
#include "store/storecontext.h"

#include "backend/network.h"
#include "backend/vemorclient.h"
#include "platform/auth/auth.h"
#include "platform/docdb/database.h"

bool StoreContext::isSDKNetworkMode() const
{
    return !client || client->isSDKNetworkMode();
}

std::optional<QString> StoreContext::currentUserId() const
{
    // A client that is set decides alone: when it knows no user, the sign-in service is not asked.
    if (client) return client->currentUserId();
    if (auth) {
        if (const auto user = auth->currentUser()) return user->uid;
    }
    return std::nullopt;
}

bool StoreContext::googleReachble() const
{
    return !client || client->network().googleReachble();
}

ServerRefusal StoreContext::serverRefusal() const
{
    return db ? db->refusal() : ServerRefusal::None;
}

Identity accountIdentity(auth::Auth *accounts)
{
    Identity identity;
    // Both callbacks keep the raw pointer and ask it at each call, so the sign-in service must
    // outlive the Identity.
    identity.currentUid = [accounts]() -> std::optional<QString> {
        if (const auto user = accounts->currentUser()) return user->uid;
        return std::nullopt;
    };
    identity.idToken = [accounts] { return accounts->idToken(); };
    return identity;
}
