/*
 * Reads the backend client's settings afresh on each call and tidies them for use: addresses lose
 * outer spaces and trailing slashes, and an absent network mode is stored as the direct one.
 */
#include "backend/backendsettings.h"

#include "model/config.h"

#include <QSettings>

namespace backendsettings {

namespace {

// Paths are appended with their own leading slash.
QString withoutTrailingSlash(QString text)
{
    text = text.trimmed();
    // A loop, since more than one slash may follow: " host// " becomes "host", and text of slashes
    // only becomes empty.
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

} // namespace

QString backendBaseUrl(const QSettings &settings)
{
    return withoutTrailingSlash(settings.value(backendBaseUrlKey).toString());
}

QString objectStoreHost(const QSettings &settings)
{
    return withoutTrailingSlash(settings.value(objectStoreHostKey).toString());
}

QString pictureHost(const QSettings &settings)
{
    const QString host = withoutTrailingSlash(settings.value(pictureHostKey).toString());
    // Tested after the trimming, so a stored "/" also falls back to the default.
    return host.isEmpty() ? defaultPictureHost() : host;
}

storage::ObjectStoreConfig objectStoreConfig(const QSettings &settings)
{
    storage::ObjectStoreConfig config;
    config.host = objectStoreHost(settings);
    config.localRoot = storage::ObjectStore::defaultLocalRoot();
    return config;
}

bool isSDKNetworkMode(QSettings &settings)
{
    const QVariant mode = settings.value(networkModeKey);
    if (!mode.isValid()) {
        settings.setValue(networkModeKey, QStringLiteral("sdk"));
        return true;
    }
    return mode.toString() != u"api";
}

} // namespace backendsettings
