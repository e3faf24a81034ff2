#include "accounts/loginview.h"
#include "accounts/onboardingview.h"
#include "accounts/serverkeydialog.h"
#include "accounts/teamsettingview.h"
#include "app/areas.h"
#include "app/contentview.h"
#include "app/launchview.h"
#include "app/serverkeyquestion.h"
#include "app/vemorapp.h"
#include "backend/network.h"
#include "backend/vemorclient.h"
#include "clients/data/clientmodel.h"
#include "clients/data/clientsdata.h"
#include "finance/data/financedata.h"
#include "finance/data/ledgermodel.h"
#include "finance/financetiles.h"
#include "finance/financeview.h"
#include "finance/ledgerview.h"
#include "model/dates.h"
#include "model/docpaths.h"
#include "orders/data/orderoperations.h"
#include "orders/data/ordersdata.h"
#include "platform/analytics/analytics.h"
#include "platform/auth/databaseauth.h"
#include "platform/docdb/docdb.h"
#include "platform/docdb/offlinestore.h"
#include "platform/docdb/postgresaccess.h"
#include "platform/docdb/postgresbackend.h"
#include "platform/docdb/postgresconnection.h"
#include "platform/keychain/keychain.h"
#include "platform/presence/presence.h"
#include "products/data/productmodel.h"
#include "products/data/productsdata.h"
#include "shipping/data/shippingdata.h"
#include "shipping/data/shippingoperations.h"
#include "store/firestoremanager.h"
#include "store/indexes.h"
#include "store/localcache.h"
#include "store/usermodel.h"
#include "support/pgcluster.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "support/virtualtimers.h"
#include "ui/inputfields.h"
#include "ui/pickers.h"
#include "ui/style.h"
#include "ui/toastoverlay.h"

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <qcoro/qcorotask.h>
#include <sqlite3.h>
#include <unistd.h>

namespace tst_sharedserver {

using namespace std::chrono_literals;

namespace {

QStringList idsOf(const QList<Order> &orders)
{
    QStringList ids;
    for (const Order &order : orders)
        ids << order.id;
    return ids;
}

// The code blocks of a Markdown text (indented by four spaces or more, after an empty line), each
// without its indentation.
QStringList codeBlocks(const QString &markdown)
{
    QStringList blocks;
    QStringList block;
    qsizetype indent = -1;
    bool afterEmpty = true;
    const auto close = [&] {
        while (!block.isEmpty() && block.last().isEmpty())
            block.removeLast();
        if (!block.isEmpty()) blocks.append(block.join(u'\n'));
        block.clear();
        indent = -1;
    };
    for (const QString &line : markdown.split(u'\n')) {
        qsizetype leading = 0;
        while (leading < line.size() && line.at(leading) == u' ')
            ++leading;
        const bool empty = leading == line.size();
        if (indent >= 0 && (empty || leading >= indent)) {
            block.append(empty ? QString() : line.mid(indent));
        } else {
            close();
            if (!empty && leading >= 4 && afterEmpty) {
                indent = leading;
                block.append(line.mid(indent));
            }
        }
        afterEmpty = empty;
    }
    close();
    return blocks;
}

// The README's steps that make the shared server's roles and database on PostgreSQL (the blocks
// that feed psql its SQL, and the superuser's step from the file that comes with the program), as a
// script for the shell run in that file's folder: the host's own steps (installing, starting its
// cluster) left out, and the server reached through the environment instead of as the postgres
// account. Empty, with \a error set, when a step holds a command that is none of these.
QString serverSteps(const QString &readme, QString *error)
{
    QStringList script;
    for (const QString &block : codeBlocks(readme)) {
        if (!block.contains(u"<<'SQL'")) continue;
        bool inSql = false;
        for (QString line : block.split(u'\n')) {
            if (inSql) {
                inSql = line != u"SQL";
            } else if (line.startsWith(u"apt-get ") || line.startsWith(u"pg_ctlcluster ")) {
                continue;
            } else {
                line.replace(QStringLiteral("runuser -u postgres -- "), QString());
                if (!line.startsWith(u"psql ") && !line.startsWith(u"createdb ")) {
                    *error = QStringLiteral("A step the test does not know: ") + line;
                    return {};
                }
                inSql = line.endsWith(u"<<'SQL'");
            }
            script.append(line);
        }
    }
    return script.join(u'\n') + u'\n';
}

} // namespace

// Program copies of a team on a throwaway PostgreSQL server with its access rules, each on a machine
// of its own (settings, keychain, offline copy), driven through their pages: joining while running,
// an outage with a queued edit and a new order, a start while the server is down, and a removal.

class TestSharedServer : public QObject {
    Q_OBJECT

private:
    // What outlives a run of the program on one computer.
    struct Machine {
        QTemporaryDir dir;
        MemoryKeychain keychain;
        std::unique_ptr<QSettings> settings;
        // What the person types when asked for the team server's key (nothing: they cancel), and how
        // often they were asked.
        QByteArray serverKey;
        int keyAsked = 0;
        // The program's own question (a dialog over the window, which the test answers) instead of
        // the typed key above, once the window is up.
        bool dialogAsks = false;
        // How long this copy's connection lasts after its last heartbeat.
        std::chrono::milliseconds presenceExpiry {45000};
        Machine()
        {
            settings
                = std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
            settings->setValue(QStringLiteral("networkWarning"), true);
        }
        QString offlineFile() const { return dir.filePath(QStringLiteral("offline-test.sqlite")); }
    };

    // One run of the program on a machine.
    struct Copy {
        testsupport::VirtualTimers timers;
        std::unique_ptr<docdb::Database> db;
        // What the server refused of the changes this copy kept while it could not reach it.
        QStringList refused;
        std::unique_ptr<auth::DatabaseAuth> auth;
        std::unique_ptr<presence::Presence> presence;
        std::unique_ptr<LocalCache> cache;
        std::unique_ptr<Network> network;
        std::unique_ptr<VemorClient> client;
        std::unique_ptr<FirestoreManager> store;
        std::unique_ptr<Areas> areas;
        std::unique_ptr<LaunchView> gate;

