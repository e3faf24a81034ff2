/*
 * Drives the onboarding page of a user who has no team yet, from the choice of route to a created
 * and seeded team. The cases that need a store build an Onboarding, which puts a real store over
 * an in-memory database, then sign a user in and open either the view alone or the LaunchView
 * around it. Input goes in through clicks, key events or direct calls, and results are read back
 * from the view, the toast log and the stored documents. Toasts and deletions arrive through the
 * event loop, so settle() or a QTRY check has to come before an assertion about them. Records and
 * failures are set up before the step that is meant to meet them.
 */
#include "../store/storefixture.h"
#include "accounts/data/accountsdata.h"
#include "accounts/data/teamcreation.h"
#include "accounts/onboardingview.h"
#include "app/areas.h"
#include "app/contentview.h"
#include "app/launchview.h"
#include "clients/data/clientmodel.h"
#include "clients/data/clientsdata.h"
#include "dashboard/indexview.h"
#include "model/appset.h"
#include "model/demodata.h"
#include "platform/analytics/analytics.h"
#include "platform/docdb/sqlitebackend.h"
#include "products/data/brandmodel.h"
#include "products/data/productsdata.h"
#include "settings/currencysymblowsettingview.h"
#include "support/faultybackend.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/pickers.h"
#include "ui/style.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace tst_onboarding {

using namespace Qt::StringLiterals;

