/*
 * Plays whole account journeys through the real pages, with several program copies working on one
 * database file and a loopback server answering for the backend. A Shared holds what the copies
 * have in common, and a Copy builds its own chain of services on it, ending in a LaunchView whose
 * layer tells which page is up. The tests fill pages through setters, typing or clicks and run a
 * page's task to its end with QCoro::waitFor. They then poll with the QTRY_ macros, because the
 * change of layer, or the other person's view of the change, may arrive after the task has
 * finished. A Shared has to be declared before its copies, since their clocks refer to it and
 * their databases lie in its folder.
 */
#include "accounts/accountdeletionview.h"
#include "accounts/loginview.h"
#include "accounts/onboardingview.h"
#include "accounts/teamsettingview.h"
#include "accounts/usersettingview.h"
#include "app/areas.h"
#include "app/contentview.h"
#include "app/launchview.h"
#include "app/screens.h"
#include "backend/network.h"
#include "backend/vemorclient.h"
#include "clients/data/clientmodel.h"
#include "clients/data/clientsdata.h"
#include "finance/data/financedata.h"
#include "finance/data/financemodel.h"
#include "finance/data/ledgermodel.h"
#include "finance/financetiles.h"
#include "finance/financeview.h"
#include "finance/ledgerview.h"
#include "model/dates.h"
#include "model/docpaths.h"
#include "model/moneyformat.h"
#include "platform/analytics/analytics.h"
#include "platform/auth/databaseauth.h"
#include "platform/auth/outbox.h"
#include "platform/docdb/docdb.h"
#include "platform/keychain/keychain.h"
#include "platform/messaging/messaging.h"
#include "platform/presence/presence.h"
#include "products/data/brandmodel.h"
#include "products/data/productmodel.h"
#include "products/data/productsdata.h"
#include "store/firestoremanager.h"
#include "store/localcache.h"
#include "support/loopbackserver.h"
#include "support/testmain.h"
#include "support/virtualtimers.h"
#include "ui/inputfields.h"
#include "ui/pickers.h"
#include "ui/style.h"

#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace tst_accounts_flow {

using namespace std::chrono_literals;

// Two program copies on one database file, each with its own settings, keychain, accounts service,
// presence and store, driven through their pages as two people would: sign-up, sign-out, sign-in,
// reset by mail, team creation, joining by member key, hand-over, removal and account deletion.
class TestAccountsFlow : public QObject {
    Q_OBJECT

private:
    // Must outlive the copies made from it: they keep a reference to it in their clock lambdas and
    // hold files open inside `dir`. Declaring it first in a test is enough, as locals are
    // destroyed in reverse order.
    struct Shared {
        QTemporaryDir dir;
        testsupport::LoopbackServer backend;
        // Accounts, presence and store of all copies read this one value. No test moves it on, so
        // nothing expires by age during a run, and times written by one copy equal the times
        // another copy compares them with.
        qint64 now = 1'760'000'000;
        QString databaseFile() const { return dir.filePath(QStringLiteral("vemor.sqlite")); }
        // Reset mails land here as files, which is how a test gets at the code that a person would
        // read in the mailbox.
        QString outbox() const { return dir.filePath(QStringLiteral("outbox")); }
    };

    // The members stand in the order in which they depend on each other: later ones receive raw
    // pointers to earlier ones, so a new service belongs below everything it is given. The
    // constructor fills them in the same order.
    struct Copy {
        // The store's timed steps wait for the test: a toast stays up until it is replaced or taken
        // down, so a toast looked for is the one the step raised.
        testsupport::VirtualTimers timers;
        // Separate from Shared::dir, so that settings saved by one copy, such as a remembered
        // session, are not found by the other.
        QTemporaryDir dir;
        std::unique_ptr<QSettings> settings;
        MemoryKeychain keychain;
        std::unique_ptr<docdb::Database> db;
        std::unique_ptr<auth::DatabaseAuth> auth;
        std::unique_ptr<presence::Presence> presence;
        std::unique_ptr<messaging::Messaging> messaging;
        std::unique_ptr<LocalCache> cache;
        std::unique_ptr<Network> network;
        std::unique_ptr<VemorClient> client;
        std::unique_ptr<FirestoreManager> store;
        std::unique_ptr<Areas> areas;
        std::unique_ptr<LaunchView> gate;

