#include "backend/replydecoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace replydecoding {

namespace {

Error undecodable(const QString &why)
{
    return makeError(ErrorCode::DataLoss, QStringLiteral("undecodable reply: %1").arg(why));
}

} // namespace

Result<QString> jsonText(const QByteArray &body)
{
    // QJsonDocument reads only objects and arrays at the top, so a bare value is read inside a
    // one-element array; anything more than one value fails the size check.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson('[' + body + ']', &error);
    if (body.trimmed().isEmpty() || error.error != QJsonParseError::NoError)
        return undecodable(QStringLiteral("not JSON"));
    const QJsonArray array = document.array();
    if (array.size() != 1 || !array.first().isString()) return undecodable(QStringLiteral("not a JSON text"));
    return array.first().toString();
}

Result<QMap<QString, QString>> textMap(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return undecodable(QStringLiteral("not a JSON object"));
    const QJsonObject object = document.object();
    QMap<QString, QString> map;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it->isString())
            return undecodable(QStringLiteral("value of \"%1\" is not a text").arg(it.key()));
        map.insert(it.key(), it->toString());
    }
    return map;
}

} // namespace replydecoding