namespace {

// Keeps the toasts in the order they appeared, so a case can check the first one, the last one or
// the whole sequence. With nothing shown, last() gives a default Toast, which makes a comparison
// fail with a readable message.
struct ToastLog {
    QList<Toast> shown;
    Toast last() const { return shown.isEmpty() ? Toast {} : shown.last(); }
    QStringList titles() const
    {
        QStringList out;
        for (const Toast &toast : shown)
            out << toast.title;
        return out;
    }
};

// Queued toasts and deferred deletions land.
void settle()
{
    // One pass is not enough, because a handled event may queue another toast or deletion.
    // Deferred deletions are sent explicitly since processEvents() alone does not promise to run
    // them when no event loop is active.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// A signed-in user without a team, over a store whose database can be told to fail.
struct Onboarding {
    // Members are destroyed in reverse order, so areas goes before f, from which its store was
    // obtained. Keep f declared first.
    StoreFixture f;
    // Not owned: the database in f owns the backend. Cases use the pointer to set which paths
    // fail.
    testsupport::FaultyBackend *backend = nullptr;
    FirestoreManager *store = nullptr;
    std::unique_ptr<Areas> areas;
    ToastLog toasts;

    Onboarding()
    {
        // The raw pointer has to be taken before the backend is moved into the database. The
        // database in turn is put into the fixture before makeStore() is called, so that the store
        // is made with the backend that can fail.
        auto sqlite = docdb::SqliteBackend::open(QStringLiteral(":memory:"));
        auto failing = std::make_unique<testsupport::FaultyBackend>(std::move(*sqlite));
        backend = failing.get();
        f.db = std::make_unique<docdb::Database>(std::move(failing));
        store = &f.makeStore();
        areas = std::make_unique<Areas>(*store);
        // Only toasts with show set are logged, so a withdrawal leaves no entry and last() may
        // name a toast that is already gone. To check that nothing is on screen, ask
        // store->showToast().show instead. The lambda captures this, so the object must stay where
        // it was built.
        QObject::connect(store, &FirestoreManager::showToastChanged, store, [this] {
            if (store->showToast().show) toasts.shown << store->showToast();
        });
    }

    // Signs the user in both at the auth service and in the store's user model. With withRecord
    // false the document USER/<uid> is left out although the user counts as signed in; the
    // returned user lets a case write that record later. The bind key follows from the uid: "u1"
    // gets "key-u1".
    AppUser signIn(const QString &uid, bool withRecord = true)
    {
        AppUser user = makeUser(uid, QString());
        user.bindKey = QStringLiteral("key-") + uid;
        if (withRecord) f.put(QStringLiteral("USER/") + uid, user);
        f.auth.signInAs({uid, uid + QStringLiteral("@example.com")});
        store->user()->setCurrentUser(user);
        return user;
    }

    Session &session() { return areas->session; }
    AccountsData &accounts() { return *areas->accounts; }
    Navigator &navigator() { return areas->navigator(); }

    QJsonObject doc(const QString &path) { return f.db->document(path).get()->data(); }
    bool exists(const QString &path) { return f.db->document(path).get()->exists(); }
    // A failed read and an empty collection both give an empty list.
    QList<QJsonObject> docs(const QString &collection)
    {
        QList<QJsonObject> out;
        const Result<docdb::QuerySnapshot> result = f.db->collection(collection).get();
        if (!result) return out;
        for (const docdb::DocumentSnapshot &snapshot : result->documents())
            out << snapshot.data();
        return out;
    }
};

// The name goes in as key events, so the field's own editing signals run as they do for a person
// typing. Clearing first lets a second call replace the name, and an empty name leaves the field
// empty. The fields exist as soon as the view is built, so this works at stage 0 too.
void fillCreatePage(OnboardingView &view, const QString &name, const QString &country)
{
    auto *field = view.findChild<ui::RealTimeTextField *>(QStringLiteral("teamName"));
    field->lineEdit()->clear();
    QTest::keyClicks(field->lineEdit(), name);
    view.findChild<ui::pickerMac *>(QStringLiteral("country"))->setSelection(country);
}

void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace

// The onboarding page: its routes, the join check, the currency sheet and the creation of a team with
// its starter data.
class TestOnboarding : public QObject {
    Q_OBJECT

    void snap(QWidget *widget, const QString &name)
    {
        // Lets pending events land first, so the picture shows the finished state. A failed
        // QVERIFY here returns from snap() only: the case is marked as failed, but its remaining
        // lines still run.
        settle();
        QVERIFY(testsupport::saveScreenshot(widget, name));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The season rows build local times, so the zone has to be fixed before the first date is
        // converted; otherwise the rows at the edge of a month would depend on the machine.
        qputenv("TZ", "Asia/Shanghai");
        ui::installAppStyle();
        // Events of the flows go to a log of the test's own, never the real home folder.
        static QTemporaryDir analyticsDir;
        // The directory is static so that it outlives this function and the log path stays valid
        // while the cases run.
        Analytics::setLogFilePath(analyticsDir.filePath(QStringLiteral("analytics.jsonl")));
    }

    // A new team's seasons follow the day it is created (Shanghai time here).
    void seasonsOfANewTeam_data()
    {
        QTest::addColumn<QDateTime>("created");
        QTest::addColumn<QStringList>("seasons");
        // The hour defaults to noon, well away from a change of day. Rows about a boundary pass
        // their own hour.
        const auto at
            = [](int y, int m, int d, int h = 12) { return QDateTime(QDate(y, m, d), QTime(h, 0)); };
        // From July to December the pair is this year's FW and next year's SS, here 26FW and 27SS.
        // From January to June it is SS and FW of the same year.
        QTest::newRow("December 2026") << at(2026, 12, 15) << QStringList {"26FW", "27SS"};
        QTest::newRow("January") << at(2027, 1, 1, 0) << QStringList {"27SS", "27FW"};
        QTest::newRow("last day of June") << at(2025, 6, 30, 23) << QStringList {"25SS", "25FW"};
        // Midnight on 1 July in Shanghai is still 16:00 on 30 June in UTC. Working in UTC would
        // give 25SS and 25FW, so this row pins the local zone.
        QTest::newRow("first of July") << at(2025, 7, 1, 0) << QStringList {"25FW", "26SS"};
        // Years are cut to two digits, so 2099 gives 99 and the following year wraps to 00.
        QTest::newRow("turn of the century") << at(2099, 12, 31) << QStringList {"99FW", "00SS"};
        // The two digits keep their leading zero: 2005 gives "05", not "5".
        QTest::newRow("early year") << at(2005, 3, 1) << QStringList {"05SS", "05FW"};
    }
    void seasonsOfANewTeam()
    {
        QFETCH(QDateTime, created);
        QFETCH(QStringList, seasons);
        // The same moment is checked twice, directly and through completedTeam(), which must take
        // the seasons from the time passed in and not from the clock.
        QCOMPARE(fashionSeasonsAt(created.toSecsSinceEpoch()), seasons);
        QCOMPARE(completedTeam(newTeamDraft(), QStringLiteral("u1"), created.toSecsSinceEpoch())
                     .preference.fashionSeason,
            seasons);
    }

    // A draft has its id from the start while name, country and members are still empty. Other
    // cases rely on this: they read newTeam().id before or after the creation and look for the
    // stored team under it.
    void draftTeam()
    {
        const AppTeam draft = newTeamDraft();
        QCOMPARE(draft.id.size(), 36);
        QCOMPARE(draft.id, draft.id.toUpper());
        QVERIFY(draft.teamName.isEmpty() && draft.TeamCountry.isEmpty() && draft.member.isEmpty());
        QCOMPARE(draft.preference, TeamPreference {});
        QCOMPARE(draft.teamVersion, 2.25);
        QVERIFY(newTeamDraft().id != draft.id);
    }

    void routes_data()
    {
        QTest::addColumn<QStringList>("taps");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("createColor");
        QTest::addColumn<QString>("joinColor");
        // Stage 0 is the choice page, 1 the join page and 2 the create page. Black marks the
        // picked route, white the other one.
        QTest::newRow("nothing picked") << QStringList() << 0 << u"white"_s << u"white"_s;
        QTest::newRow("create") << QStringList {u"createRoute"_s} << 2 << u"black"_s << u"white"_s;
        QTest::newRow("join") << QStringList {u"joinRoute"_s} << 1 << u"white"_s << u"black"_s;
        // The last tap wins: picking join turns create back to white, so at most one route is
        // marked.
        QTest::newRow("create, then join")
            << QStringList {u"createRoute"_s, u"joinRoute"_s} << 1 << u"white"_s << u"black"_s;
    }
    void routes()
    {
        QFETCH(QStringList, taps);
        QFETCH(int, stage);
        Onboarding o;
        o.signIn(u"u1"_s);
        OnboardingView view(o.session(), o.accounts(), o.navigator());
        view.resize(1300, 700);
        view.show();
        for (const QString &tap : taps)
            click(view.findChild<QWidget *>(tap));
        // QTEST compares with the named column of the current row, which is why the colours are
        // not fetched above. Route 2 is create and route 1 is join.
        QTEST(view.routeButtonColor(2), "createColor");
        QTEST(view.routeButtonColor(1), "joinColor");
        // Only the row without taps takes the picture, so the other rows do not overwrite it.
        if (taps.isEmpty()) snap(&view, u"onboarding-choice"_s);
        click(view.findChild<QWidget *>(u"confirmChoice"_s));
        QCOMPARE(view.stage(), stage);
        // Without this a toast still in the queue would be missed and the check below would pass
        // too early. Confirming with nothing picked stays on the choice page and says nothing.
        settle();
        QVERIFY(o.toasts.shown.isEmpty());
    }

    void createPageKeepsInputAcrossReturns()
    {
        Onboarding o;
        o.signIn(u"u1"_s);
        OnboardingView view(o.session(), o.accounts(), o.navigator());
        // The route is set by call instead of by a tap, as the view is never shown in this case.
        view.setJoinATeam(2);
        view.confirmChoice();
        fillCreatePage(view, u"Atelier"_s, u"Italy"_s);
        click(view.findChild<QWidget *>(u"backFromCreate"_s));
        QCOMPARE(view.stage(), 0);
        // Going back changes the stage but not the choice, so confirmChoice() below returns to the
        // create page without picking again.
        QCOMPARE(view.routeButtonColor(2), u"black"_s);
        view.confirmChoice();
        QCOMPARE(view.stage(), 2);
        // Reads the draft held by the view, not the widgets: name and country must both have
        // survived the way back and forth.
        QCOMPARE(view.newTeam().teamName, u"Atelier"_s);
        QCOMPARE(view.newTeam().TeamCountry, u"Italy"_s);
    }

    void joinPage()
    {
        Onboarding o;
        o.signIn(u"u1"_s);
        OnboardingView view(o.session(), o.accounts(), o.navigator());
        view.resize(1300, 700);
        view.show();
        view.setJoinATeam(1);
        view.confirmChoice();
        QCOMPARE(view.findChild<QLabel *>(u"bindKey"_s)->text(), u"密钥:key-u1"_s);
        snap(&view, u"onboarding-join"_s);
        click(view.findChild<QWidget *>(u"bindKeyBox"_s));
        settle();
        // Only the bare key is copied, without the label's prefix in front of it.
        QCOMPARE(QGuiApplication::clipboard()->text(), u"key-u1"_s);
        QCOMPARE(o.toasts.last(),
            (Toast {true, ToastState::ok, u"复制成功"_s, u"避免安全问题，仅发给团队管理员"_s}));
        click(view.findChild<QWidget *>(u"backFromJoin"_s));
        QCOMPARE(view.stage(), 0);
    }

    void checkJoinStatus_data()
    {
        QTest::addColumn<bool>("added");
        QTest::newRow("not added yet") << false;
        QTest::newRow("added by the leader") << true;
    }
    void checkJoinStatus()
    {
        QFETCH(bool, added);
        Onboarding o;
        o.signIn(u"u2"_s);
        // The team lists u2 as a member, while u2's own record was written at sign-in without
        // naming a team. The check therefore has to find the user through the team's member list.
        if (added) o.f.put(u"TEAM/t1"_s, makeTeam(u"t1"_s, {u"leader"_s, u"u2"_s}));
        OnboardingView view(o.session(), o.accounts(), o.navigator());
        // waitFor() spins an event loop until the coroutine has ended; settle() then delivers the
        // toasts it left queued.
        QCoro::waitFor(view.checkJoinStatus());
        settle();
        QCOMPARE(o.toasts.shown.first().title, u"检查中"_s);
        if (added) {
            QCOMPARE(o.store->team()->team().id, u"t1"_s);
            // Searches the whole log, since a refusal that was shown and then replaced would not
            // appear in last().
            QVERIFY(!o.toasts.titles().contains(u"未绑定"_s));
            QVERIFY(!o.store->showToast().show); // no loading toast left over the main window
        } else {
            QVERIFY(o.store->team()->team().id.isEmpty());
            QCOMPARE(
                o.toasts.last(), (Toast {true, ToastState::faild, u"未绑定"_s, u"管理员还未将您加入团队"_s}));
        }
    }

    void retryUserCreation_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("flagAfter");
        // With nobody to write a record for, the flag has to stay set, so that a later showing of
        // the view can try again.
        QTest::newRow("flag set, no user id") << QString() << true << false << true;
        QTest::newRow("flag set, user signed in") << u"u1"_s << true << true << false;
        QTest::newRow("no flag") << u"u1"_s << false << false << false;
    }
    void retryUserCreation()
    {
        QFETCH(QString, uid);
        QFETCH(bool, flag);
        QFETCH(bool, flagAfter);
        Onboarding o;
        // Signs in without a user record, so that USER/u1 can exist afterwards only if the retry
        // wrote it.
        if (!uid.isEmpty()) o.signIn(uid, false);
        // Set before the view is shown, because the showing is what reads it.
        o.f.cache->setValue(u"userCreationError"_s, flag);
        OnboardingView view(o.session(), o.accounts(), o.navigator());
        view.show(); // the retry runs whenever the view is shown
        settle();
        QTEST(o.exists(u"USER/u1"_s), "written");
        QCOMPARE(o.f.cache->value(u"userCreationError"_s, false).toBool(), flagAfter);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("country");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("created");
        // An empty toast column means that no toast may appear at all. The created column tells
        // whether a team document is expected.
        QTest::newRow("both empty: the name is asked first")
            << QString() << QString() << true << u"未填写名称"_s << false;
        QTest::newRow("no country") << u"Atelier"_s << QString() << true << u"未选择国家"_s << false;
        // Three spaces pass the check for a missing name, and the name is stored as typed, without
        // trimming.
        QTest::newRow("a blank name counts as filled")
            << u"   "_s << u"Italy"_s << true << u"创建团队中"_s << true;
        // Without a user the creation ends silently, even though both fields are filled.
        QTest::newRow("nobody signed in") << u"Atelier"_s << u"Italy"_s << false << QString() << false;
    }
    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, country);
        QFETCH(bool, signedIn);
        QFETCH(QString, toast);
        QFETCH(bool, created);
        Onboarding o;
        if (signedIn) o.signIn(u"u1"_s);
        OnboardingView view(o.session(), o.accounts(), o.navigator());
        view.setJoinATeam(2);
        view.confirmChoice();
        fillCreatePage(view, name, country);
        QCoro::waitFor(view.createTeam());
        settle();
        if (toast.isEmpty())
            QVERIFY(o.toasts.shown.isEmpty());
        else
            QCOMPARE(o.toasts.shown.first().title, toast);
        // In the row that succeeds, the single toast is the loading one, so the size also shows
        // that a finished creation adds no second message.
        QCOMPARE(o.toasts.shown.size(), toast.isEmpty() ? 0 : 1); // only the first missing field is named
        QCOMPARE(o.docs(u"TEAM"_s).size(), created ? 1 : 0);
        if (created) QCOMPARE(o.doc(u"TEAM/"_s + view.newTeam().id)[u"teamName"_s].toString(), name);
    }

    // The whole creation, driven through the launch gate: the gate drops the onboarding view once the
    // team is there, and the creation must still seed the team.
    void createTeamThroughTheGate()
    {
        Onboarding o;
        o.signIn(u"u1"_s);
        LaunchView gate(*o.areas, [] {});
        gate.resize(1300, 700);
        gate.show();
        // The gate deletes the view during the creation. QPointer turns null at that moment, which
        // the wait below uses as its signal.
        QPointer<OnboardingView> view = qobject_cast<OnboardingView *>(gate.mainLayer());
        QVERIFY(view);
        view->setJoinATeam(2);
        view->confirmChoice();
        fillCreatePage(*view, u"Atelier"_s, u"Italy"_s);
        // Copied before the tap, because the view and its draft may be gone afterwards.
        const QString teamId = view->newTeam().id;
        click(view->findChild<QWidget *>(u"confirmCreate"_s));
        // Two waits, because the steps end apart: the view goes once the team is there, and the
        // seeding of the two starter clients carries on without it.
        QTRY_VERIFY(!view);
        QTRY_COMPARE(o.docs(u"CLIENT/"_s + teamId + u"/Client"_s).size(), 2);

        // The overview the creation ends on welcomes the new team at once, in the page and over none
        // of its figures: not the month's tiles, not the months' table.
        QWidget *overview = gate.contentView()->currentScreen();
        // The current screen may be the overview itself or a widget that contains it, so both are
        // tried.
        auto *page = qobject_cast<IndexView *>(overview);
        if (!page) page = overview->findChild<IndexView *>();
        QVERIFY(page);
        QTRY_VERIFY(page->welcome()->isVisible());
        // Maps a widget's rectangle into the gate's coordinates. The widgets have different
        // parents, so their own geometries could not be compared with each other.
        const auto within = [&](const QWidget *widget) {
            return QRect(widget->mapTo(&gate, QPoint(0, 0)), widget->size());
        };
        const QRect shown = within(page->welcome());
        QVERIFY(gate.rect().contains(shown));
        QVERIFY2(!shown.intersects(within(page->table())), "over the months");
        for (const OverviewFigureTile *tile : page->tiles())
            QVERIFY2(!shown.intersects(within(tile)), "over a tile");
        QVERIFY(testsupport::saveScreenshot(&gate, u"new_team_welcome"_s));
        page->welcome()->close();

        const QJsonObject team = o.doc(u"TEAM/"_s + teamId);
        QCOMPARE(team[u"id"_s].toString(), teamId);
        QCOMPARE(team[u"teamLeader"_s].toString(), u"u1"_s);
        QCOMPARE(team[u"member"_s].toArray(), QJsonArray {u"u1"_s});
        QCOMPARE(team[u"teamName"_s].toString(), u"Atelier"_s);
        QCOMPARE(team[u"TeamCountry"_s].toString(), u"Italy"_s);
        // The creation time comes from the fixture's fixed clock, which is what makes the exact
        // comparison and the seasons further down repeatable.
        QCOMPARE(team[u"creationTime"_s].toInteger(), StoreFixture::now);
        QCOMPARE(team[u"teamVersion"_s].toDouble(), 2.25);
        // The raw JSON above pins the stored key names; the parsed team lets the preferences be
        // compared as whole typed values.
        const Result<AppTeam> stored = fromJson<AppTeam>(team);
        QVERIFY(stored);
        const TeamPreference &preference = stored->preference;
        QCOMPARE(preference.paymentMethod, AppSet::paymentMethod());
        QCOMPARE(preference.paymentStatus, AppSet::paymentStatus());
        QVERIFY(preference.bankName.isEmpty());
        QCOMPARE(preference.expenseType, AppSet::expenseType());
        QCOMPARE(preference.incomeType, AppSet::incomeType());
        QCOMPARE(preference.orderStatus, AppSet::orderStatus());
        QCOMPARE(preference.shippingStatus, AppSet::shippingStatus());
        QCOMPARE(preference.PurchaseType, AppSet::purchaseType());
        QCOMPARE(preference.courierName, AppSet::courierName());
        // Created in July 2024.
        QCOMPARE(preference.fashionSeason, (QStringList {u"24FW"_s, u"25SS"_s}));
        QCOMPARE(preference.sizeType, defaultSizeTypes());
        QCOMPARE(preference.rates, AppSet::rates());
        QCOMPARE(preference.qrcodePayment, false);
        // Purchase currency, sale currency and number of decimals, as they are when the currency
        // sheet was never opened.
        QCOMPARE(preference.CurrencySymbol, (AppCurrency {u"€"_s, u"¥"_s, 2}));
        QCOMPARE(preference.clientLevel.size(), 1);
        QCOMPARE(preference.clientLevel.first().levelName, u"Potential"_s);
        QCOMPARE(preference.autoInitRate, std::optional<QString>(u"自动设为最后选择值"_s));
        QVERIFY(!preference.lastUsedRate);
        QCOMPARE(stored->invoiceSetting, InvoiceSetting {});
        QVERIFY(!stored->techSupportKey);

        const QJsonObject user = o.doc(u"USER/u1"_s);
        QCOMPARE(user[u"teamId"_s].toString(), teamId);
        QCOMPARE(user[u"role"_s].toString(), u"admin"_s);
        QCOMPARE(o.store->team()->team().id, teamId);

        // Keyed by clientId, so the order in which the collection returns its documents does not
        // matter. Two clients sharing an id would collapse into one entry and fail the comparison.
        QMap<qint64, QString> clients;
        for (const QJsonObject &client : o.docs(u"CLIENT/"_s + teamId + u"/Client"_s)) {
            clients.insert(client[u"clientId"_s].toInteger(), client[u"name"_s].toString());
            QVERIFY(client[u"active"_s].toBool());
        }
        QCOMPARE(clients, (QMap<qint64, QString> {{1, u"自己"_s}, {2, u"访客"_s}}));
        // The first client made by hand after this gets number 3.
        QCOMPARE(o.doc(u"CLIENT/"_s + teamId)[u"nextAvailableId"_s].toInteger(), 3);

        QStringList brands;
        for (const QJsonObject &brand : o.docs(u"BRAND/"_s + teamId + u"/Brand"_s)) {
            brands << brand[u"name"_s].toString();
            QVERIFY(brand[u"isActive"_s].toBool());
        }
        QStringList expected;
        for (const QString &name : AppSet::brands())
            expected << name.toUpper();
        // Both lists are sorted because only the set of brands matters, not the order of the
        // documents. Names are stored in capitals, hence the upper-cased expectation.
        brands.sort();
        expected.sort();
        QCOMPARE(brands, expected);
        QVERIFY(teamJustCreated());
        settle();
        QVERIFY(!o.store->showToast().show); // the loading toast was withdrawn
        // The new team's screens count what was seeded, not nothing.
        QCOMPARE(o.areas->clients->model().clientList().size(), 2);
        QCOMPARE(o.areas->products->brand()->brandList().size(), AppSet::brands().size());
        auto *content = gate.contentView();
        QVERIFY(content);
        content->setSelectedTab(Tab::second);
        auto *clientList = content->currentScreen()->findChild<QListView *>(u"clientList"_s);
        QVERIFY(clientList);
        // Waits for the rows, as the list may fill only after the tab has been switched.
        QTRY_COMPARE(clientList->model()->rowCount(), 2);
    }

    void signOutFromEveryPage_data()
    {
        QTest::addColumn<int>("stage");
        QTest::newRow("choice page") << 0;
        QTest::newRow("join page") << 1;
        QTest::newRow("create page") << 2;
    }
    void signOutFromEveryPage()
    {
        QFETCH(int, stage);
        Onboarding o;
        o.signIn(u"u1"_s);
        LaunchView gate(*o.areas, [] {});
        gate.resize(1300, 700);
        gate.show();
        auto *view = qobject_cast<OnboardingView *>(gate.mainLayer());
        QVERIFY(view);
        // Jumps straight to the page, without going through the choice.
        view->setStage(stage);
        QWidget *signOut = view->findChild<QWidget *>(u"signOut"_s);
        QVERIFY(signOut && signOut->isVisible());
        click(signOut);
        // The gate falls back to the sign-in layer through the event loop, hence the wait. The
        // auth service and the store's user model are separate states, and both must have let go
        // of the user.
        QTRY_COMPARE(gate.layer(), LaunchView::Layer::SignIn);
        QVERIFY(!o.f.auth.currentUser());
        QVERIFY(!o.store->user()->isLoggedIn());
    }

    void currencySheet()
    {
        Onboarding o;
        o.signIn(u"u1"_s);
        OnboardingView view(o.session(), o.accounts(), o.navigator());
        view.resize(1300, 700);
        view.show();
        view.setJoinATeam(2);
        view.confirmChoice();
        auto *currency = view.findChild<ui::Button3 *>(u"currencyButton"_s);
        QCOMPARE(currency->title(), u"采购货币:€ / 销售货币:¥"_s);
        // Filled in before the sheet is opened, so the creation at the end also shows that the
        // sheet leaves name and country usable.
        fillCreatePage(view, u"Atelier"_s, u"France"_s);
        snap(&view, u"onboarding-create"_s);

        click(currency);
        QVERIFY(view.showcurrencySetting());
        QDialog *sheet = view.currencySheet();
        QVERIFY(sheet && sheet->isVisible());
        auto *editor = qobject_cast<CurrencySymblowSettingView *>(view.currencyEditor());
        QVERIFY(editor);
        QCOMPARE(editor->precisionTileText(), u"2位"_s);
        snap(sheet, u"onboarding-currency-sheet"_s);
        // Each choice is found by an object name made of its group and its value. The precision
        // entry 整数 stands for 0 decimals, so the tile changes from 2位 to 0位.
        click(sheet->findChild<QWidget *>(u"local:$"_s));
        click(sheet->findChild<QWidget *>(u"sale:HKD"_s));
        click(sheet->findChild<QWidget *>(u"precision:整数"_s));
        QCOMPARE(editor->localTileText(), u"$"_s);
        QCOMPARE(editor->saleTileText(), u"HKD"_s);
        QCOMPARE(editor->precisionTileText(), u"0位"_s);
        QCOMPARE(currency->title(), u"采购货币:$ / 销售货币:HKD"_s); // follows the sheet at once
        click(sheet->findChild<QWidget *>(u"confirmCurrency"_s));
        QVERIFY(!view.showcurrencySetting());
        // The flag drops with the click itself, but the dialog is only checked after deferred
        // deletions have run.
        settle();
        QVERIFY(!view.currencySheet());

        // The draft must carry the choices made in the sheet through to the stored team, here $,
        // HKD and 0 in place of the defaults.
        QCoro::waitFor(view.createTeam());
        const Result<AppTeam> stored = fromJson<AppTeam>(o.doc(u"TEAM/"_s + view.newTeam().id));
        QVERIFY(stored);
        QCOMPARE(stored->preference.CurrencySymbol, (AppCurrency {u"$"_s, u"HKD"_s, 0}));
    }

    void precisionChoices_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<qint64>("percition");
        QTest::newRow("整数") << u"整数"_s << qint64(0);
        QTest::newRow("分位") << u"分位"_s << qint64(2);
        QTest::newRow("other titles change nothing") << u"千位"_s << qint64(3);
    }
    void precisionChoices()
    {
        QFETCH(QString, title);
        // Starts at 3, which neither known title produces. An unknown title that leaves 3 in place
        // can thus be told from one that sets 0 or 2.
        CurrencySymblowSettingView editor(u"€"_s, u"¥"_s, 3);
        QCOMPARE(editor.precisionTileText(), u"3位"_s);
        editor.choosePrecision(title);
        QTEST(editor.percition(), "percition");
    }

    void doubleTapCreatesOneTeam()
    {
        Onboarding o;
        o.signIn(u"u1"_s);
        OnboardingView view(o.session(), o.accounts(), o.navigator());
        view.setJoinATeam(2);
        view.confirmChoice();
        fillCreatePage(view, u"Atelier"_s, u"Italy"_s);
        auto *confirm = view.findChild<QWidget *>(u"confirmCreate"_s);
        // A second tap while the first creation is still running.
        int secondTaps = 0;
        // teamChanged is emitted in the middle of the first creation, so the tap made here lands
        // while that creation is still running. The counter limits it to the first emission; a
        // later one must not tap again.
        QObject::connect(o.store->team(), &TeamModel::teamChanged, &view, [&] {
            if (secondTaps++ == 0) {
                QVERIFY(view.isCreating());
                click(confirm);
            }
        });
        click(confirm);
        QTRY_VERIFY(!view.isCreating());
        // Proves that the second tap really happened. Without it the counts below would say
        // nothing about double taps.
        QVERIFY(secondTaps > 0);
        const QString teamId = view.newTeam().id;
        QCOMPARE(o.docs(u"CLIENT/"_s + teamId + u"/Client"_s).size(), 2);
        QCOMPARE(o.docs(u"BRAND/"_s + teamId + u"/Brand"_s).size(), AppSet::brands().size());
        // Once it has ended, a tap starts a creation again.
        o.backend->failing = QStringList {u"TEAM/"_s};
        // The failure toast is the evidence that this tap was accepted: had the view still been
        // refusing taps, no creation would have run into the failing backend.
        click(confirm);
        settle();
        QCOMPARE(o.toasts.last().subtitle, u"请检查网络后重试"_s);
    }

    void teamWriteFails()
    {
        Onboarding o;
        o.signIn(u"u1"_s);
        // Set after signing in, so the preparation is not affected and only the creation meets the
        // failure.
        o.backend->failing = QStringList {u"TEAM/"_s};
        OnboardingView view(o.session(), o.accounts(), o.navigator());
        fillCreatePage(view, u"Atelier"_s, u"Italy"_s);
        QCoro::waitFor(view.createTeam());
        settle();
        QCOMPARE(o.toasts.last(), (Toast {true, ToastState::faild, u"失败"_s, u"请检查网络后重试"_s}));
        QVERIFY(o.docs(u"TEAM"_s).isEmpty());
        // The user must not point at a team that was never written.
        QCOMPARE(o.doc(u"USER/u1"_s)[u"teamId"_s].toString(), QString());
        QVERIFY(o.store->team()->team().id.isEmpty());
        // A failed creation has to clear this flag too, or the confirm button would ignore every
        // further tap.
        QVERIFY(!view.isCreating());
    }

    void userUpdateFailsThenSecondTap()
    {
        Onboarding o;
        const AppUser user = o.signIn(u"u1"_s, false); // no user record: the update fails
        OnboardingView view(o.session(), o.accounts(), o.navigator());
        fillCreatePage(view, u"Atelier"_s, u"Italy"_s);
        QCoro::waitFor(view.createTeam());
        settle();
        QCOMPARE(o.toasts.last(), (Toast {true, ToastState::faild, u"失败"_s, u"请检查网络后重试"_s}));
        // The team is written before the user is updated, so it stays in the database when the
        // update fails. The session must not enter it, and nothing is seeded for it.
        QCOMPARE(o.docs(u"TEAM"_s).size(), 1);
        QVERIFY(o.store->team()->team().id.isEmpty());
        QVERIFY(o.docs(u"CLIENT/"_s + view.newTeam().id + u"/Client"_s).isEmpty());

        // Supplies the missing record, so that the second attempt can get past the user update.
        o.f.put(u"USER/u1"_s, user);
        QCoro::waitFor(view.createTeam());
        // The draft keeps its id after the failure, so the retry writes to the same TEAM document.
        QCOMPARE(o.docs(u"TEAM"_s).size(), 1); // the same team again, not a second one
        QCOMPARE(o.doc(u"USER/u1"_s)[u"teamId"_s].toString(), view.newTeam().id);
        QCOMPARE(o.store->team()->team().id, view.newTeam().id);
    }

    void seedingNeedsATeam()
    {
        Onboarding o;
        o.signIn(u"u1"_s);
        // The user is signed in but has no team, so the seeding must end without writing. CLIENT
        // and BRAND are the top-level collections under which a team's starter data is kept.
        QCoro::waitFor(o.accounts().seedTeamData());
        QVERIFY(o.docs(u"CLIENT"_s).isEmpty());
        QVERIFY(o.docs(u"BRAND"_s).isEmpty());
    }
};

VEMOR_TEST_MAIN(TestOnboarding)

} // namespace tst_onboarding

#include "tst_onboarding.moc"
