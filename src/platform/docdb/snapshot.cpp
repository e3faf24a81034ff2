#include "platform/docdb/snapshot.h"

#include "platform/docdb/query.h"
#include "platform/docdb/value.h"

#include <QDebug>

namespace docdb {

const QJsonObject &detail::DocumentBody::parsed() const
{
    std::call_once(parseOnce, [this] {
        if (json.isEmpty()) return;
        auto object = parseJsonObject(json);
        if (object)
            data = *object;
        else
            qWarning().noquote() << "docdb: unreadable document" << path << object.error().message;
    });
    return data;
}

DocumentSnapshot::DocumentSnapshot(Database *database, const QString &path, const QByteArray &json)
    : m_database(database)
{
    auto body = std::make_shared<detail::DocumentBody>();
    body->path = path;
    body->json = json;
    m_body = std::move(body);
}

QString DocumentSnapshot::id() const
{
    return m_body ? lastSegment(m_body->path) : QString();
}

QString DocumentSnapshot::path() const
{
    return m_body ? m_body->path : QString();
}

DocumentReference DocumentSnapshot::reference() const
{
    if (!m_body) return {};
    return DocumentReference(m_database, m_body->path);
}

bool DocumentSnapshot::exists() const
{
    return m_body && !m_body->json.isEmpty();
}

QJsonObject DocumentSnapshot::data() const
{
    return m_body ? m_body->parsed() : QJsonObject();
}

QJsonValue DocumentSnapshot::get(const QString &fieldPath) const
{
    auto field = FieldPath::fromDotted(fieldPath);
    if (!field || !m_body) return QJsonValue(QJsonValue::Undefined);
    return valueAt(m_body->parsed(), *field).value_or(QJsonValue(QJsonValue::Undefined));
}

QByteArray DocumentSnapshot::json() const
{
    return m_body ? m_body->json : QByteArray();
}

bool DocumentSnapshot::operator==(const DocumentSnapshot &other) const
{
    if (m_body == other.m_body) return true;
    if (!m_body || !other.m_body) return false;
    return m_body->path == other.m_body->path && m_body->json == other.m_body->json;
}

} // namespace docdb
