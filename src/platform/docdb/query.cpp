/*
 * Builds queries and document or collection references, then passes them to a Database to be read,
 * written or listened to. Each query step copies the query, changes the copy and returns it, so
 * one base query can be extended in several directions. A bad argument does not break the chain:
 * the first error stays in m_error until get() returns it or a listener receives it as setupError.
 * The implied order is worked out when a query runs and when a cursor is taken from a document,
 * not stored in the query. Without a database, reads and writes give FailedPrecondition and
 * listeners an empty registration.
 */
#include "platform/docdb/query.h"

#include "platform/docdb/database.h"
#include "platform/docdb/diff.h"
#include "platform/docdb/listenerstate.h"
#include "platform/docdb/value.h"

#include <QRandomGenerator>

namespace docdb {

namespace {

Error noDatabase()
{
    return makeError(ErrorCode::FailedPrecondition, QStringLiteral("The reference belongs to no database"));
}

// An empty base adds no leading slash: "" and "users/a" give "users/a", while "users" and "a" give
// "users/a" too. The result is not checked here; the reference constructors validate it.
QString joinPath(const QString &base, const QString &relative)
{
    return base.isEmpty() ? relative : base + u'/' + relative;
}

// Draws 20 characters from the system's random generator. Nothing looks up whether the id is
// taken: uniqueness rests on the 62^20 (about 7e35) possible ids.
QString generateId()
{
    // 26 + 26 + 10 = 62 characters. bounded(62) yields 0 to 61, so the terminating zero is not
    // picked; a change to the alphabet must change that number as well.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id(20, Qt::Uninitialized);
    for (QChar &c : id)
        c = QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]);
    return id;
}

// Success becomes an empty optional, so a validation's outcome can be stored directly in an
// m_error member.
std::optional<Error> errorOf(const Result<void> &result)
{
    return result ? std::nullopt : std::optional<Error>(result.error());
}

} // namespace

// Query

Query::Query(Database *database, QuerySpec spec, std::optional<Error> error)
    : m_database(database)
    , m_spec(std::move(spec))
    , m_error(std::move(error))
{
}

Query Query::withError(const QString &message) const
{
    Query q = *this;
    // The first error wins, since later ones may only follow from it: a bad field path followed by
    // limit(0) still reports the field path.
    if (!q.m_error) q.m_error = invalid(message);
    return q;
}

// Only the field path is checked here; the operator and value are stored as given. Filters
// accumulate, so a second call on the same field adds a condition instead of replacing the first.
Query Query::where(const QString &fieldPath, FilterOp op, const QJsonValue &value) const
{
    auto field = FieldPath::fromDotted(fieldPath);
    if (!field) return withError(field.error().message);
    Query q = *this;
    q.m_spec.filters.append({*field, op, value});
    return q;
}

Query Query::whereEqualTo(const QString &fieldPath, const QJsonValue &value) const
{
    return where(fieldPath, FilterOp::Equal, value);
}

Query Query::whereNotEqualTo(const QString &fieldPath, const QJsonValue &value) const
{
    return where(fieldPath, FilterOp::NotEqual, value);
}

Query Query::whereLessThan(const QString &fieldPath, const QJsonValue &value) const
{
    return where(fieldPath, FilterOp::Less, value);
}

Query Query::whereLessThanOrEqualTo(const QString &fieldPath, const QJsonValue &value) const
{
    return where(fieldPath, FilterOp::LessOrEqual, value);
}

Query Query::whereGreaterThan(const QString &fieldPath, const QJsonValue &value) const
{
    return where(fieldPath, FilterOp::Greater, value);
}

Query Query::whereGreaterThanOrEqualTo(const QString &fieldPath, const QJsonValue &value) const
{
    return where(fieldPath, FilterOp::GreaterOrEqual, value);
}

Query Query::whereArrayContains(const QString &fieldPath, const QJsonValue &value) const
{
    return where(fieldPath, FilterOp::ArrayContains, value);
}

// The candidates travel as a single JSON array in the filter's value, as they do for whereIn() and
// whereNotIn().
Query Query::whereArrayContainsAny(const QString &fieldPath, const QJsonArray &values) const
{
    return where(fieldPath, FilterOp::ArrayContainsAny, values);
}

Query Query::whereIn(const QString &fieldPath, const QJsonArray &values) const
{
    return where(fieldPath, FilterOp::In, values);
}

Query Query::whereNotIn(const QString &fieldPath, const QJsonArray &values) const
{
    return where(fieldPath, FilterOp::NotIn, values);
}

Query Query::whereMissing(const QString &fieldPath) const
{
    // This operator has no operand, so a JSON null fills the value's place.
    return where(fieldPath, FilterOp::Missing, QJsonValue());
}

