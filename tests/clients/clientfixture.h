#pragma once

#include "app/areas.h"
#include "backend/network.h"
#include "backend/vemorclient.h"
#include "clients/data/clientmodel.h"
#include "clients/data/clientsdata.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "platform/docdb/sqlitebackend.h"
#include "store/storefixture.h"
#include "support/faultybackend.h"
#include "support/loopbackserver.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace std::chrono_literals;
using testsupport::CannedReply;

// A store over an in-memory database that can be made to fail, signed in to team "t1" as "u1",
// with the backend on loopback; the areas' data and the program's Navigator over it.
struct ClientFixture : StoreFixture {
    testsupport::LoopbackServer server;
    std::unique_ptr<Network> network;
    std::unique_ptr<VemorClient> vemor;
    testsupport::FaultyBackend *backend = nullptr;
    std::unique_ptr<Areas> areas;

    ClientFixture()
    {
        auto inner = docdb::SqliteBackend::open(QStringLiteral(":memory:"));
        Q_ASSERT(inner);
        auto faulty = std::make_unique<testsupport::FaultyBackend>(std::move(*inner));
        backend = faulty.get();
        db = std::make_unique<docdb::Database>(std::move(faulty));
        settings->setValue(QStringLiteral("networkMode"), QStringLiteral("sdk"));
        Network::Options options;
        options.host = server.origin();
        options.settings = settings.get();
        options.keychain = &keychain;
        options.clock = [] { return now; };
        options.timeout = 2000ms;
        options.monitorReachability = false;
        network = std::make_unique<Network>(std::move(options));
        vemor = std::make_unique<VemorClient>(
            VemorClient::Options {network.get(), settings.get(), db.get(), {}});
        client = vemor.get();
        usePrivateFolder();
    }

    // A new store with the areas over it; the earlier store and areas go.
    FirestoreManager &makeStore(std::chrono::milliseconds toastDuration = std::chrono::milliseconds(2000))
    {
        areas.reset();
        FirestoreManager &s = StoreFixture::makeStore(toastDuration);
        areas = std::make_unique<Areas>(s);
        return s;
    }

    // The store with team "t1" (grades given) and user "u1"; the client listener runs.
    FirestoreManager &start(const QList<ClientLevel> &levels = {})
    {
        FirestoreManager &s = makeStore(200ms);
        AppTeam team = makeTeam(QStringLiteral("t1"), {QStringLiteral("u1")});
        team.preference.clientLevel = levels;
        s.team()->setTeam(team);
        s.user()->setCurrentUser(makeUser(QStringLiteral("u1"), QStringLiteral("t1")));
        clients()->setTeam(team);
        return s;
    }

    // The client book, the clients area's data and the Navigator of the latest store.
    ClientModel *clients() const { return &areas->clients->model(); }
    ClientsData &data() const { return *areas->clients; }
    Session &session() const { return areas->session; }
    Navigator &navigator() const { return areas->navigator(); }

    static Client makeClient(const QString &id, qint64 number, const QString &name = QString())
    {
        Client client;
        client.id = id;
        client.clientId = number;
        client.name = name.isEmpty() ? QStringLiteral("客户%1").arg(number) : name;
        return client;
    }

    void putClient(const Client &client) { put(docpath::client(u"t1", client.id), client); }

    QJsonObject document(const QString &path)
    {
        const Result<docdb::DocumentSnapshot> snapshot = db->document(path).get();
        return snapshot && snapshot->exists() ? snapshot->data() : QJsonObject();
    }

    int count(const QString &collection)
    {
        const Result<docdb::QuerySnapshot> snapshot = db->collection(collection).get();
        return snapshot ? int(snapshot->size()) : -1;
    }
};
