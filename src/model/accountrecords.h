#pragma once

#include "model/coding.h"

#include <QMap>
#include <QString>
#include <optional>

// The user document USER/<user id> and the sign-in records kept on the device.

// The home-dashboard modules of one user ("preference.indexModule").
struct IndexMoudulePref {
    bool shareShipFeeOn = true;
    bool overdueOrderOn = true;
    bool overdueOrderPurchaseOn = true;
    bool mvcOn = true;
    bool depositOn = true;
    qint64 overdueOrderDay = 20;
    qint64 overueOrderPurchaseDay = 5;

    static constexpr bool dictionaryConvertor = true;
    bool operator==(const IndexMoudulePref &) const = default;

    template<class V> void fields(V &v)
    {
        v("shareShipFeeOn", shareShipFeeOn);
        v("overdueOrderOn", overdueOrderOn);
        v("overdueOrderPurchaseOn", overdueOrderPurchaseOn);
        v("mvcOn", mvcOn);
        v("depositOn", depositOn);
        v("overdueOrderDay", overdueOrderDay);
        v("overueOrderPurchaseDay", overueOrderPurchaseDay);
    }
};

struct UserPreference {
    IndexMoudulePref indexModule;

    static constexpr bool dictionaryConvertor = true;
    bool operator==(const UserPreference &) const = default;

    template<class V> void fields(V &v) { v("indexModule", indexModule); }
};

struct AppUser {
    QString username;
    QString id;
    QString name = QStringLiteral("未设置昵称");
    QString email;
    qint64 userCreatTime = 0;
    QString role; // "admin", "member", or empty while the user has no team
    QString bindKey; // lowercase hex SHA-1 of the user id
    QString avatar;
    QString teamId;
    QMap<QString, double> onboard;
    UserPreference preference;

    bool operator==(const AppUser &) const = default;

    template<class V> void fields(V &v)
    {
        v("username", username);
        v("id", id);
        v("name", name);
        v("email", email);
        v("userCreatTime", userCreatTime);
        v("role", role);
        v("bindKey", bindKey);
        v("avatar", avatar);
        v("teamId", teamId);
        v("onboard", onboard);
        v("preference", preference);
    }
};

// The last successful sign-in, kept on the device to sign in again.
struct SavedCredential {
    QString email;
    QString pass;
    QString role;

    bool operator==(const SavedCredential &) const = default;

    template<class V> void fields(V &v)
    {
        v("email", email);
        v("pass", pass);
        v("role", role);
    }
};

// The token record of the program's own backend.
struct VemorAuth {
    QString kind;
    QString localId;
    QString email;
    QString displayName;
    QString idToken;
    bool registered = false;
    QString refreshToken;
    QString expiresIn;
    // Local expiry of idToken. Deliberately not coded: a record read back from the device has none,
    // so the token is renewed before its first use.
    std::optional<qint64> refresh;

    bool operator==(const VemorAuth &) const = default;

    template<class V> void fields(V &v)
    {
        v("kind", kind);
        v("localId", localId);
        v("email", email);
        v("displayName", displayName);
        v("idToken", idToken);
        v("registered", registered);
        v("refreshToken", refreshToken);
        v("expiresIn", expiresIn);
    }
};

VEMOR_EXTERN_CODING(AppUser)
VEMOR_EXTERN_CODING(SavedCredential)
VEMOR_EXTERN_CODING(VemorAuth)
