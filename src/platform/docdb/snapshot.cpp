#include "platform/docdb/snapshot.h"

#include "platform/docdb/diff.h"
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

DocumentSnapshot::DocumentSnapshot(Database *database, QString path, QByteArray json)
    : m_database(database)
    , m_body(std::make_shared<const detail::DocumentBody>(std::move(path), std::move(json)))
{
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

QuerySnapshot QuerySnapshot::allAdded(
    QList<DocumentSnapshot> documents, bool fromCache, std::shared_ptr<void> prepared)
{
    QuerySnapshot snapshot(std::move(documents), {}, fromCache, std::move(prepared));
    snapshot.m_allAdded = std::make_shared<detail::AllAddedChanges>();
    return snapshot;
}

const QList<DocumentChange> &QuerySnapshot::documentChanges() const
{
    if (!m_allAdded) return m_changes;
    std::call_once(m_allAdded->makeOnce, [this] { m_allAdded->changes = initialChanges(m_documents); });
    return m_allAdded->changes;
}

} // namespace docdb