        Copy(Machine &machine, const QString &server)
        {
            // As the program starts: the server key kept on the machine, else asked for once; a person
            // kept on the machine starts on their own login whatever the shared login says of the key,
            // and so does one who declined to give it.
            const QString keyName = auth::serverKeyName(sharedServerName(server));
            QByteArray key
                = QCoro::waitFor(machine.keychain.read(keyName)).valueOr({}).value_or(QByteArray());
            docdb::PostgresBackend::Options dbOptions;
            dbOptions.offlineStorePath = machine.offlineFile();
            dbOptions.startWhenUnreachable = true;
            dbOptions.startWhenKeyRefused
                = QCoro::waitFor(auth::DatabaseAuth::keepsOwnLogin(&machine.keychain));
            dbOptions.connectTimeoutSeconds = 2;
            dbOptions.firstReconnectDelayMs = 50;
            dbOptions.maxReconnectDelayMs = 200;
            dbOptions.addressPassword = key;
            auto backend = docdb::PostgresBackend::open(server, dbOptions);
            if (!backend && backend.error().code == ErrorCode::Unauthenticated) {
                ++machine.keyAsked;
                if (!machine.serverKey.isEmpty()) key = machine.serverKey;
                dbOptions.startWhenKeyRefused = machine.serverKey.isEmpty();
                dbOptions.addressPassword = key;
                backend = docdb::PostgresBackend::open(server, dbOptions);
                if (backend && !machine.serverKey.isEmpty())
                    (void)QCoro::waitFor(machine.keychain.write(keyName, key));
            }
            if (!backend) qFatal("%s", qPrintable(backend.error().message));
            db = std::make_unique<docdb::Database>(std::move(*backend));
            QObject::connect(db.get(), &docdb::Database::writesRefused, db.get(),
                [this](const Error &error, const QStringList &paths) {
                    refused << paths.join(u' ') + QStringLiteral(": ") + error.message;
                });
            auth::DatabaseAuth::Options authOptions;
            authOptions.serverKey = key;
            authOptions.askServerKey = [&machine, this](QString asked,
                                           ServerKeyAsk why) -> QCoro::Task<std::optional<QByteArray>> {
                ++machine.keyAsked;
                if (machine.dialogAsks) {
                    QCoro::Task<std::optional<QByteArray>> question
                        = askServerKeyOver(gate.get(), store.get(), asked, why);
                    co_return co_await std::move(question);
                }
                co_return machine.serverKey.isEmpty() ? std::nullopt
                                                      : std::optional<QByteArray>(machine.serverKey);
            };
            authOptions.serverKeyChanged = [documents = db.get()](const QByteArray &given) {
                if (auto *server = dynamic_cast<docdb::PostgresBackend *>(documents->backend()))
                    server->setAddressPassword(given);
            };
            authOptions.hashCost = auth::secrets::HashCost::Minimum;
            authOptions.outboxFolder = machine.dir.filePath(QStringLiteral("outbox"));
            authOptions.startWhenUnreachable = true;
            docdb::Database *documents = db.get();
            authOptions.sessionChanged = [documents](const auth::ServerSession &session) {
                auto *server = dynamic_cast<docdb::PostgresBackend *>(documents->backend());
                if (server)
                    (void)server->bindSession(
                        {session.login, session.loginSecret, session.sessionId, session.secret});
            };
            auto accounts = auth::DatabaseAuth::openPostgres(server, &machine.keychain, authOptions);
            if (!accounts) qFatal("%s", qPrintable(accounts.error().message));
            auth = std::move(*accounts);
            presence::Presence::Options presenceOptions;
            presenceOptions.heartbeat = 100ms;
            presenceOptions.expiry = machine.presenceExpiry;
            presence = std::make_unique<presence::Presence>(db.get(), presenceOptions);
            cache = std::make_unique<LocalCache>(*machine.settings, &machine.keychain);
            Network::Options networkOptions;
            networkOptions.settings = machine.settings.get();
            networkOptions.keychain = &machine.keychain;
            networkOptions.monitorReachability = false;
            networkOptions.identity = accountIdentity(auth.get());
            network = std::make_unique<Network>(networkOptions);
            client = std::make_unique<VemorClient>(
                VemorClient::Options {network.get(), machine.settings.get(), db.get(), {}});
            FirestoreManager::Options options;
            options.context
                = StoreContext {db.get(), auth.get(), cache.get(), client.get(), nullptr, presence.get()};
            options.schedule = timers.scheduler();
            store = std::make_unique<FirestoreManager>(options);
            // The computer's network reports after the store is there, which tells a shared server
            // that keeps the copy out as the network's loss.
            network->applyReachability(http::Reachability::Reachable);
            areas = std::make_unique<Areas>(*store);
            gate = std::make_unique<LaunchView>(*areas, [] {});
            gate->resize(1400, 800);
            gate->show();
            QCoro::waitFor(auth->restoreSession());
            store->start();
            restoreSessionWhenServerReturns(*db, *auth, store.get());
        }
        ~Copy()
        {
            gate.reset();
            areas.reset();
            store.reset();
            presence.reset();
        }

        LaunchView::Layer layer() const { return gate->layer(); }
        LoginView *login() const { return qobject_cast<LoginView *>(gate->mainLayer()); }
        OnboardingView *onboarding() const { return qobject_cast<OnboardingView *>(gate->mainLayer()); }
        const AppUser &user() const { return store->user()->currentUser(); }
        const AppTeam &team() const { return store->team()->team(); }
        ClientModel &clients() const { return areas->clients->model(); }
        QStringList clientNames() const
        {
            QStringList names;
            for (const Client &client : clients().clientList())
                names << client.name;
            names.sort();
            return names;
        }
        TeamSettingView *teamPage() const
        {
            gate->contentView()->setSelectedTab(Tab::sixth);
            // The settings screen opens on the support page; the team page is its "团队" tile.
            if (!gate->contentView()->findChild<TeamSettingView *>()) {
                auto *tile = gate->contentView()->findChild<QWidget *>(QStringLiteral("tile:团队"));
                if (!tile) return nullptr;
                QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
            }
            auto *page = gate->contentView()->findChild<TeamSettingView *>();
            if (page && !QTest::qWaitFor([page] { return page->isloaded(); })) return nullptr;
            return page;
        }
    };

    static void signUp(Copy &copy, const QString &name, const QString &email)
    {
        LoginView *login = copy.login();
        QVERIFY(login);
        login->switchPage(false);
        login->setUsernicename(name);
        login->setEmail(email);
        login->setPassword(QStringLiteral("pass-") + name);
        QCoro::waitFor(login->signUp());
    }