        explicit Copy(Shared &shared)
        {
            settings
                = std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
            // A connection of this copy's own to the common file. What one copy writes reaches the
            // other through the database, not through shared objects in memory.
            db = std::move(docdb::Database::openSqlite(shared.databaseFile())).value();
            // The accounts live in the same file as the documents. The lowest hash cost keeps the
            // repeated sign-ups, sign-ins and resets of a journey quick.
            auth::DatabaseAuthOptions authOptions;
            authOptions.hashCost = auth::secrets::HashCost::Minimum;
            authOptions.outboxFolder = shared.outbox();
            authOptions.clock = [&shared] { return shared.now; };
            auth = std::move(auth::DatabaseAuth::openSqlite(shared.databaseFile(), &keychain, authOptions))
                       .value();
            // The heartbeat is short against the five seconds a QTRY_ check waits by default,
            // while the expiry is measured on the shared clock. As that clock stands still, a
            // person goes offline here by leaving and not by growing stale.
            presence::Presence::Options presenceOptions;
            presenceOptions.heartbeat = 100ms;
            presenceOptions.expiry = 60s;
            presenceOptions.clock = [&shared] { return shared.now; };
            presence = std::make_unique<presence::Presence>(db.get(), presenceOptions);
            messaging = std::make_unique<messaging::Messaging>(settings.get());
            cache = std::make_unique<LocalCache>(*settings, &keychain);

            // The transport talks to the loopback server, and the watching of the machine's real
            // network is off. The reachability set by hand below therefore decides, and the result
            // does not depend on where the test runs.
            Network::Options networkOptions;
            networkOptions.host = shared.backend.origin();
            networkOptions.settings = settings.get();
            networkOptions.keychain = &keychain;
            networkOptions.monitorReachability = false;
            networkOptions.timeout = 5000ms;
            networkOptions.identity = accountIdentity(auth.get());
            network = std::make_unique<Network>(networkOptions);
            network->applyReachability(http::Reachability::Reachable);
            client = std::make_unique<VemorClient>(
                VemorClient::Options {network.get(), settings.get(), db.get(), {}});

            FirestoreManager::Options options;
            options.context = StoreContext {
                db.get(), auth.get(), cache.get(), client.get(), nullptr, presence.get(), messaging.get()};
            options.clock = [&shared] { return shared.now; };
            options.schedule = timers.scheduler();
            store = std::make_unique<FirestoreManager>(options);
            areas = std::make_unique<Areas>(*store);
            gate = std::make_unique<LaunchView>(*areas, [] {});
            gate->resize(1400, 800);
            gate->show();
            // Started last, when the gate is already there to follow the store from its first
            // report about who is signed in.
            store->start();
        }

        // The window goes first and the store second, while the areas and the services the store
        // points at are still alive. Without this body the areas, declared after the store, would
        // be destroyed before it.
        ~Copy()
        {
            gate.reset();
            store.reset();
        }

        LaunchView::Layer layer() const { return gate->layer(); }
        // Null while another page is the main layer, so a test waits for the layer first and asks
        // again after a change instead of keeping the pointer.
        LoginView *login() const { return qobject_cast<LoginView *>(gate->mainLayer()); }
        OnboardingView *onboarding() const { return qobject_cast<OnboardingView *>(gate->mainLayer()); }
        // Refers into the store, where the record changes with sign-in, sign-out and team changes.
        // A test that needs the old values later takes a copy.
        const AppUser &user() const { return store->user()->currentUser(); }
        const AppTeam &team() const { return store->team()->team(); }

        // Reads the database itself and not the store's models, so it shows what was really
        // written. When the read fails the object is empty, and its fields then read as empty
        // strings and false.
        QJsonObject document(const QString &path) const
        {
            const Result<docdb::DocumentSnapshot> snapshot = db->document(path).get();
            return snapshot ? snapshot->data() : QJsonObject();
        }

