/*
 * Gives store tests a complete store that lives in memory, apart from a settings file in a
 * temporary folder. The constructor makes the settings, database and cache. A test then sets
 * whatever optional services it wants, seeds documents with put or putRaw, and builds either a
 * single model from context() or the whole manager with makeStore(). Both take raw pointers to
 * what the fixture owns, so services must be set first and the fixture must outlive the models.
 * The free functions below make records with few fields filled in, leaving the rest at their
 * defaults.
 */
#pragma once

#include "platform/auth/auth.h"
#include "platform/docdb/docdb.h"
#include "platform/keychain/keychain.h"
#include "store/firestoremanager.h"
#include "store/localcache.h"
#include "store/schemarepair.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Records what the store hands to the schema repair.
class RecordingRepair : public SchemaRepair {
public:
    struct DecodeCall {
        QString teamId;
        QString path;
        FeatureType kind;
    };
    QList<DecodeCall> decodeCalls;
    QStringList repairedKeys;
    QStringList missingKeyRepairs;
    // What repairDocuments answers.
    bool documentsRepaired = true;

    void handleDecodeError(const AppTeam &team, const DecodeFailure &failure, FeatureType kind) override
    {
        decodeCalls.append({team.id, failure.path, kind});
    }
    // The key is noted before the answer is given, so a test sees the request even when
    // documentsRepaired is false.
    QCoro::Task<bool> repairDocuments(AppTeam, QString missingKey) override
    {
        repairedKeys.append(missingKey);
        co_return documentsRepaired;
    }
    void repairMissingKey(const AppTeam &, const QString &key, FeatureType) override
    {
        missingKeyRepairs.append(key);
    }
};

// A store over a fresh in-memory database, a settings file of its own, an in-memory keychain and
// in-memory accounts. The clock stands still at `now`.
struct StoreFixture {
    static constexpr qint64 now = 1'720'000'000;

    // The declaration order matters: members are destroyed in reverse, so the store goes first,
    // then the cache and the database, and the folder last, after QSettings has written its file
    // there.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    MemoryKeychain keychain;
    auth::MemoryAuth auth;
    std::unique_ptr<docdb::Database> db;
    std::unique_ptr<LocalCache> cache;
    RecordingRepair repair;
    std::unique_ptr<FirestoreManager> store;
    // Optional services a test may set before it makes the store; none by default.
    VemorClient *client = nullptr;
    presence::Presence *presence = nullptr;
    messaging::Messaging *messaging = nullptr;
    imagecache::ImageCache *images = nullptr;
    DesktopPanels *filePanels = nullptr;
    // Runs the store's timed steps (a test's own clock); the event loop's timer when not set.
    Scheduler schedule;

    StoreFixture()
    {
        settings
            = std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        auto opened = docdb::Database::openInMemory();
        if (opened) db = std::move(*opened);
        cache = std::make_unique<LocalCache>(*settings, &keychain);
    }

    // Private lists go to files of a folder of their own, as in the program.
    void usePrivateFolder()
    {
        // This replaces the cache made by the constructor, so a context() taken earlier would
        // point at the destroyed one. Call it before context() or makeStore().
        cache = std::make_unique<LocalCache>(*settings, &keychain, dir.filePath(QStringLiteral("private")));
    }

    StoreContext context()
    {
        return StoreContext {db.get(), &auth, cache.get(), client, &repair, presence, messaging, images};
    }

    // The services, scheduler and panels are read at this moment; setting them on the fixture
    // afterwards does not reach this store. A second call destroys the previous store, and with it
    // whatever an earlier returned reference named.
    FirestoreManager &makeStore(std::chrono::milliseconds toastDuration = std::chrono::milliseconds(2000))
    {
        FirestoreManager::Options options;
        options.context = context();
        options.clock = [] { return now; };
        options.toastDuration = toastDuration;
        options.schedule = schedule;
        options.panels = filePanels;
        store = std::make_unique<FirestoreManager>(options);
        return *store;
    }

    // By default a failing QVERIFY2 returns from this helper alone: the calling test is marked as
    // failed but runs on.
    template<class T> void put(const QString &path, const T &record)
    {
        const Result<void> written = db->document(path).set(docdb::FieldMap(toJson(record)));
        QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
    }

    // Writes the JSON as it stands, which allows records that lack fields a whole AppUser or
    // AppTeam would have.
    void putRaw(const QString &path, const QJsonObject &data)
    {
        const Result<void> written = db->document(path).set(docdb::FieldMap(data));
        QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
    }
};

inline AppUser makeUser(const QString &id, const QString &teamId)
{
    AppUser user;
    user.id = id;
    user.name = id;
    user.teamId = teamId;
    return user;
}

// No leader is set here. The two shipping statuses give tests a nested value that must survive a
// write to its neighbour.
inline AppTeam makeTeam(const QString &id, const QStringList &members)
{
    AppTeam team;
    team.id = id;
    team.teamName = QStringLiteral("Atelier");
    team.TeamCountry = QStringLiteral("Italia");
    team.member = members;
    team.preference.shippingStatus = {QStringLiteral("待操作"), QStringLiteral("运输中")};
    return team;
}

inline Order makeOrder(const QString &id, const QString &status)
{
    Order order;
    order.id = id;
    order.status = status;
    return order;
}

inline OrderLineItem makeItem(const QString &id, const QString &teamId, const QString &status)
{
    OrderLineItem item;
    item.id = id;
    item.teamId = teamId;
    item.status = status;
    return item;
}

inline Shipping makeShipping(const QString &id, const QString &status)
{
    Shipping shipping;
    shipping.id = id;
    shipping.status = status;
    return shipping;
}

template<class T> QStringList idsOf(const QList<T> &records)
{
    QStringList ids;
    for (const T &record : records)
        ids << record.id;
    return ids;
}
