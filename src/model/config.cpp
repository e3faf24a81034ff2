#include "model/config.h"

#include <QSettings>

QString defaultPictureHost()
{
    return QStringLiteral("https://img.vemorerp.example");
}

QString pictureHost()
{
    QString host = QSettings().value(QLatin1StringView(pictureHostSettingsKey)).toString().trimmed();
    // Paths are appended with their own leading slash.
    while (host.endsWith(u'/'))
        host.chop(1);
    return host.isEmpty() ? defaultPictureHost() : host;
}