        // The team page as the settings screen shows it.
        TeamSettingView *teamPage() const
        {
            // The tab has to be chosen before the search, as the tile and the page are looked for
            // below the content view. On a second call the page is found at once and the tile is
            // not clicked again.
            gate->contentView()->setSelectedTab(Tab::sixth);
            // The settings screen opens on the support page; the team page is its "团队" tile.
            if (!gate->contentView()->findChild<TeamSettingView *>()) {
                auto *tile = gate->contentView()->findChild<QWidget *>(QStringLiteral("tile:团队"));
                if (!tile) return nullptr;
                QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
            }
            auto *page = gate->contentView()->findChild<TeamSettingView *>();
            // The page fills itself after it opens. Returning null when it does not finish in time
            // lets the caller's QVERIFY fail at the right place.
            if (page && !QTest::qWaitFor([page] { return page->isloaded(); })) return nullptr;
            return page;
        }
    };

    // A failing QVERIFY leaves this helper but not the test that called it. The callers therefore
    // check the layer or the toast right afterwards.
    static void signUp(Copy &copy, const QString &name, const QString &email, const QString &password)
    {
        LoginView *login = copy.login();
        QVERIFY(login);
        // Comes before the fields are filled, because switching the page clears the address and
        // the password.
        login->switchPage(false);
        login->setUsernicename(name);
        login->setEmail(email);
        login->setPassword(password);
        QCoro::waitFor(login->signUp());
    }

    static void signIn(Copy &copy, const QString &email, const QString &password)
    {
        LoginView *login = copy.login();
        QVERIFY(login);
        // Switches only when needed, and before the fields are set, since a switch would empty
        // them.
        if (!login->loginpage()) login->switchPage(true);
        login->setEmail(email);
        login->setPassword(password);
        QCoro::waitFor(login->signIn());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Days and fiscal months are worked out in local time, so a fixed zone gives the same
        // month on any machine.
        qputenv("TZ", "Asia/Shanghai");
        ui::installAppStyle();
        // Events of the flows go to a log of the test's own, never the real home folder.
        static QTemporaryDir analyticsDir;
        // The folder is static because the log path stays in use after this function returns; a
        // local one would be deleted here.
        Analytics::setLogFilePath(analyticsDir.filePath(QStringLiteral("analytics.jsonl")));
    }