Query Query::orderBy(const QString &fieldPath, Direction direction) const
{
    // Cursor values match the orderBy fields by position. A field added afterwards would have no
    // value: a cursor taken under one field would face an order of two.
    if (m_spec.startAt || m_spec.endAt)
        return withError(QStringLiteral("orderBy must come before startAt, startAfter, endAt and endBefore"));
    auto field = FieldPath::fromDotted(fieldPath);
    if (!field) return withError(field.error().message);
    Query q = *this;
    q.m_spec.orderBy.append({*field, direction});
    return q;
}

Query Query::limit(int n) const
{
    if (n <= 0) return withError(QStringLiteral("Limit must be greater than 0 (was %1)").arg(n));
    Query q = *this;
    q.m_spec.limit = n;
    // The two limits share one number, so the last call decides: limitToLast(5).limit(3) asks for
    // the first 3.
    q.m_spec.limitToLast = false;
    return q;
}

Query Query::limitToLast(int n) const
{
    if (n <= 0) return withError(QStringLiteral("Limit must be greater than 0 (was %1)").arg(n));
    Query q = *this;
    q.m_spec.limit = n;
    q.m_spec.limitToLast = true;
    return q;
}

// Takes the cursor's values from the document's own fields, in the order the query will run with.
// \a start chooses between the startAt and endAt slot, and a later cursor on the same side
// replaces the earlier one.
Query Query::withCursor(const DocumentSnapshot &document, bool start, bool inclusive) const
{
    if (!document.exists()) return withError(QStringLiteral("A cursor document must exist"));
    Cursor cursor;
    cursor.documentPath = document.path();
    cursor.inclusive = inclusive;
    const QJsonObject data = document.data();
    // Uses the implied order and not just the orderBy calls made so far, because get() and the
    // listeners run with it too; otherwise the cursor could hold too few values.
    for (const OrderBy &order : withImpliedOrder(m_spec).orderBy) {
        const auto value = valueAt(data, order.field);
        // A missing field must stop here: skipping it would shift the following values onto the
        // wrong orderBy fields.
        if (!value)
            return withError(QStringLiteral("Cursor document \"%1\" has no field \"%2\" to order by")
                                 .arg(shortened(document.path()), shortened(order.field.toString())));
        cursor.values.append(*value);
    }
    Query q = *this;
    (start ? q.m_spec.startAt : q.m_spec.endAt) = cursor;
    return q;
}

// Takes the values as they are, without comparing their number with the orderBy fields, and leaves
// documentPath unset.
Query Query::withCursor(const QJsonArray &values, bool start, bool inclusive) const
{
    Cursor cursor;
    cursor.values = values;
    cursor.inclusive = inclusive;
    Query q = *this;
    (start ? q.m_spec.startAt : q.m_spec.endAt) = cursor;
    return q;
}

Query Query::startAt(const DocumentSnapshot &document) const
{
    return withCursor(document, true, true);
}

// Leaves the document itself out, which suits paging: pass the last document of one page to get
// the next without repeating it.
Query Query::startAfter(const DocumentSnapshot &document) const
{
    return withCursor(document, true, false);
}

Query Query::endAt(const DocumentSnapshot &document) const
{
    return withCursor(document, false, true);
}

Query Query::endBefore(const DocumentSnapshot &document) const
{
    return withCursor(document, false, false);
}

Query Query::startAt(const QJsonArray &values) const
{
    return withCursor(values, true, true);
}

Query Query::startAfter(const QJsonArray &values) const
{
    return withCursor(values, true, false);
}

Query Query::endAt(const QJsonArray &values) const
{
    return withCursor(values, false, true);
}

Query Query::endBefore(const QJsonArray &values) const
{
    return withCursor(values, false, false);
}

Result<QuerySnapshot> Query::get() const
{
    if (!m_database) return noDatabase();
    if (m_error) return *m_error;
    auto documents = m_database->runQuery(withImpliedOrder(m_spec));
    if (!documents) return documents.error();
    // A single read has no earlier snapshot to compare with, so its documents are reported as
    // added.
    return QuerySnapshot::allAdded(std::move(*documents), m_database->backend()->isServingFromCache());
}

QFuture<Result<QuerySnapshot>> Query::getOnTheSide() const
{
    // Early errors come as finished futures, so the caller handles them the same way as a failed
    // query.
    if (!m_database) return QtFuture::makeReadyFuture(Result<QuerySnapshot>(noDatabase()));
    if (m_error) return QtFuture::makeReadyFuture(Result<QuerySnapshot>(*m_error));
    // Read before the query starts, so the continuation carries a plain bool and needs neither
    // this query nor the database pointer when it runs. The flag therefore describes the moment of
    // the call.
    const bool fromCache = m_database->backend()->isServingFromCache();
    // With Launch::Sync the continuation runs in the thread that finishes the query, or in the
    // calling thread if the result is already there. It only wraps the documents, so it needs no
    // thread of its own.
    return m_database->runQueryOnTheSide(withImpliedOrder(m_spec))
        .then(QtFuture::Launch::Sync, [fromCache](Result<QList<DocumentSnapshot>> documents) {
            if (!documents) return Result<QuerySnapshot>(documents.error());
            return Result<QuerySnapshot>(QuerySnapshot::allAdded(std::move(*documents), fromCache));
        });
}

