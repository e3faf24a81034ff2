#pragma once

#include "model/config.h"
#include "platform/storage/objectstore.h"

#include <QString>

class QSettings;

// Every user-defaults key the backend client reads or writes, and the keychain keys of its secrets.
//
// User defaults (QSettings):
//   "backendBaseUrl"    base URL of the program's backend, "https://" + host, no trailing slash.
//                       Empty (the default): no backend; every backend request fails at once.
//   "objectStoreHost"   host name of the object-storage REST endpoint ("https://" is put in front),
//                       or an origin with its scheme for a stand-in ("http://127.0.0.1:9000").
//                       Empty (the default): files go to the local object folder under the XDG data
//                       folder and records keep "file:" addresses.
//   "pictureHost"       public base address of stored files (an HTTPS origin); defaults to
//                       kDefaultPictureHost of model/config.h.
//   "networkMode"       "sdk" (direct database access, written when absent) or "api" (the backend).
//   "ProductSearchKey"  the hosted product search key last fetched.
//   "clientList"        the team's clients last downloaded in the "api" mode (JSON list).
//   "team"              the cached team record (JSON), read by the team lookup.
//
// Keychain (never in user defaults):
//   "token"             the backend token record (JSON of its eight stored keys).
//   "tokenRefresh"      expiry of its idToken, seconds since 1970, so the "api" mode survives a restart.
namespace backendsettings {

inline const QString backendBaseUrlKey = QStringLiteral("backendBaseUrl");
inline const QString objectStoreHostKey = QStringLiteral("objectStoreHost");
inline const QString pictureHostKey = QString::fromLatin1(pictureHostSettingsKey);
inline const QString networkModeKey = QStringLiteral("networkMode");
inline const QString productSearchKeyKey = QStringLiteral("ProductSearchKey");
inline const QString clientListKey = QStringLiteral("clientList");
inline const QString teamKey = QStringLiteral("team");

inline const QString tokenSecretKey = QStringLiteral("token");
inline const QString tokenRefreshSecretKey = QStringLiteral("tokenRefresh");

QString backendBaseUrl(const QSettings &settings);
QString objectStoreHost(const QSettings &settings);
QString pictureHost(const QSettings &settings);
// The object store the settings name, with the default local folder and time-out.
storage::ObjectStoreConfig objectStoreConfig(const QSettings &settings);

// True in the direct mode. Reads the mode afresh each time and writes "sdk" when none is stored;
// only the exact text "api" selects the backend.
bool isSDKNetworkMode(QSettings &settings);

} // namespace backendsettings
