#include "platform/presence/presence.h"

#include "platform/docdb/docdb.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

namespace presence {

namespace {

const QString kConnections = QStringLiteral("connections");
// One document per running copy, renewed by its heartbeat: the write that tells the copy it is connected
// even while nobody is signed in.
const QString kCopies = QStringLiteral("presence");

docdb::DocumentReference userDocument(docdb::Database *db, const QString &uid)
{
    return db->collection(QStringLiteral("users")).document(uid);
}

QJsonObject connectionData(const QString &copyId, qint64 expiresAt, std::optional<qint64> lastOnline)
{
    QJsonObject data {{"value", true}, {"expiresAt", expiresAt}, {"copy", copyId}};
    if (lastOnline) data.insert("onDisconnect", QJsonObject {{"lastOnline", *lastOnline}});
    return data;
}

// Runs the disconnect actions of one connection in one batch: the connection goes, "lastOnline" is set,
// and the user's status turns offline when no other live connection of the user remains.
Result<void> endConnection(docdb::Database *db, const QString &statusCollection, const QString &uid,
    const QString &connectionId, std::optional<qint64> lastOnline, qint64 now)
{
    const auto user = userDocument(db, uid);
    const auto connection = user.collection(kConnections).document(connectionId);
    const auto live = user.collection(kConnections).whereGreaterThan("expiresAt", now).get();
    if (!live) return live.error();
    const bool othersLive = std::any_of(live->documents().cbegin(), live->documents().cend(),
        [&](const docdb::DocumentSnapshot &doc) { return doc.id() != connectionId; });

    const auto status = db->collection(statusCollection).document(uid);
    bool markOffline = false;
    if (!othersLive) {
        const auto snapshot = status.get();
        if (!snapshot) return snapshot.error();
        markOffline = snapshot->exists();
    }

    const auto commit = [&](bool withStatus) {
        auto batch = db->batch();
        batch.remove(connection);
        if (lastOnline) batch.set(user, {{"lastOnline", *lastOnline}}, docdb::SetOptions::merge());
        if (withStatus) {
            const QJsonObject offline {{"online", false}, {"last_changed", now}};
            batch.update(status, {{"online", offline}});
        }
        return batch.commit();
    };
    auto result = commit(markOffline);
    // The status document went away meanwhile; the rest must happen all the same.
    if (!result && markOffline && result.error().code == ErrorCode::NotFound) result = commit(false);
    return result;
}

} // namespace

Presence::Presence(docdb::Database *db, QObject *parent)
    : Presence(db, Options(), parent)
{
}

Presence::Presence(docdb::Database *db, Options options, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_options(std::move(options))
{
    if (m_db) {
        m_copyId = m_db->collection(kCopies).document().id();
        if (auto indexed = m_db->enforcesAccess() ? Result<void>() : prepare(*m_db); !indexed)
            qWarning() << "[presence] cannot index connections:" << indexed.error().message;
    }
    m_timer.setInterval(std::max<qint64>(1, m_options.heartbeat.count()));
    connect(&m_timer, &QTimer::timeout, this, &Presence::beat);
    beat();
    m_timer.start();
}

Result<void> Presence::prepare(docdb::Database &db)
{
    return db.ensureIndex(kConnections, QStringLiteral("expiresAt"));
}

Presence::~Presence()
{
    m_timer.stop();
    disconnect();
    // A heartbeat left behind runs out, and anybody clears it then.
    if (m_db && !m_db->isServingFromCache()) {
        if (auto removed = m_db->collection(kCopies).document(m_copyId).remove(); !removed)
            qWarning() << "[presence] cannot remove this copy's heartbeat:" << removed.error().message;
    }
}

bool Presence::isConnected() const
{
    return m_connected;
}

ObserverHandle Presence::observeConnected(QObject *context, std::function<void(bool connected)> observer)
{
    const ObserverHandle handle = m_nextHandle++;
    m_observers.push_back(Observer {handle, context, context != nullptr, observer});
    if (context) connect(context, &QObject::destroyed, this, [this, handle] { removeObserver(handle); });
    // A copy that spoke for nobody (see beat()) speaks again at once; a change of the flag on the
    // way has told the new observer already.
    const bool wasConnected = m_connected;
    if (m_db && m_db->enforcesAccess() && !m_lastBeat) beat();
    if (m_connected == wasConnected) observer(m_connected);
    return handle;
}

void Presence::removeObserver(ObserverHandle handle)
{
    std::erase_if(m_observers, [handle](const Observer &o) { return o.handle == handle; });
}

QString Presence::addConnection(const QString &uid)
{
    if (!m_db) return {};
    if (auto valid = docdb::validateSegment(uid); !valid) {
        qWarning() << "[presence] not a user id:" << valid.error().message;
        return {};
    }
    const auto reference = userDocument(m_db, uid).collection(kConnections).document();
    Connection connection {uid, reference.id(), std::nullopt};
    if (const auto it = m_lastOnline.constFind(uid); it != m_lastOnline.cend()) connection.lastOnline = *it;
    m_connections.append(connection);
    // A failed write is left to the heartbeat, which writes every connection of this copy again.
    if (auto written
        = reference.set(connectionData(m_copyId, now() + expirySeconds(), connection.lastOnline));
        !written)
        qWarning() << "[presence] cannot add connection:" << written.error().message;
    return connection.id;
}

void Presence::setLastOnlineOnDisconnect(const QString &uid, qint64 seconds)
{
    m_lastOnline.insert(uid, seconds);
    for (auto &connection : m_connections) {
        if (connection.uid != uid) continue;
        connection.lastOnline = seconds;
        // Kept in the connection itself so that another copy can apply it after a crash of this one.
        if (!m_db) continue;
        const auto reference = userDocument(m_db, uid).collection(kConnections).document(connection.id);
        if (auto updated = reference.update({{"onDisconnect.lastOnline", seconds}});
            !updated && updated.error().code != ErrorCode::NotFound)
            qWarning() << "[presence] cannot register lastOnline:" << updated.error().message;
    }
}

void Presence::disconnect()
{
    const qint64 time = now();
    QList<Connection> ending = std::exchange(m_dropped, {});
    ending.append(std::exchange(m_connections, {}));
    auto registered = std::exchange(m_lastOnline, {});
    // Answering from what it kept of a server that is away, the copy writes nothing of presence: an
    // ending kept for later would wait on the machine for as long as the server keeps it out, for
    // good when the person's login was shut. The connections run out on the server by themselves,
    // and the person's next copy ends them there.
    if (!m_db || m_db->isServingFromCache()) {
        setConnected(false);
        return;
    }
    for (const auto &connection : std::as_const(ending)) {
        registered.remove(connection.uid);
        // What fails here expires and is swept by another copy.
        if (auto ended = endConnection(
                m_db, m_options.statusCollection, connection.uid, connection.id, connection.lastOnline, time);
            !ended)
            qWarning() << "[presence] cannot end connection:" << ended.error().message;
    }
    for (auto it = registered.cbegin(); it != registered.cend(); ++it) {
        if (docdb::validateSegment(it.key()).hasValue()) {
            auto written
                = userDocument(m_db, it.key()).set({{"lastOnline", it.value()}}, docdb::SetOptions::merge());
            if (!written) qWarning() << "[presence] cannot set lastOnline:" << written.error().message;
        }
    }
}

bool Presence::isOnline(docdb::Database *db, const QString &uid, qint64 now)
{
    if (!db || !docdb::validateSegment(uid)) return false;
    const auto live
        = userDocument(db, uid).collection(kConnections).whereGreaterThan("expiresAt", now).limit(1).get();
    return live && !live->isEmpty();
}

qint64 Presence::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentSecsSinceEpoch();
}

qint64 Presence::expirySeconds() const
{
    return std::max<qint64>(1, (m_options.expiry.count() + 999) / 1000);
}

void Presence::beat()
{
    if (!m_db) {
        setConnected(false);
        return;
    }
    // Under a server's access rules a copy writes only for its signed-in person, and the server
    // refuses a heartbeat of nobody's: signed out, the copy writes nothing.
    if (m_db->enforcesAccess() && m_observers.empty() && m_connections.isEmpty() && m_dropped.isEmpty()) {
        m_lastBeat.reset();
        setConnected(false);
        return;
    }
    // Answering from what it kept of a server that is away, the copy has lost the database: a
    // heartbeat kept for later would reach the server late, if ever, and say nothing true then; and
    // what it kept says nothing of connections renewed there since, so it sweeps none of them (a
    // team mate's, ended so, would be a write of another person's records the server refuses).
    if (m_db->isServingFromCache()) {
        dropConnections();
        return;
    }
    const qint64 time = now();
    // Other copies may have swept this copy's connections during such a pause.
    if (m_connected && m_lastBeat && time - *m_lastBeat > expirySeconds()) dropConnections();
    if (!endDropped(time) || !renew(time)) {
        dropConnections();
        return;
    }
    m_lastBeat = time;
    setConnected(true);
    sweep(time);
}

bool Presence::renew(qint64 time)
{
    const qint64 expiresAt = time + expirySeconds();
    auto batch = m_db->batch();
    batch.set(m_db->collection(kCopies).document(m_copyId), {{"expiresAt", expiresAt}});
    // A whole set, so that a connection swept by another copy meanwhile comes back.
    for (const auto &connection : std::as_const(m_connections)) {
        batch.set(userDocument(m_db, connection.uid).collection(kConnections).document(connection.id),
            connectionData(m_copyId, expiresAt, connection.lastOnline));
    }
    const auto committed = batch.commit();
    if (!committed && m_connected) qWarning() << "[presence] heartbeat failed:" << committed.error().message;
    return committed.hasValue();
}

void Presence::dropConnections()
{
    m_dropped.append(std::exchange(m_connections, {}));
    // Registrations belong to the lost connection; the owner registers again when it reconnects.
    m_lastOnline.clear();
    setConnected(false);
}

bool Presence::endDropped(qint64 time)
{
    while (!m_dropped.isEmpty()) {
        const auto &connection = m_dropped.constFirst();
        if (!endConnection(
                m_db, m_options.statusCollection, connection.uid, connection.id, connection.lastOnline, time))
            return false;
        m_dropped.removeFirst();
    }
    return true;
}

void Presence::sweep(qint64 time)
{
    const auto expired = m_db->collectionGroup(kConnections).whereLessThan("expiresAt", time).get();
    if (!expired) {
        qWarning() << "[presence] cannot look for expired connections:" << expired.error().message;
        return;
    }
    // Under a server's access rules a copy may end only its own people's connections; a team
    // mate's run out by themselves and are ended by that person's next copy.
    QSet<QString> own;
    for (const auto &connection : std::as_const(m_connections))
        own.insert(connection.uid);
    for (const auto &doc : expired->documents()) {
        const QStringList segments = doc.path().split(u'/');
        if (segments.size() != 4 || segments.at(0) != QLatin1String("users")) continue;
        if (m_db->enforcesAccess() && !own.contains(segments.at(1))) continue;
        std::optional<qint64> lastOnline;
        if (const QJsonValue value = doc.get(QStringLiteral("onDisconnect.lastOnline")); value.isDouble())
            lastOnline = qint64(value.toDouble());
        if (auto ended
            = endConnection(m_db, m_options.statusCollection, segments.at(1), doc.id(), lastOnline, time);
            !ended)
            qWarning() << "[presence] cannot end expired connection:" << ended.error().message;
    }

    const auto stale = m_db->collection(kCopies).whereLessThan("expiresAt", time).get();
    if (!stale) return;
    auto batch = m_db->batch();
    for (const auto &doc : stale->documents())
        batch.remove(doc.reference());
    if (batch.size() > 0) {
        if (auto removed = batch.commit(); !removed)
            qWarning() << "[presence] cannot remove stale heartbeats:" << removed.error().message;
    }
}

void Presence::setConnected(bool connected)
{
    if (m_connected == connected) return;
    m_connected = connected;
    Q_EMIT connectedChanged(connected);
    // An observer may remove itself or others while being called.
    QList<ObserverHandle> handles;
    for (const auto &observer : m_observers)
        handles.append(observer.handle);
    for (const ObserverHandle handle : handles) {
        const auto it = std::find_if(m_observers.begin(), m_observers.end(),
            [handle](const Observer &o) { return o.handle == handle; });
        if (it == m_observers.end() || (it->hasContext && !it->context)) continue;
        const auto callback = it->callback;
        callback(connected);
    }
}

} // namespace presence

#include "moc_presence.cpp"