    // One long story in which each step starts from the state left by the one before: Anna's
    // account, her reset password, her team, Ben's joining, the hand-over, Anna's removal and the
    // end of her account. A step moved or taken out changes what the later checks find.
    void twoPeopleRunATeam()
    {
        Shared shared;
        QVERIFY(shared.dir.isValid());
        int deletions = 0;
        // Counts the requests for deletion, so that the end of the story can tell that the backend
        // was asked exactly once.
        shared.backend.on("GET", "/v1/user/deleteMyself", [&deletions](const testsupport::RecordedRequest &) {
            ++deletions;
            return testsupport::CannedReply::json(QStringLiteral("ok"));
        });

        // Anna signs up on her computer and lands on the onboarding.
        Copy anna(shared);
        QTRY_COMPARE(anna.layer(), LaunchView::Layer::SignIn);
        // The address is typed with capitals on purpose. Her record keeps that spelling, while the
        // sign-ins below use lower case and still reach the same account.
        signUp(
            anna, QStringLiteral("Anna"), QStringLiteral("Anna@Example.com"), QStringLiteral("first-pass"));
        QTRY_COMPARE(anna.layer(), LaunchView::Layer::Onboarding);
        const QString annaId = anna.user().id;
        QCOMPARE(anna.document(QStringLiteral("USER/") + annaId)[u"email"].toString(),
            QStringLiteral("Anna@Example.com"));

        // She signs out, fails with a wrong password, and resets it through the mailed code.
        anna.store->logOut();
        QTRY_COMPARE(anna.layer(), LaunchView::Layer::SignIn);
        // Takes down whatever toast is up, so that the failure looked for next must come from this
        // sign-in.
        anna.store->setShowToast(Toast {});
        signIn(anna, QStringLiteral("anna@example.com"), QStringLiteral("wrong-pass"));
        QTRY_COMPARE(anna.store->showToast().title, QStringLiteral("失败"));
        QCOMPARE(anna.store->showToast().subtitle, QStringLiteral("邮箱或密码错误"));
        QCOMPARE(anna.layer(), LaunchView::Layer::SignIn);

        anna.login()->setEmail(QStringLiteral("anna@example.com"));
        QCoro::waitFor(anna.login()->resetPassword());
        QTRY_VERIFY(anna.login()->resetDialog());
        // The code is filed under the address as it was registered, although the reset was asked
        // for in lower case.
        const std::optional<QString> code
            = auth::outbox::newestResetCode(shared.outbox(), QStringLiteral("Anna@Example.com"));
        QVERIFY(code);
        PasswordResetDialog *dialog = anna.login()->resetDialog();
        dialog->codeField()->setText(*code);
        dialog->passwordField()->setText(QStringLiteral("second-pass"));
        QCoro::waitFor(dialog->confirm());
        anna.store->setShowToast(Toast {}); // what a tap on the toast does
        signIn(anna, QStringLiteral("anna@example.com"), QStringLiteral("first-pass"));
        QTRY_COMPARE(anna.store->showToast().subtitle, QStringLiteral("邮箱或密码错误"));
        signIn(anna, QStringLiteral("anna@example.com"), QStringLiteral("second-pass"));
        QTRY_COMPARE(anna.layer(), LaunchView::Layer::Onboarding);
        // The same id shows that the reset changed the password of the old account and did not
        // make a new one.
        QCOMPARE(anna.user().id, annaId);

        // She creates a team and reaches the main window; the starter clients are there.
        OnboardingView *onboarding = anna.onboarding();
        QVERIFY(onboarding);
        // Choice 2 leads to creating a team and choice 1, which Ben takes below, to joining one.
        // The choice has to be confirmed before the form for it is used.
        onboarding->setJoinATeam(2);
        onboarding->confirmChoice();
        auto *name = onboarding->findChild<ui::RealTimeTextField *>(QStringLiteral("teamName"));
        QVERIFY(name);
        QTest::keyClicks(name->lineEdit(), QStringLiteral("Atelier"));
        onboarding->findChild<ui::pickerMac *>(QStringLiteral("country"))
            ->setSelection(QStringLiteral("France"));
        QCoro::waitFor(onboarding->createTeam());
        QTRY_COMPARE(anna.layer(), LaunchView::Layer::Main);
        const QString teamId = anna.team().id;
        QCOMPARE(anna.document(QStringLiteral("TEAM/") + teamId)[u"teamLeader"].toString(), annaId);
        QTRY_COMPARE(
            anna.db->collection(QStringLiteral("CLIENT/") + teamId + QStringLiteral("/Client")).get()->size(),
            2);

        // Ben signs up on his own computer and asks to join with his member key.
        Copy ben(shared);
        // Ben starts at the sign-in page although Anna is signed in on the same database, because
        // a session belongs to a copy's own settings and keychain.
        QTRY_COMPARE(ben.layer(), LaunchView::Layer::SignIn);
        signUp(ben, QStringLiteral("Ben"), QStringLiteral("ben@example.com"), QStringLiteral("ben-pass"));
        QTRY_COMPARE(ben.layer(), LaunchView::Layer::Onboarding);
        const QString benId = ben.user().id;
        ben.onboarding()->setJoinATeam(1);
        ben.onboarding()->confirmChoice();
        QCOMPARE(ben.onboarding()->stage(), 1);

        // Each sees the other online.
        QTRY_VERIFY(presence::Presence::isOnline(ben.db.get(), annaId, shared.now));
        QTRY_VERIFY(presence::Presence::isOnline(anna.db.get(), benId, shared.now));
        QTRY_VERIFY(ben.document(QStringLiteral("USER/") + annaId)[u"online"][u"online"].toBool());

        // Anna finds Ben by his key and confirms him; his window opens on the team by itself.
        TeamSettingView *annaPage = anna.teamPage();
        QVERIFY(annaPage && annaPage->isLeader());
        // The order matters: the key is looked up first, which fills bindresult(), and the binding
        // then takes the person found there.
        annaPage->setInput(ben.user().bindKey);
        QCoro::waitFor(annaPage->lookUpMemberKey());
        QCOMPARE(annaPage->bindresult().id, benId);
        QCoro::waitFor(annaPage->bindFoundMember());
        QTRY_COMPARE_WITH_TIMEOUT(ben.layer(), LaunchView::Layer::Main, 5000);
        QCOMPARE(ben.team().id, teamId);
        QCOMPARE(ben.document(QStringLiteral("USER/") + benId)[u"role"].toString(), QStringLiteral("member"));

        // A member cannot take the team apart; Anna hands the lead to Ben.
        QVERIFY(!QCoro::waitFor(ben.store->team()->removeMember(annaId)));
        // Waits until Anna's own store lists both members, so that the hand-over starts from a
        // team that includes Ben.
        QTRY_COMPARE(anna.store->team()->team().member.size(), 2);
        // A copy, because the store's record can change while the task is running.
        AppUser benRecord = ben.user();
        QCoro::waitFor(annaPage->transferLeaderTo(benRecord));
        QTRY_COMPARE(anna.team().teamLeader, benId);
        QTRY_VERIFY(!annaPage->isLeader());

        // Ben, now the leader, removes Anna; she can be found by her key again.
        QTRY_COMPARE_WITH_TIMEOUT(ben.team().teamLeader, benId, 5000);
        TeamSettingView *benPage = ben.teamPage();
        QVERIFY(benPage && benPage->isLeader());
        // Taken before the removal, as her key is needed afterwards to find her again.
        AppUser annaRecord = anna.user();
        QCoro::waitFor(benPage->removeMemberFromTeam(annaRecord));
        // Membership is kept in two places, the team's member list and the person's teamId, and
        // the removal has to clear both.
        QCOMPARE(ben.document(QStringLiteral("TEAM/") + teamId)[u"member"].toArray(), QJsonArray {benId});
        QCOMPARE(ben.document(QStringLiteral("USER/") + annaId)[u"teamId"].toString(), QString());
        QCOMPARE(QCoro::waitFor(ben.store->team()->findMemberByKey(annaRecord.bindKey)).id, annaId);

        // Anna deletes her account: the backend is asked, she is signed out and can't sign in again.
        anna.gate->contentView()->setSelectedTab(Tab::seventh);
        auto *settings = anna.gate->contentView()->findChild<UserSettingView *>();
        QVERIFY(settings);
        settings->toggleOptoutInstruction();
        QVERIFY(settings->deletionView());
        // The password from the reset, as the first one no longer holds.
        settings->deletionView()->setVerifyPass(QStringLiteral("second-pass"));
        QCoro::waitFor(settings->deletionView()->deleteOwnAccount());
        QTRY_COMPARE(anna.layer(), LaunchView::Layer::SignIn);
        QCOMPARE(deletions, 1);
        // Time has not moved, so her entry cannot have expired: the deletion itself must have
        // taken her offline, in the presence and in her record.
        QTRY_VERIFY(!presence::Presence::isOnline(ben.db.get(), annaId, shared.now));
        QVERIFY(!ben.document(QStringLiteral("USER/") + annaId)[u"online"][u"online"].toBool());
        anna.store->setShowToast(Toast {});
        signIn(anna, QStringLiteral("anna@example.com"), QStringLiteral("second-pass"));
        QTRY_COMPARE(anna.store->showToast().subtitle, QStringLiteral("邮箱或密码错误"));
        QCOMPARE(anna.layer(), LaunchView::Layer::SignIn);
    }