ListenerRegistration Query::addSnapshotListener(QObject *context, QueryCallback callback) const
{
    return addSnapshotListener(context, std::move(callback), nullptr);
}

// A faulty query still gets registered, with its error in the state; only a missing database or
// callback gives an empty registration.
ListenerRegistration Query::addSnapshotListener(
    QObject *context, QueryCallback callback, FirstSnapshotWork work) const
{
    if (!m_database || !callback) return {};
    auto state = std::make_shared<detail::ListenerState>();
    state->spec = withImpliedOrder(m_spec);
    // An error from building goes first: the failed step never reached the spec, so after limit(0)
    // the spec simply has no limit and could pass validation.
    state->setupError = m_error ? m_error : errorOf(validateQuerySpec(state->spec));
    state->hasContext = context != nullptr;
    state->context = context;
    state->onQuery = std::move(callback);
    state->firstWork = std::move(work);
    return m_database->addListener(std::move(state));
}

// CollectionReference

CollectionReference::CollectionReference(Database *database, const QString &path)
    : Query(database, QuerySpec {.collectionPath = path}, errorOf(validateCollectionPath(path)))
    , m_path(path)
{
}

QString CollectionReference::id() const
{
    return lastSegment(m_path);
}

// A top-level collection has no parent document and gives an empty reference.
DocumentReference CollectionReference::parent() const
{
    const QString parent = parentPath(m_path);
    if (parent.isEmpty()) return {};
    return DocumentReference(database(), parent);
}

// The collection's error replaces whatever the joined path gave, because a bad collection path and
// a relative path of several segments can together look like a proper document path.
DocumentReference CollectionReference::document(const QString &relativePath) const
{
    DocumentReference ref(database(), joinPath(m_path, relativePath));
    if (error()) ref.m_error = error();
    return ref;
}

DocumentReference CollectionReference::document() const
{
    return document(generateId());
}

// The reference is returned only once the write has succeeded; on failure the caller gets the
// error and not the generated id.
Result<DocumentReference> CollectionReference::add(const FieldMap &data) const
{
    const DocumentReference ref = document();
    auto ok = ref.set(data);
    if (!ok) return ok.error();
    return ref;
}

// DocumentReference

DocumentReference::DocumentReference(Database *database, const QString &path)
    : m_database(database)
    , m_path(path)
    , m_error(errorOf(validateDocumentPath(path)))
{
}

QString DocumentReference::id() const
{
    return lastSegment(m_path);
}

CollectionReference DocumentReference::parent() const
{
    return CollectionReference(m_database, parentPath(m_path));
}

CollectionReference DocumentReference::collection(const QString &relativePath) const
{
    return CollectionReference(m_database, joinPath(m_path, relativePath));
}

Result<DocumentSnapshot> DocumentReference::get() const
{
    if (!m_database) return noDatabase();
    if (m_error) return *m_error;
    return m_database->getDocument(m_path);
}

// makeSetWrite() turns path, data and options into one write or an error, and on an error nothing
// is committed. update() and remove() follow the same pattern with their own kind of write.
Result<void> DocumentReference::set(const FieldMap &data, const SetOptions &options) const
{
    if (!m_database) return noDatabase();
    auto write = makeSetWrite(m_path, data, options);
    if (!write) return write.error();
    return m_database->commit({*write});
}

Result<void> DocumentReference::update(const FieldMap &fields) const
{
    if (!m_database) return noDatabase();
    auto write = makeUpdateWrite(m_path, fields);
    if (!write) return write.error();
    return m_database->commit({*write});
}

Result<void> DocumentReference::remove() const
{
    if (!m_database) return noDatabase();
    auto write = makeDeleteWrite(m_path);
    if (!write) return write.error();
    return m_database->commit({*write});
}

// The counterpart of the query listener: isDocument marks the state as watching documentPath, and
// no spec is filled in. A bad path is passed on as setupError instead of being refused here.
ListenerRegistration DocumentReference::addSnapshotListener(QObject *context, DocumentCallback callback) const
{
    if (!m_database || !callback) return {};
    auto state = std::make_shared<detail::ListenerState>();
    state->isDocument = true;
    state->documentPath = m_path;
    state->setupError = m_error;
    state->hasContext = context != nullptr;
    state->context = context;
    state->onDocument = std::move(callback);
    return m_database->addListener(std::move(state));
}

} // namespace docdb