    // The documents under \a prefix the machine's offline copy holds.
    static int keptDocuments(const Machine &machine, const QString &prefix)
    {
        sqlite3 *file = nullptr;
        if (sqlite3_open_v2(machine.offlineFile().toUtf8().constData(), &file, SQLITE_OPEN_READONLY, nullptr)
            != SQLITE_OK) {
            sqlite3_close_v2(file);
            return -1;
        }
        sqlite3_stmt *statement = nullptr;
        int count = -1;
        if (sqlite3_prepare_v2(
                file, "SELECT count(*) FROM documents WHERE path LIKE ?1 || '%'", -1, &statement, nullptr)
            == SQLITE_OK) {
            const QByteArray like = prefix.toUtf8();
            sqlite3_bind_text(statement, 1, like.constData(), int(like.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
        sqlite3_close_v2(file);
        return count;
    }

    // Makes the machine's offline copy as an older program left it: without a note of whether the
    // server has access rules.
    static bool forgetKeptRules(const Machine &machine)
    {
        sqlite3 *file = nullptr;
        const bool done = sqlite3_open_v2(machine.offlineFile().toUtf8().constData(), &file,
                              SQLITE_OPEN_READWRITE, nullptr)
                == SQLITE_OK
            && sqlite3_exec(file, "DELETE FROM meta WHERE key = 'accessRules'", nullptr, nullptr, nullptr)
                == SQLITE_OK
            && sqlite3_changes(file) == 1;
        sqlite3_close_v2(file);
        return done;
    }

    // The question for the server key that the window shows now; none while none is up.
    static ServerKeyDialog *keyQuestion(const Copy &copy)
    {
        for (ServerKeyDialog *dialog : copy.gate->findChildren<ServerKeyDialog *>())
            if (dialog->isVisible()) return dialog;
        return nullptr;
    }

    // The sign-ups of the tests before do not count against the one that runs now.
    void forgetSignUps()
    {
        QString error;
        QVERIFY2(
            m_cluster->execute(QStringLiteral("DELETE FROM vemor_sign_ups"), &error, QStringLiteral("vemor")),
            qPrintable(error));
    }

    // The login role the server keeps for the person \a uid.
    QString loginOf(const QString &uid)
    {
        auto owner = docdb::postgres::Connection::open(
            *docdb::postgres::ConnectionString::parse(m_cluster->connectionString(QStringLiteral("vemor"))),
            {});
        if (!owner) return {};
        const auto role = (*owner)->exec("SELECT role FROM vemor_logins WHERE uid = $1", {uid.toUtf8()});
        return role && role->rows() == 1 ? role->text(0, 0) : QString();
    }

    // Runs \a statements as the database's owner; empty, or what the server said against one.
    QString asOwner(const QList<QByteArray> &statements)
    {
        auto owner = docdb::postgres::Connection::open(
            *docdb::postgres::ConnectionString::parse(m_ownerAddress), {});
        if (!owner) return owner.error().message;
        for (const QByteArray &sql : statements) {
            const auto done = (*owner)->exec(sql);
            if (!done) return done.error().message;
        }
        return {};
    }

    std::unique_ptr<testsupport::PgCluster> m_cluster;
    QString m_ownerAddress; // the administrator's, for the setup
    QString m_members; // the copies' shared login, without its key (as the settings name it)
    QByteArray m_serverKey; // what the setup made
    std::unique_ptr<docdb::Database> m_owner; // what the server holds, read past the rules

    void stopServer()
    {
        QString error;
        QVERIFY2(m_cluster->stop(&error), qPrintable(error));
    }
    void startServer()
    {
        QString error;
        QVERIFY2(m_cluster->restart(&error), qPrintable(error));
    }

    // Lea makes the team "Atelier"; Max signs up with the program open, shows his key, and is let in:
    // his client list fills at once and follows what Lea adds.
    void teamOfTwo(std::unique_ptr<Copy> &lea, Machine &leasMachine, std::unique_ptr<Copy> &max,
        Machine &maxsMachine, const QString &tag)
    {
        leasMachine.serverKey = m_serverKey;
        maxsMachine.serverKey = m_serverKey;
        lea = std::make_unique<Copy>(leasMachine, m_members);
        QTRY_COMPARE(lea->layer(), LaunchView::Layer::SignIn);
        signUp(*lea, QStringLiteral("Lea"), QStringLiteral("lea%1@example.com").arg(tag));
        QTRY_COMPARE(lea->layer(), LaunchView::Layer::Onboarding);
        OnboardingView *onboarding = lea->onboarding();
        onboarding->setJoinATeam(2);
        onboarding->confirmChoice();
        QTest::keyClicks(
            onboarding->findChild<ui::RealTimeTextField *>(QStringLiteral("teamName"))->lineEdit(),
            QStringLiteral("Atelier"));
        onboarding->findChild<ui::pickerMac *>(QStringLiteral("country"))
            ->setSelection(QStringLiteral("France"));
        QCoro::waitFor(onboarding->createTeam());
        QTRY_COMPARE(lea->layer(), LaunchView::Layer::Main);
        const QString teamId = lea->team().id;
        QTRY_COMPARE(lea->clients().clientList().size(), 2);

        max = std::make_unique<Copy>(maxsMachine, m_members);
        QTRY_COMPARE(max->layer(), LaunchView::Layer::SignIn);
        signUp(*max, QStringLiteral("Max"), QStringLiteral("max%1@example.com").arg(tag));
        QTRY_COMPARE(max->layer(), LaunchView::Layer::Onboarding);
        const QString maxId = max->user().id;
        max->onboarding()->setJoinATeam(1);
        max->onboarding()->confirmChoice();
        const QString key
            = max->db->document(docpath::user(maxId)).get()->get(QStringLiteral("bindKey")).toString();
        QVERIFY(!key.isEmpty());
        TeamSettingView *leasPage = lea->teamPage();
        QVERIFY(leasPage && leasPage->isLeader());
        leasPage->setInput(key);
        QCoro::waitFor(leasPage->lookUpMemberKey());
        QCOMPARE(leasPage->bindresult().id, maxId);
        QCoro::waitFor(leasPage->bindFoundMember());
        QTRY_COMPARE_WITH_TIMEOUT(max->layer(), LaunchView::Layer::Main, 10000);
        QCOMPARE(max->team().id, teamId);
        QTRY_COMPARE_WITH_TIMEOUT(max->clients().clientList().size(), 2, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("TZ", "Asia/Shanghai");
        ui::installAppStyle();
        static QTemporaryDir analyticsDir;
        Analytics::setLogFilePath(analyticsDir.filePath(QStringLiteral("analytics.jsonl")));
        QString error;
        // The README's roles are "vemor" and "vemor_owner": the cluster's superuser is another.
        testsupport::PgCluster::Options clusterOptions;
        clusterOptions.superuser = QStringLiteral("postgres");
        m_cluster = testsupport::PgCluster::start(clusterOptions, &error);
        QVERIFY2(m_cluster, qPrintable(error));
        // As the README's administrator, its steps as printed there, piped to the shell without a
        // terminal (as over ssh or from a script): the roles, the database, the superuser's grants.
        QFile readme(QStringLiteral(VEMOR_SOURCE_DIR "/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString steps = serverSteps(QString::fromUtf8(readme.readAll()), &error);
        QVERIFY2(steps.contains(u"vemor_owner") && steps.contains(u"-f - < postgressuperuser.sql"),
            qPrintable(error + steps));
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"),
            testsupport::PgCluster::binaryFolder() + u':' + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("PGHOST"), m_cluster->socketDirectory());
        environment.insert(QStringLiteral("PGPORT"), QString::number(m_cluster->port()));
        environment.insert(QStringLiteral("PGUSER"), QStringLiteral("postgres"));
        shell.setProcessEnvironment(environment);
        // Where the administrator copied the superuser's file to.
        shell.setWorkingDirectory(QStringLiteral(VEMOR_SOURCE_DIR "/src/platform/docdb"));
        // No terminal to ask on: what would ask reads the script itself.
        shell.setChildProcessModifier([] { setsid(); });
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-s")});
        shell.write(steps.toUtf8());
        shell.closeWriteChannel();
        QVERIFY(shell.waitForFinished(60000));
        const QString printed = QString::fromUtf8(shell.readAllStandardOutput());
        QVERIFY2(shell.exitCode() == 0, qPrintable(printed + shell.readAllStandardError()));
        static const QRegularExpression ownerPassword(QStringLiteral("The password of vemor_owner: (\\S+)"));
        const QString password = ownerPassword.match(printed).captured(1);
        QVERIFY2(!password.isEmpty(), qPrintable(printed));
        // The owner signs in with the password the steps printed.
        QVERIFY2(m_cluster->setAuthentication({QStringLiteral("local all vemor_owner scram-sha-256"),
                                                  QStringLiteral("local all all trust")},
                     &error),
            qPrintable(error));
        const QString owner = m_cluster->connectionString(QStringLiteral("vemor"))
                                  .replace(QStringLiteral("user=postgres"),
                                      QStringLiteral("user=vemor_owner password=") + password);
        m_ownerAddress = owner;
        const Result<void> setUp
            = setUpSharedServer(owner, QStringLiteral("vemor"), QByteArray(), &m_serverKey);
        QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().message));
        QVERIFY(!m_serverKey.isEmpty());
        QVERIFY2(m_cluster->setAuthentication({QStringLiteral("local all vemor scram-sha-256"),
                                                  QStringLiteral("local all +vemor_member scram-sha-256"),
                                                  QStringLiteral("local all vemor_owner scram-sha-256"),
                                                  QStringLiteral("local all all trust")},
                     &error),
            qPrintable(error));
        m_members = m_cluster->connectionString(QStringLiteral("vemor"))
                        .replace(QStringLiteral("user=postgres"), QStringLiteral("user=vemor"));
        auto reader = docdb::Database::openPostgres(owner);
        QVERIFY(reader);
        m_owner = std::move(*reader);
    }

    // The first start on a computer asks for the server key once and keeps it; a signed-in copy
    // finds the indexes the setup made (under the rules it can neither make nor drop them).
    void aCopyAsksForTheKeyOnceAndFindsTheIndexes()
    {
        Machine machine;
        machine.serverKey = m_serverKey;
        {
            Copy copy(machine, m_members);
            QCOMPARE(machine.keyAsked, 1);
            QTRY_COMPARE(copy.layer(), LaunchView::Layer::SignIn);
            signUp(copy, QStringLiteral("Ida"), QStringLiteral("ida@example.com"));
            QTRY_COMPARE(copy.layer(), LaunchView::Layer::Onboarding);
            const Result<void> applied = copy.db->applyIndexes(programIndexes());
            QVERIFY2(applied, qPrintable(applied ? QString() : applied.error().message));
        }
        Copy again(machine, m_members);
        QTRY_COMPARE(again.layer(), LaunchView::Layer::Onboarding);
        QCOMPARE(machine.keyAsked, 1);
    }

    // A wrong or missing key is said plainly, after the person was asked.
    void aWrongKeyIsSaidPlainly_data()
    {
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QList<ServerKeyAsk>>("asks");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong") << QByteArray() << QByteArray("not-the-key")
                               << QList<ServerKeyAsk> {ServerKeyAsk::Missing, ServerKeyAsk::Wrong}
                               << QStringLiteral("团队服务器的密钥不正确，请向管理员索取正确的密钥");
        QTest::newRow("none given") << QByteArray() << QByteArray()
                                    << QList<ServerKeyAsk> {ServerKeyAsk::Missing}
                                    << QStringLiteral("需要团队服务器的密钥，请向管理员索取");
        // The administrator gave the server a new key: the one kept is not called wrong.
        QTest::newRow("changed by the administrator")
            << QByteArray("the-old-key") << QByteArray() << QList<ServerKeyAsk> {ServerKeyAsk::Changed}
            << QStringLiteral("团队服务器的密钥已更改，请向管理员索取新的密钥");
    }
    void aWrongKeyIsSaidPlainly()
    {
        QFETCH(QByteArray, kept);
        QFETCH(QByteArray, typed);
        QFETCH(QList<ServerKeyAsk>, asks);
        QFETCH(QString, message);
        MemoryKeychain keychain;
        int asked = 0;
        QStringList servers;
        QList<ServerKeyAsk> whys;
        auth::DatabaseAuth::Options options;
        options.hashCost = auth::secrets::HashCost::Minimum;
        options.startWhenUnreachable = true;
        options.serverKey = kept;
        // Typed once; asked again after a refusal, the person gives up.
        options.askServerKey
            = [&](QString server, ServerKeyAsk why) -> QCoro::Task<std::optional<QByteArray>> {
            servers << server;
            whys << why;
            ++asked;
            co_return asked == 1 && !typed.isEmpty() ? std::optional<QByteArray>(typed) : std::nullopt;
        };
        auto accounts = auth::DatabaseAuth::openPostgres(m_members, &keychain, options);
        QVERIFY2(accounts, qPrintable(accounts ? QString() : accounts.error().message));
        const auto signedIn = QCoro::waitFor(
            (*accounts)->signIn(QStringLiteral("ida@example.com"), QStringLiteral("pass-Ida")));
        QVERIFY(!signedIn);
        QCOMPARE(signedIn.error().message, message);
        QCOMPARE(whys, asks);
        // The server is named as the person knows it, never with a login or a password.
        QCOMPARE(servers.first(), sharedServerName(m_members));
        QVERIFY(!servers.first().contains(u'@'));
        QVERIFY(keychain.entries().isEmpty());
    }

    // A copy that starts with a key the server no longer takes opens on its offline copy instead of
    // failing (the program then shows its sign-in), and gets in once it is given the new key.
    void aRefusedKeyIsWaitedFor()
    {
        Machine machine;
        docdb::PostgresBackend::Options options;
        options.offlineStorePath = machine.offlineFile();
        options.startWhenUnreachable = true;
        options.firstReconnectDelayMs = 50;
        options.maxReconnectDelayMs = 200;
        options.addressPassword = "the-old-key";
        auto refused = docdb::PostgresBackend::open(m_members, options);
        QVERIFY(!refused);
        QCOMPARE(refused.error().code, ErrorCode::Unauthenticated);
        options.startWhenKeyRefused = true;
        auto waiting = docdb::PostgresBackend::open(m_members, options);
        QVERIFY2(waiting, qPrintable(waiting ? QString() : waiting.error().message));
        QVERIFY(!(*waiting)->isReachable());
        QCOMPARE((*waiting)->refusal(), ServerRefusal::KeyChanged);
        (*waiting)->setAddressPassword(QByteArray());
        QTRY_COMPARE((*waiting)->refusal(), ServerRefusal::KeyMissing);
        (*waiting)->setAddressPassword(m_serverKey);
        QTRY_VERIFY((*waiting)->isReachable());
        QCOMPARE((*waiting)->refusal(), ServerRefusal::None);
    }

    // The program's start with a kept key the administrator changed, after the person declined to
    // give the new one: the services open all the same (the window then shows the sign-in), the
    // documents waiting for a key.
    void declinedKeyStillOpensTheProgram()
    {
        QSettings settings;
        settings.setValue(QStringLiteral("databaseUri"), m_members);
        auto restore = qScopeGuard([] { QSettings().remove(QStringLiteral("databaseUri")); });
        MemoryKeychain keychain;
        auto refused = AppServices::open(&keychain, "the-old-key", {});
        QVERIFY(!refused);
        QCOMPARE(refused.error().code, ErrorCode::Unauthenticated);
        auto opened = AppServices::open(&keychain, "the-old-key", {}, AppServices::KeyRefused::Wait);
        QVERIFY2(opened, qPrintable(opened ? QString() : opened.error().message));
        QVERIFY(!(*opened)->db()->isReachable());
        QVERIFY(!(*opened)->accounts()->currentUser());
    }

    // The person cancelled the key's question at start: the sign-in page says the key is missing,
    // not that the network failed, and "注册" asks for it as "登陆" does. Nothing covers the question
    // while it waits, neither after a wrong key.
    void aKeyDeclinedAtStartIsAskedForAgain_data()
    {
        QTest::addColumn<bool>("signingUp");
        QTest::newRow("注册") << true;
        QTest::newRow("登陆") << false;
    }
    void aKeyDeclinedAtStartIsAskedForAgain()
    {
        QFETCH(bool, signingUp);
        forgetSignUps();
        const QString email = QStringLiteral("dora-%1@example.com").arg(signingUp ? "up" : "in");
        if (!signingUp) {
            Machine before;
            before.serverKey = m_serverKey;
            Copy earlier(before, m_members);
            QTRY_COMPARE(earlier.layer(), LaunchView::Layer::SignIn);
            signUp(earlier, QStringLiteral("Dora"), email);
            QTRY_COMPARE(earlier.layer(), LaunchView::Layer::Onboarding);
        }
        Machine machine;
        machine.dialogAsks = true;
        Copy copy(machine, m_members);
        QCOMPARE(machine.keyAsked, 1);
        QTRY_COMPARE(copy.layer(), LaunchView::Layer::SignIn);
        LoginView *login = copy.login();
        QTRY_COMPARE(login->findChild<QLabel *>(QStringLiteral("reachabilityText"))->text(),
            QStringLiteral("VemorERP的数据保存在团队服务器上\n需要团队服务器的密钥，请向管理员索取"));
        QVERIFY(testsupport::saveScreenshot(copy.gate.get(), QStringLiteral("sign-in-key-missing")));

        if (signingUp) {
            login->switchPage(false);
            login->setUsernicename(QStringLiteral("Dora"));
        }
        login->setEmail(email);
        login->setPassword(QStringLiteral("pass-Dora"));
        QCoro::Task<void> going = signingUp ? login->signUp() : login->signIn();
        for (const QByteArray &typed : {QByteArray("not-the-key"), m_serverKey}) {
            ServerKeyDialog *question = nullptr;
            QTRY_VERIFY((question = keyQuestion(copy)));
            QVERIFY(copy.gate->toasts()->storeOverlay()->isHidden());
            QVERIFY(copy.gate->toasts()->clientOverlay()->isHidden());
            QCOMPARE(question->problemText(),
                typed == m_serverKey ? QStringLiteral("密钥不正确，请重新输入") : QString());
            question->keyField()->setText(QString::fromUtf8(typed));
            auto *confirm = question->findChild<QWidget *>(QStringLiteral("serverKeyConfirm"));
            QTest::mouseClick(confirm, Qt::LeftButton, {}, confirm->rect().center());
        }
        QCoro::waitFor(std::move(going));
        QTRY_COMPARE_WITH_TIMEOUT(copy.layer(), LaunchView::Layer::Onboarding, 10000);
        QCOMPARE(machine.keyAsked, 3);
        QCOMPARE(
            machine.keychain.entries().value(auth::serverKeyName(sharedServerName(m_members))), m_serverKey);
        QTRY_VERIFY(copy.db->isReachable());
    }

    // A team's morning: twenty copies, each on a computer of its own, sign up at the same moment,
    // and then sign in at the same moment, while the shared login holds fewer connections than there
    // are copies. Each waits its turn and gets in; each shows the member key the server holds for
    // its person, or none until it knows it, never one the server does not know.
    void twentyCopiesStartedAtOnceAllSignIn()
    {
        constexpr int Copies = 20;
        QString error;
        const auto sql = [&](const QString &statement) {
            return m_cluster->execute(statement, &error, QStringLiteral("vemor"));
        };
        QVERIFY2(sql(QStringLiteral("ALTER ROLE vemor CONNECTION LIMIT 3")), qPrintable(error));
        QVERIFY2(
            sql(QStringLiteral("UPDATE vemor_limits SET value = value + 1000 WHERE name LIKE 'sign-ups%'")),
            qPrintable(error));
        const auto restore = qScopeGuard([&] {
            (void)sql(QStringLiteral("ALTER ROLE vemor CONNECTION LIMIT %1")
                          .arg(docdb::postgres::SharedLoginConnections));
            (void)sql(
                QStringLiteral("UPDATE vemor_limits SET value = value - 1000 WHERE name LIKE 'sign-ups%'"));
            // The morning's sign-ups do not count against the tests after it.
            (void)sql(QStringLiteral("DELETE FROM vemor_sign_ups"));
        });
        struct Outcome {
            QString uid;
            QString error;
            QStringList keysShown;
        };
        const QString members = m_members;
        const QByteArray serverKey = m_serverKey;
        const auto startCopies = [&](bool signUp) {
            std::vector<Outcome> outcomes(Copies);
            std::vector<std::unique_ptr<QThread>> copies;
            QTemporaryDir machines;
            for (int n = 0; n < Copies; ++n) {
                const QString folder = machines.filePath(QString::number(n));
                copies.emplace_back(
                    QThread::create([&outcome = outcomes[size_t(n)], members, serverKey, signUp, folder, n] {
                        docdb::PostgresBackend::Options dbOptions;
                        dbOptions.offlineStorePath = folder + QStringLiteral("-offline.sqlite");
                        dbOptions.startWhenUnreachable = true;
                        dbOptions.firstReconnectDelayMs = 50;
                        dbOptions.maxReconnectDelayMs = 200;
                        dbOptions.addressPassword = serverKey;
                        auto backend = docdb::PostgresBackend::open(members, dbOptions);
                        if (!backend) {
                            outcome.error = backend.error().message;
                            return;
                        }
                        docdb::Database db(std::move(*backend));
                        MemoryKeychain keychain;
                        auth::DatabaseAuth::Options options;
                        options.serverKey = serverKey;
                        options.hashCost = auth::secrets::HashCost::Minimum;
                        options.outboxFolder = folder + QStringLiteral("-outbox");
                        options.startWhenUnreachable = true;
                        // However long the others take: the copy waits its turn.
                        options.busyPatience = std::chrono::minutes(10);
                        options.sessionChanged = [&db](const auth::ServerSession &session) {
                            if (auto *server = dynamic_cast<docdb::PostgresBackend *>(db.backend()))
                                (void)server->bindSession(
                                    {session.login, session.loginSecret, session.sessionId, session.secret});
                        };
                        auto accounts = auth::DatabaseAuth::openPostgres(members, &keychain, options);
                        if (!accounts) {
                            outcome.error = accounts.error().message;
                            return;
                        }
                        const QString email = QStringLiteral("morning%1@example.com").arg(n);
                        const QString password = QStringLiteral("pass-morning-%1").arg(n);
                        const auto in = QCoro::waitFor(signUp ? (*accounts)->createUser(email, password)
                                                              : (*accounts)->signIn(email, password));
                        if (!in) {
                            outcome.error = in.error().message;
                            return;
                        }
                        outcome.uid = in->uid;
                        // As a new person's copy writes their record, then shows their key as read back.
                        const docdb::DocumentReference own = db.document(docpath::user(in->uid));
                        if (signUp) {
                            const Result<void> written = own.set(docdb::FieldMap(
                                toJson(newUserRecord(in->uid, QStringLiteral("M"), email, 0))));
                            if (!written) outcome.error = written.error().message;
                        }
                        // Not read yet (the copy's own connection still waits for its turn) shows nothing.
                        const auto shown = [&] {
                            const auto read = own.get();
                            return read ? read->get(QStringLiteral("bindKey")).toString() : QString();
                        };
                        outcome.keysShown << shown();
                        (void)QTest::qWaitFor(
                            [&] { return db.isReachable() && !db.backend()->isServingFromCache(); }, 60000);
                        outcome.keysShown << shown();
                    }));
            }
            for (const auto &copy : copies)
                copy->start();
            for (const auto &copy : copies)
                copy->wait();
            return outcomes;
        };
        auto owner = docdb::postgres::Connection::open(
            *docdb::postgres::ConnectionString::parse(m_cluster->connectionString(QStringLiteral("vemor"))),
            {});
        QVERIFY(owner);
        for (const bool signUp : {true, false}) {
            const std::vector<Outcome> outcomes = startCopies(signUp);
            for (const Outcome &outcome : outcomes) {
                QVERIFY2(outcome.error.isEmpty() && !outcome.uid.isEmpty(), qPrintable(outcome.error));
                const auto held = (*owner)->exec(
                    "SELECT key FROM vemor_member_keys WHERE uid = $1", {outcome.uid.toUtf8()});
                QVERIFY(held && held->rows() == 1);
                const QString key = held->text(0, 0);
                for (const QString &shown : outcome.keysShown)
                    QVERIFY2(
                        shown.isEmpty() || shown == key, qPrintable(shown + " is not the server's " + key));
                QCOMPARE(outcome.keysShown.last(), key);
            }
        }
    }

    // Every connection the shared login may hold is taken: a sign-in says the server is busy, not
    // that the network failed.
    void aBusyServerIsToldAsBusy()
    {
        const auto gate = docdb::postgres::ConnectionString::parse(m_members);
        QVERIFY(gate);
        std::vector<std::unique_ptr<docdb::postgres::Connection>> held;
        for (;;) {
            auto taken = docdb::postgres::Connection::open(gate->withPassword(m_serverKey), {});
            if (!taken) {
                QVERIFY2(
                    docdb::postgres::isServerBusy(taken.error().message), qPrintable(taken.error().message));
                break;
            }
            QVERIFY((*taken)->exec("SET idle_session_timeout = 0"));
            held.push_back(std::move(*taken));
            QVERIFY(held.size() <= size_t(docdb::postgres::SharedLoginConnections));
        }
        MemoryKeychain keychain;
        auth::DatabaseAuth::Options options;
        options.serverKey = m_serverKey;
        options.hashCost = auth::secrets::HashCost::Minimum;
        options.startWhenUnreachable = true;
        options.busyPatience = std::chrono::milliseconds(0);
        auto accounts = auth::DatabaseAuth::openPostgres(m_members, &keychain, options);
        QVERIFY2(accounts, qPrintable(accounts ? QString() : accounts.error().message));
        const auto signedIn = QCoro::waitFor(
            (*accounts)->signIn(QStringLiteral("ida@example.com"), QStringLiteral("pass-Ida")));
        QVERIFY(!signedIn);
        QCOMPARE(signedIn.error().message, QStringLiteral("服务器繁忙，请稍后重试"));
        held.clear();
    }

    void aTeamsFirstDay()
    {
        Machine leasMachine;
        Machine maxsMachine;
        std::unique_ptr<Copy> leasCopy;
        std::unique_ptr<Copy> max;
        teamOfTwo(leasCopy, leasMachine, max, maxsMachine, QString());
        if (QTest::currentTestFailed()) return;
        Copy &lea = *leasCopy;
        const QString teamId = lea.team().id;
        const QString maxId = max->user().id;
        QTRY_VERIFY(max->presence->isConnected());
        QVERIFY(QCoro::waitFor(lea.clients().createClient()) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(max->clients().clientList().size(), 3, 10000);

        // The server goes away: Max's window says so for as long as it lasts; a client's new name and
        // a new order show at once on his copy, and are stored exactly once when the server is back.
        const qsizetype ordersBefore = m_owner->collection(docpath::orders(teamId)).get()->size();
        stopServer();
        Client renamed = max->clients().clientList().first();
        renamed.name = QStringLiteral("改名的客户");
        QTRY_VERIFY_WITH_TIMEOUT(!max->db->isReachable(), 10000);
        QTRY_VERIFY(max->gate->contentView()->isOfflineMarkShown());
        QVERIFY(testsupport::saveScreenshot(max->gate.get(), QStringLiteral("member-offline")));
        QVERIFY(max->clients().saveClient(renamed));
        QCOMPARE(max->db->document(docpath::client(teamId, renamed.id)).get()->get(QStringLiteral("name")),
            QJsonValue(renamed.name));
        QTRY_VERIFY(max->clientNames().contains(renamed.name));
        QCOMPARE(max->clients().showToast().show, false);
        Order order;
        order.id = QStringLiteral("offline-order");
        order.status = QStringLiteral("pending");
        QVERIFY(max->areas->orders->operations().writeNewOrder(order, {}));
        QTRY_VERIFY(idsOf(max->store->activeOrderPool()).contains(order.id));
        // What needs the server says so, in Chinese, before anything is typed.
        QCOMPARE(QCoro::waitFor(max->clients().createClient()), 0);
        QCOMPARE(max->clients().createFailure(), QStringLiteral("此操作需连接服务器，服务器恢复连接后再试"));

        startServer();
        QTRY_VERIFY_WITH_TIMEOUT(max->db->isReachable(), 10000);
        QTRY_VERIFY(!max->gate->contentView()->isOfflineMarkShown());
        QTRY_VERIFY_WITH_TIMEOUT(lea.clientNames().contains(renamed.name), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(idsOf(lea.store->activeOrderPool()).contains(order.id), 10000);
        // The administrator's own connection comes back on its own time.
        QTRY_VERIFY_WITH_TIMEOUT(m_owner->isReachable(), 10000);
        QTRY_COMPARE(m_owner->collection(docpath::orders(teamId)).get()->size(), ordersBefore + 1);
        QCOMPARE(m_owner->document(docpath::client(teamId, renamed.id)).get()->get(QStringLiteral("name")),
            QJsonValue(renamed.name));

        // Max's program ends and starts again while the server is down: it opens on what the machine
        // kept, as Max, and speaks to the server once it answers.
        max.reset();
        stopServer();
        max = std::make_unique<Copy>(maxsMachine, m_members);
        QTRY_COMPARE_WITH_TIMEOUT(max->layer(), LaunchView::Layer::Main, 10000);
        QCOMPARE(max->user().id, maxId);
        QCOMPARE(max->team().id, teamId);
        QTRY_COMPARE(max->clients().clientList().size(), 3);
        QVERIFY(max->auth->isAwaitingServer());
        startServer();
        QTRY_VERIFY_WITH_TIMEOUT(!max->auth->isAwaitingServer(), 10000);
        QVERIFY(max->auth->currentUser());
        QCOMPARE(max->layer(), LaunchView::Layer::Main);

        // Lea removes Max: his window tells him why, signs him out, and his machine keeps nothing of
        // the team.
        QVERIFY(keptDocuments(maxsMachine, QStringLiteral("CLIENT/")) > 0);
        QVERIFY(QCoro::waitFor(lea.store->team()->removeMember(maxId)));
        QTRY_VERIFY_WITH_TIMEOUT(max->gate->removalNotice(), 10000);
        QVERIFY(max->gate->removalNotice()->text().contains(QStringLiteral("Atelier")));
        QVERIFY(
            testsupport::saveScreenshot(max->gate->removalNotice(), QStringLiteral("removed-member-told")));
        QTRY_COMPARE(max->layer(), LaunchView::Layer::SignIn);
        // Signed out, the copy writes nothing, its heartbeat included.
        QTRY_VERIFY(!max->presence->isConnected());
        for (const QString &prefix :
            {QStringLiteral("CLIENT/"), QStringLiteral("TEAM/"), QStringLiteral("ORDER")})
            QTRY_COMPARE(keptDocuments(maxsMachine, prefix), 0);
    }

    void aChangeTheServerRefusedIsKeptForThePerson_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("sent again") << QStringLiteral("重新提交");
        QTest::newRow("let go") << QStringLiteral("放弃");
    }

    // A client renamed on Max's copy while the server was away, which the server refuses when it is
    // back: his window shows the server's name and asks him, and asks again after a restart. Sent
    // again, once the server takes it, the name reaches the server and Lea; let go, it is gone.
    void aChangeTheServerRefusedIsKeptForThePerson()
    {
        QFETCH(QString, answer);
        const bool resend = answer == u"重新提交";
        Machine leasMachine;
        Machine maxsMachine;
        std::unique_ptr<Copy> lea;
        std::unique_ptr<Copy> max;
        forgetSignUps();
        teamOfTwo(lea, leasMachine, max, maxsMachine,
            resend ? QStringLiteral("-resent") : QStringLiteral("-let-go"));
        if (QTest::currentTestFailed()) return;
        const QString teamId = lea->team().id;
        // The owner's own rule stands in for one the server holds against the change.
        const QByteArray refused = "不被接受的名字";
        QCOMPARE(asOwner({"CREATE FUNCTION refuse_name() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                          "RAISE EXCEPTION 'not this name' USING ERRCODE = '42501'; END $$",
                     "CREATE TRIGGER refuse_name BEFORE UPDATE ON docdb_documents FOR EACH ROW "
                     "WHEN (NEW.data ->> 'name' = '"
                         + refused + "') EXECUTE FUNCTION refuse_name()"}),
            QString());
        const auto allow = [this] {
            return asOwner({"DROP TRIGGER IF EXISTS refuse_name ON docdb_documents",
                "DROP FUNCTION IF EXISTS refuse_name()"});
        };
        auto allowed = qScopeGuard([&allow] { (void)allow(); });

        stopServer();
        Client renamed = max->clients().clientList().first();
        const QString before = renamed.name;
        renamed.name = QString::fromUtf8(refused);
        QTRY_VERIFY_WITH_TIMEOUT(!max->db->isReachable(), 10000);
        QVERIFY(max->clients().saveClient(renamed));
        QTRY_VERIFY(max->clientNames().contains(renamed.name));
        startServer();
        QTRY_VERIFY_WITH_TIMEOUT(max->gate->keptChangesNotice(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(max->clientNames().contains(before), 10000);
        QVERIFY(!max->clientNames().contains(renamed.name));

        // Max's program ends before he answers; started again, it asks again.
        max.reset();
        max = std::make_unique<Copy>(maxsMachine, m_members);
        QTRY_COMPARE_WITH_TIMEOUT(max->layer(), LaunchView::Layer::Main, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(max->gate->keptChangesNotice(), 10000);
        QMessageBox *notice = max->gate->keptChangesNotice();
        QCOMPARE(notice->text(), QStringLiteral("您离线时所做的1处修改未被服务器接受，已保留在本机。"));
        QVERIFY(testsupport::saveScreenshot(notice, QStringLiteral("refused-change-asked")));
        if (resend) QCOMPARE(allow(), QString());
        QAbstractButton *button = nullptr;
        for (QAbstractButton *one : notice->buttons())
            if (one->text() == answer) button = one;
        QVERIFY(button);
        button->click();
        QTRY_VERIFY(!max->gate->keptChangesNotice());
        QTRY_VERIFY(max->store->keptChanges().isEmpty());
        const auto serverName = [&] {
            return m_owner->document(docpath::client(teamId, renamed.id)).get()->get(QStringLiteral("name"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(m_owner->isReachable(), 10000);
        if (resend) {
            QTRY_COMPARE_WITH_TIMEOUT(serverName(), QJsonValue(renamed.name), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(lea->clientNames().contains(renamed.name), 10000);
            QVERIFY(max->clientNames().contains(renamed.name));
        } else {
            QCOMPARE(serverName(), QJsonValue(before));
            QVERIFY(max->clientNames().contains(before));
        }
        QVERIFY(!max->gate->keptChangesNotice());
    }

    // What Lea writes moves the figures of its month on Max's finance page: an order, a shipment's
    // freight, a purchase order and two ledger entries; the month before stays as it was.
    void financeTilesFollowTheOtherCopy()
    {
        Machine leasMachine;
        Machine maxsMachine;
        std::unique_ptr<Copy> lea;
        std::unique_ptr<Copy> max;
        teamOfTwo(lea, leasMachine, max, maxsMachine, QStringLiteral("-finance"));
        if (QTest::currentTestFailed()) return;
        const QString teamId = lea->team().id;
        // The month the shipment is made in: its freight counts there.
        const QString month = currentFiscalMonthString();

        max->gate->contentView()->setSelectedTab(Tab::fifth);
        auto *page = max->gate->contentView()->findChild<FinanceView *>();
        QVERIFY(page);
        page->setCurrentMonth(month);
        const QString symbol = max->team().preference.CurrencySymbol.balance;
        const auto tiles = [page] {
            QStringList texts {page->monthTile()->value(), page->monthTile()->secondValue()};
            for (FinanceSummaryView *tile : page->figureTiles())
                texts << tile->value();
            return texts;
        };
        const auto amounts = [&symbol](const QList<int> &values) {
            QStringList texts;
            for (int value : values)
                texts << symbol + QString::number(value);
            return texts;
        };
        QTRY_COMPARE(tiles(), amounts({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

        Order order;
        order.id = QStringLiteral("finance-order");
        order.status = QStringLiteral("处理中");
        order.rate = QStringLiteral("7");
        order.fisycalMonth = month;
        OrderLineItem item;
        item.id = QStringLiteral("finance-item");
        item.bindOrder = order.id;
        item.teamId = teamId;
        item.status = QStringLiteral("待采购");
        item.unitPrice = Decimal(1000);
        item.unitCost = Decimal(80);
        item.qty = 1;
        item.fisycalMonth = month;
        QVERIFY(lea->areas->orders->operations().writeNewOrder(order, {item}));
        // Sale 1000, cost 80 at the rate 7.
        QTRY_COMPARE_WITH_TIMEOUT(
            page->tile(QStringLiteral("订单收入"))->value(), symbol + QStringLiteral("1000"), 10000);
        QCOMPARE(page->tile(QStringLiteral("订单支出"))->value(), symbol + QStringLiteral("560"));

        ShippingOperations &shipping = lea->areas->shipping->operations();
        Result<Shipping> box = shipping.createShipping({item});
        QVERIFY(box);
        QCOMPARE(box->fisycalMonth, month);
        ShipmentTracking leg; // the freight is what its legs cost
        leg.id = newUuidText();
        leg.cost = Decimal(30);
        box->tracking = {leg};
        QVERIFY(shipping.updateShipping(*box));

        PurchaseOrder purchase;
        purchase.meta.physicalMonth = month;
        purchase.summary.total = Decimal(400);
        QVERIFY(lea->areas->products->product()->createPurchase(purchase));

        FinanceModel *finance = lea->areas->finance->model();
        Transaction rent;
        rent.amount = Decimal(50);
        rent.fisycalMonth = month;
        rent.teamId = teamId;
        QVERIFY(finance->addTransaction(rent));
        Transaction refund = rent;
        refund.id = newUuidText();
        refund.isExpense = false;
        refund.amount = Decimal(200);
        QVERIFY(finance->addTransaction(refund));

        // In 1200 (sales and income), out 1040 (cost, expense, freight, purchase); profit 560, net 160.
        QTRY_COMPARE_WITH_TIMEOUT(
            tiles(), amounts({1200, 1040, 1000, 200, 560, 160, 560, 50, 400, 30}), 10000);
        // The ledger lists what Lea entered once its figures arrived.
        QTRY_COMPARE_WITH_TIMEOUT(page->ledger()->model()->rowCount(), 2, 10000);
        QVERIFY(testsupport::saveScreenshot(page, QStringLiteral("finance-other-copy")));
        page->monthTile()->stepBack();
        QCOMPARE(tiles(), amounts({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

        // Deleting an entry on one copy takes it off the other's tiles.
        QVERIFY(finance->deleteTransaction(refund.id));
        page->monthTile()->stepForward();
        QTRY_COMPARE_WITH_TIMEOUT(
            page->tile(QStringLiteral("记账收入"))->value(), symbol + QStringLiteral("0"), 10000);
        QCOMPARE(page->monthTile()->value(), symbol + QStringLiteral("1000"));
        QTRY_COMPARE(page->ledger()->model()->rowCount(), 1);
    }

    // The administrator takes Max out as the README says: his login shut, its sessions ended, and a
    // new server key. His running copy tells him so, and again after a restart, instead of waiting
    // offline for a server that will not have him. Lea's first start after it, with the key her
    // computer keeps now refused, sends nothing the server refuses: her copy touches no record of
    // Max's, whose connection ran out, and what she changes meanwhile arrives. So too when her
    // computer's copy was kept by an older program, which did not note that the server has rules.
    void aPersonTakenOut_data()
    {
        QTest::addColumn<bool>("rulesKept");
        QTest::newRow("rules kept") << true;
        QTest::newRow("copy kept before the rules were") << false;
    }
    void aPersonTakenOut()
    {
        QFETCH(bool, rulesKept);
        const QString tag = rulesKept ? QStringLiteral("-out") : QStringLiteral("-out-older");
        Machine leasMachine;
        Machine maxsMachine;
        // Max's connection runs out soon after his copy stops renewing it.
        maxsMachine.presenceExpiry = 2s;
        forgetSignUps();
        std::unique_ptr<Copy> lea;
        std::unique_ptr<Copy> max;
        teamOfTwo(lea, leasMachine, max, maxsMachine, tag);
        if (QTest::currentTestFailed()) return;
        const QString teamId = lea->team().id;
        const QString maxId = max->user().id;

        const QString login = loginOf(maxId);
        QVERIFY(!login.isEmpty());
        QString error;
        QVERIFY2(m_cluster->execute(QStringLiteral("ALTER ROLE %1 NOLOGIN").arg(login), &error),
            qPrintable(error));
        QVERIFY2(
            m_cluster->execute(
                QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '%1'")
                    .arg(login),
                &error),
            qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(max->gate->loginClosedNotice(), 10000);
        QCOMPARE(max->gate->loginClosedNotice()->text(),
            QStringLiteral("您的账户已无法连接团队服务器，请联系管理员"));
        QVERIFY(max->gate->contentView()->isOfflineMarkShown());
        QCOMPARE(max->gate->contentView()->offlineMarkText(), QStringLiteral("账户已停用"));
        QVERIFY(testsupport::saveScreenshot(max->gate.get(), QStringLiteral("member-taken-out")));
        // Lea's copy has seen Max's connection run out, and keeps it.
        QTRY_VERIFY_WITH_TIMEOUT(
            keptDocuments(leasMachine, QStringLiteral("users/%1/connections/").arg(maxId)) > 0, 10000);

        lea.reset();
        if (!rulesKept) QVERIFY(forgetKeptRules(leasMachine));
        const QByteArray newKey = "the-key-after-max" + tag.toUtf8();
        const Result<void> rekeyed = setUpSharedServer(m_ownerAddress, QStringLiteral("vemor"), newKey);
        QVERIFY2(rekeyed, qPrintable(rekeyed ? QString() : rekeyed.error().message));
        m_serverKey = newKey;

        lea = std::make_unique<Copy>(leasMachine, m_members);
        QTRY_COMPARE_WITH_TIMEOUT(lea->layer(), LaunchView::Layer::Main, 10000);
        Client client = lea->clients().clientList().first();
        client.name = QStringLiteral("Lea 改的名字");
        QVERIFY(lea->clients().saveClient(client));
        auto *server = qobject_cast<docdb::PostgresBackend *>(lea->db->backend());
        QTRY_VERIFY_WITH_TIMEOUT(lea->db->isReachable() && server->pendingBatchCount() == 0, 10000);
        QTRY_COMPARE(m_owner->document(docpath::client(teamId, client.id)).get()->get(QStringLiteral("name")),
            QJsonValue(client.name));
        QVERIFY2(lea->refused.isEmpty(), qPrintable(lea->refused.join(u'\n')));

        // Max has no new key, and his own login is shut: he is told so, and asked for no key.
        max.reset();
        maxsMachine.serverKey.clear();
        const int keyAsked = maxsMachine.keyAsked;
        max = std::make_unique<Copy>(maxsMachine, m_members);
        QTRY_VERIFY_WITH_TIMEOUT(max->gate->loginClosedNotice(), 10000);
        QCOMPARE(maxsMachine.keyAsked, keyAsked);
        QCOMPARE(max->layer(), LaunchView::Layer::Main);
        QCOMPARE(max->gate->contentView()->offlineMarkText(), QStringLiteral("账户已停用"));
        QVERIFY(max->gate->contentView()->isOfflineMarkShown());
        // Kept out for good, the copy keeps nothing for later: its run leaves the journal as it was.
        const qint64 kept = qobject_cast<docdb::PostgresBackend *>(max->db->backend())->pendingBatchCount();
        max.reset();
        auto journal = docdb::OfflineStore::open(maxsMachine.offlineFile());
        QVERIFY(journal);
        QCOMPARE((*journal)->pendingCount().valueOr(-1), kept);
    }
};

VEMOR_TEST_MAIN(TestSharedServer)

} // namespace tst_sharedserver

#include "tst_sharedserver.moc"
