#pragma once

#include "model/result.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace docdb {
class Database;
}

namespace presence {

using ObserverHandle = quint64;

/// Whether this program copy is connected to the shared database, and the connections of signed-in
/// users with what must happen when one ends.
///
/// Every live connection of a user is a document "users/<uid>/connections/<auto id>" holding true and
/// an expiry that this copy renews by a heartbeat. A connection ends cleanly through disconnect()
/// (sign-out, exit, destruction) or, when a copy stops without saying so, once its expiry has
/// passed: any running copy then removes it. Ending a connection sets "users/<uid>/lastOnline" to the
/// time registered with setLastOnlineOnDisconnect() and, when the user has no live connection left,
/// writes {"online": false, "last_changed": now} into the field "online" of the user's status
/// document (by default "USER/<uid>"), so that others see the user offline.
///
/// A copy that loses the database (a failed heartbeat write, a shared server answered from the
/// copy's offline documents, or a pause longer than the expiry such as a suspended machine) treats its
/// connections as dropped: they end, with their disconnect actions, as soon as the database can be reached
/// again, and the flag goes false and then true, so that the owner adds a fresh connection on reconnection.
/// Such a copy that disconnects or ends writes nothing: its connections run out on the server.
/// Expiry times are seconds since 1970.
class Presence : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds heartbeat {15000};
        // Rounded up to whole seconds; should span a few heartbeats.
        std::chrono::milliseconds expiry {45000};
        // Seconds since 1970; the system clock when not set.
        std::function<qint64()> clock;
        // Collection of the users' status documents.
        QString statusCollection = QStringLiteral("USER");
    };

    explicit Presence(docdb::Database *db, QObject *parent = nullptr);
    Presence(docdb::Database *db, Options options, QObject *parent = nullptr);
    /// Ends this copy's connections cleanly.
    ~Presence() override;

    /// The connection flag: false until the first heartbeat has reached the database.
    bool isConnected() const;
    /// Calls `observer` with the current flag at once and then at every change, on the owning
    /// thread, until removed or until `context` is destroyed.
    ObserverHandle observeConnected(QObject *context, std::function<void(bool connected)> observer);
    void removeObserver(ObserverHandle handle);

    /// Adds a live connection of the user, removed when this copy disconnects. Returns its id, or an
    /// empty string when `uid` is not a valid document id.
    QString addConnection(const QString &uid);
    /// Registers that "users/<uid>/lastOnline" is set to `seconds` when this copy disconnects.
    void setLastOnlineOnDisconnect(const QString &uid, qint64 seconds);
    /// Ends every connection of this copy now, running their disconnect actions.
    void disconnect();

    /// True when the user has a live (unexpired) connection in any program copy.
    static bool isOnline(docdb::Database *db, const QString &uid, qint64 now);
    // The index the liveness query needs. A copy under a server's access rules cannot make it: the
    // administrator's setup does.
    static Result<void> prepare(docdb::Database &db);

Q_SIGNALS:
    void connectedChanged(bool connected);

private:
    struct Connection {
        QString uid;
        QString id;
        std::optional<qint64> lastOnline;
    };
    struct Observer {
        ObserverHandle handle = 0;
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void(bool)> callback;
    };

    qint64 now() const;
    qint64 expirySeconds() const;
    void beat();
    bool renew(qint64 now);
    void dropConnections();
    bool endDropped(qint64 now);
    void sweep(qint64 now);
    void setConnected(bool connected);

    QPointer<docdb::Database> m_db;
    Options m_options;
    QString m_copyId;
    QTimer m_timer;
    bool m_connected = false;
    std::optional<qint64> m_lastBeat;
    QList<Connection> m_connections;
    // Lost while cut off from the database; their disconnect actions are still due.
    QList<Connection> m_dropped;
    QHash<QString, qint64> m_lastOnline;
    std::vector<Observer> m_observers;
    ObserverHandle m_nextHandle = 1;
};

} // namespace presence