    // After a team signs out, neither the next session nor the demo sees anything of it: the demo's
    // ledger lists its own entries and its tiles count them.
    void signedOutTeamLeavesNothingForTheDemo()
    {
        Shared shared;
        Copy anna(shared);
        QTRY_COMPARE(anna.layer(), LaunchView::Layer::SignIn);
        signUp(
            anna, QStringLiteral("Anna"), QStringLiteral("anna@example.com"), QStringLiteral("first-pass"));
        QTRY_COMPARE(anna.layer(), LaunchView::Layer::Onboarding);
        anna.onboarding()->setJoinATeam(2);
        anna.onboarding()->confirmChoice();
        QTest::keyClicks(
            anna.onboarding()->findChild<ui::RealTimeTextField *>(QStringLiteral("teamName"))->lineEdit(),
            QStringLiteral("Atelier"));
        anna.onboarding()
            ->findChild<ui::pickerMac *>(QStringLiteral("country"))
            ->setSelection(QStringLiteral("France"));
        QCoro::waitFor(anna.onboarding()->createTeam());
        QTRY_COMPARE(anna.layer(), LaunchView::Layer::Main);
        const QString teamId = anna.team().id;
        // The lists must hold something before the sign-out, or finding them empty afterwards
        // would prove nothing.
        QTRY_VERIFY(!anna.areas->clients->model().clientList().isEmpty());

        Transaction taxi;
        taxi.amount = Decimal(351);
        taxi.category = QStringLiteral("外包服务");
        taxi.note = QStringLiteral("机场出租车");
        // The fiscal month is derived from the same moment as the timestamp, so that the entry
        // falls into the month it is dated in.
        taxi.timestamp = shared.now;
        taxi.fisycalMonth = fiscalMonthString(shared.now);
        taxi.teamId = teamId;
        QVERIFY(anna.areas->finance->model()->addTransaction(taxi));
        anna.gate->contentView()->setSelectedTab(Tab::fifth);
        auto *page = anna.gate->contentView()->findChild<FinanceView *>();
        QVERIFY(page);
        QTRY_COMPARE(page->ledger()->model()->rowCount(), 1);

        anna.store->logOut();
        QTRY_COMPARE(anna.layer(), LaunchView::Layer::SignIn);
        // The areas and their models live as long as the copy and are reused by the next session.
        // That is why the sign-out has to empty them, team and lists alike.
        FinanceModel *finance = anna.areas->finance->model();
        QVERIFY(finance->team().id.isEmpty());
        QVERIFY(finance->transactionList().isEmpty() && finance->financeData().isEmpty());
        QVERIFY(anna.areas->clients->model().team().id.isEmpty());
        QVERIFY(anna.areas->clients->model().clientList().isEmpty());
        QVERIFY(anna.areas->products->product()->team().id.isEmpty());
        QVERIFY(anna.areas->products->brand()->team().id.isEmpty());

        anna.login()->enterDemo();
        QTRY_COMPARE(anna.layer(), LaunchView::Layer::Main);
        anna.gate->contentView()->setSelectedTab(Tab::fifth);
        // Looked up afresh, since the page of the earlier session need not be the one now shown.
        page = anna.gate->contentView()->findChild<FinanceView *>();
        QVERIFY(page);
        // The demo brings five entries of its own; a taxi ride left over from the team would make
        // six.
        QTRY_COMPARE(page->ledger()->model()->rowCount(), 5);
        const QList<Transaction> &shown = page->ledger()->model()->entries();
        Decimal income;
        Decimal expense;
        // The expected totals are added up from the rows on show, so the tiles are held against
        // the ledger and not against fixed figures.
        for (const Transaction &entry : shown) {
            QCOMPARE(entry.teamId, QStringLiteral("demo"));
            (entry.isExpense ? expense : income) += entry.amount;
        }
        const AppCurrency &currency = anna.team().preference.CurrencySymbol;
        QCOMPARE(page->tile(QStringLiteral("记账收入"))->value(), balanceText(currency, income));
        QCOMPARE(page->tile(QStringLiteral("记账支出"))->value(), balanceText(currency, expense));
        // The demo writes nothing, least of all into the team signed out.
        QVERIFY(!finance->addTransaction(taxi));
        // The entry still names the team signed out, where the one written before remains the only
        // one. Had the demo stored it, this count would be two.
        QCOMPARE(anna.db->collection(docpath::transactions(teamId)).get()->size(), 1);
        QVERIFY(anna.db->collection(docpath::transactions(QStringLiteral("demo"))).get()->isEmpty());
    }
};

VEMOR_TEST_MAIN(TestAccountsFlow)

} // namespace tst_accounts_flow

#include "tst_accounts_flow.moc"
