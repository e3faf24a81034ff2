/*
 * Tests the application's main window from the outside: a test builds a store over a fixture
 * database, puts the launch gate on top, changes store state or clicks widgets, then reads back
 * what the window shows. The nested Shell helper does this set-up anew for each test that uses it,
 * so nothing of the store carries over between them. Some effects are there at once and are
 * compared directly; others come on a later turn of the event loop, so they are polled or follow a
 * fixed number of processed turns. Where a test expects that nothing happens it must run those
 * turns first, since polling would pass before the late effect arrives. Process-wide state such as
 * the locale, translators and logging rules is put back by the tests that change it.
 */
#include "../store/storefixture.h"
#include "accounts/loginview.h"
#include "accounts/onboardingview.h"
#include "app/appnavigator.h"
#include "app/appsetup.h"
#include "app/areas.h"
#include "app/checkforupdates.h"
#include "app/contentview.h"
#include "app/helperview.h"
#include "app/launchview.h"
#include "app/screens.h"
#include "app/sheetplacement.h"
#include "app/vemorapp.h"
#include "backend/network.h"
#include "backend/vemorclient.h"
#include "clients/clientdetailview.h"
#include "clients/clientsheet.h"
#include "clients/data/clientmodel.h"
#include "clients/data/clientsdata.h"
#include "documents/data/relateddocuments.h"
#include "documents/relatedinvoicecenterview.h"
#include "model/dates.h"
#include "model/docpaths.h"
#include "orders/neworderview.h"
#include "orders/ordersummarypanel.h"
#include "platform/analytics/analytics.h"
#include "platform/docdb/sqlitebackend.h"
#include "platform/imagecache/imagecache.h"
#include "platform/updater/updater.h"
#include "store/navigatorcontrols.h"
#include "support/eventloop.h"
#include "support/faultybackend.h"
#include "support/loopbackserver.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "support/virtualtimers.h"
#include "ui/buttons.h"
#include "ui/controlcontext.h"
#include "ui/elidedlabel.h"
#include "ui/filepanels.h"
#include "ui/style.h"
#include "ui/thumbnailview.h"
#include "ui/toastoverlay.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

namespace tst_shell {

// The launch gate, the main window and its tab bar, the help sheet and the update command, driven
// through the store. With VEMOR_SCREENSHOT_DIR set, the screens are also saved there as PNG files.
// Counts the paint events of the widgets it is installed on.
class PaintCounter : public QObject {
public:
    // Keeps only the address of the caller's counter, so the integer has to outlive the filter.
    // Declaring the counter variable before the PaintCounter is enough, as locals are destroyed in
    // reverse order.
    explicit PaintCounter(int *paints)
        : m_paints(paints)
    {
    }

protected:
    // Returning false lets the event go on to its widget, so the counting does not change what is
    // painted. An event filter sees only the events of the objects it was installed on, not those
    // of their children, so a caller that wants a whole screen counted has to install it on each
    // descendant.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) ++*m_paints;
        return false;
    }

private:
    // Not owned; the test reads the total from its own variable.
    int *m_paints;
};

// Qt Test runs the private slots in the order they are declared and feeds a slot the rows of the
// slot with the same name plus "_data". Helpers must stay above the slots section, or they would
// be run as tests as well.
class TestShell : public QObject {
    Q_OBJECT
private:
    // A store with a backend client whose network flag the test sets by hand.
    struct Shell {
        // The store's timed steps wait for the test: a toast stays up until the test takes it down.
        testsupport::VirtualTimers timers;
        // Member order matters here, as destruction runs backwards: the gate goes before the areas
        // it was built on, the areas before the store inside this fixture, and the fixture before
        // the timers whose scheduler the store was given.
        StoreFixture f;
        std::unique_ptr<Network> network;
        std::unique_ptr<VemorClient> client;
        std::unique_ptr<Areas> areas;
        std::unique_ptr<LaunchView> gate;
        // Raised only by the callback handed to the gate, which takes the place of opening a real
        // page. Tests read it to learn whether a click got through.
        int updatePageOpened = 0;

        // With \a db the store works on it instead of the fixture's own database.
        explicit Shell(std::unique_ptr<docdb::Database> db = nullptr)
        {
            // The swap has to come first: the client below takes the raw pointer of f.db, and
            // replacing the database after that would leave it pointing at a destroyed one.
            if (db) f.db = std::move(db);
            Network::Options options;
            options.settings = f.settings.get();
            options.keychain = &f.keychain;
            // With monitoring off the state of the machine's own network plays no part, and a test
            // moves the flag by calling applyReachability itself.
            options.monitorReachability = false;
            network = std::make_unique<Network>(options);
            // Set before the store and the window exist, so both start out online. Tests that
            // count the changes or toasts after a loss depend on this starting point.
            network->applyReachability(http::Reachability::Reachable);
            // The first-start network notice is a popup that would take the clicks meant for the page.
            f.settings->setValue(QStringLiteral("networkWarning"), true);
            // The client gets plain pointers to the network, settings and database, which stay
            // owned by this struct and its fixture; the network therefore has to be built before
            // it.
            client = std::make_unique<VemorClient>(
                VemorClient::Options {network.get(), f.settings.get(), f.db.get(), {}});
            FirestoreManager::Options storeOptions;
            storeOptions.context = f.context();
            // Without a client in its context a store reports itself as always reachable, as
            // storeRepublishesReachability checks with a bare fixture, and the tests of going
            // offline would have nothing to observe.
            storeOptions.context.client = client.get();
            // Time stands still at StoreFixture::now, so tests can state moments relative to it,
            // for example a change made at now - 3600, one hour earlier.
            storeOptions.clock = [] { return StoreFixture::now; };
            storeOptions.schedule = timers.scheduler();
            f.store = std::make_unique<FirestoreManager>(storeOptions);
            areas = std::make_unique<Areas>(*f.store);
            // The callback captures this, so a Shell has to stay at the address where it was
            // built; the tests keep it as a local variable and never move it.
            gate = std::make_unique<LaunchView>(*areas, [this] { ++updatePageOpened; });
            // Larger than the 1350 by 700 minimum that gateLayers expects of the main content.
            // longNamesKeepTheToolbar later compares the width with this same 1400 to show that
            // long texts did not push the window wider.
            gate->resize(1400, 800);
            gate->show();
        }
        FirestoreManager &store() { return *f.store; }
        // Meant for use once the gate shows the main layer, that is after enterDemoMode or
        // signInAs with both ids filled.
        ContentView *content() { return gate->contentView(); }

        // The window passes through two states here: with the user alone the gate asks for a team,
        // and setting the team brings up the main layer. The user is also entered as a member of
        // the team.
        void signInAs(const QString &userId, const QString &teamId)
        {
            store().user()->setCurrentUser(makeUser(userId, teamId));
            store().team()->setTeam(makeTeam(teamId, {userId}));
        }
    };

    // A database over a backend the test takes away and brings back, as a shared server.
    static std::pair<std::unique_ptr<docdb::Database>, testsupport::FaultyBackend *> serverDatabase()
    {
        // An in-memory database belongs to its one connection and vanishes with it, so each call
        // starts empty. The result of open is dereferenced without a check, as a test cannot go on
        // without it.
        auto inner = docdb::SqliteBackend::open(QStringLiteral(":memory:"));
        auto backend = std::make_unique<testsupport::FaultyBackend>(std::move(*inner));
        // Taken before the move, after which the unique_ptr would be null. The pointer does not
        // own anything: it stays valid while the returned Database lives, which in the tests means
        // as long as the Shell that it is moved into.
        testsupport::FaultyBackend *server = backend.get();
        return {std::make_unique<docdb::Database>(std::move(backend)), server};
    }

    // Does nothing unless the environment variable is set, so no test may lean on the 150 ms pause
    // taken here. QVERIFY in a helper returns from the helper alone: a picture that cannot be
    // saved marks the test as failed, but the caller runs on.
    void snap(QWidget *widget, const QString &name)
    {
        if (qEnvironmentVariableIsEmpty("VEMOR_SCREENSHOT_DIR")) return;
        QTest::qWait(150); // pictures and spinners settle
        QVERIFY(testsupport::saveScreenshot(widget, name));
    }

    // A null point stands for the centre of the widget. QPoint(0, 0) counts as null too, so the
    // top-left pixel cannot be asked for through this helper.
    static void click(QWidget *widget, QPoint at = {})
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
    }

private Q_SLOTS:
    // A sheet goes in the middle of the window below its menu bar, and inside it wherever it fits; one
    // larger than it keeps its top-left corner (title, close mark) in view.
    void sheetPosition_data()
    {
        // The columns are the area below the menu bar in window coordinates, the size of the
        // sheet, and the expected top-left corner of the sheet in those same coordinates.
        QTest::addColumn<QRect>("content");
        QTest::addColumn<QSize>("sheet");
        QTest::addColumn<QPoint>("at");
        // Half the spare room goes on each side: x = 0 + (1400 - 1000) / 2 = 200 and y = 24 + (776
        // - 680) / 2 = 72.
        QTest::newRow("in the middle") << QRect(0, 24, 1400, 776) << QSize(1000, 680) << QPoint(200, 72);
        QTest::newRow("as tall as the content")
            << QRect(2, 26, 1350, 700) << QSize(1000, 700) << QPoint(177, 26);
        // Centring alone would give y = 26 + (700 - 760) / 2 = -4, above the content, so y is held
        // at 26. The width still fits and is centred as usual: x = 2 + (1350 - 800) / 2 = 277.
        QTest::newRow("taller than the content")
            << QRect(2, 26, 1350, 700) << QSize(800, 760) << QPoint(277, 26);
        // The same limit applied sideways: 100 + (600 - 700) / 2 = 50 lies left of the content, so
        // x stays at 100, while y = 50 + (400 - 200) / 2 = 150 is centred. Each axis is limited on
        // its own.
        QTest::newRow("wider than the content")
            << QRect(100, 50, 600, 400) << QSize(700, 200) << QPoint(100, 150);
    }
    void sheetPosition()
    {
        QFETCH(QRect, content);
        QFETCH(QSize, sheet);
        QFETCH(QPoint, at);
        // The leading :: is needed because this slot has the same name as the function under test
        // and would hide it inside the class.
        QCOMPARE(::sheetPosition(content, sheet), at);
    }

    // The start-up box says what the user can do about a database that does not open.
    void startupErrorSaysWhatIsWrong_data()
    {
        // Error codes travel through the table as int and are cast back in the test. The last row
        // stands for a code without advice of its own, which gets the general sentence.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("read-only file")
            << int(ErrorCode::PermissionDenied)
            << QStringLiteral("数据库文件不可写，请检查该文件及其所在文件夹的权限后再启动。");
        QTest::newRow("full disk") << int(ErrorCode::ResourceExhausted)
                                   << QStringLiteral("磁盘空间已满，请清理磁盘后再启动。");
        QTest::newRow("server refuses the password")
            << int(ErrorCode::Unauthenticated)
            << QStringLiteral("数据库服务器拒绝登录：团队服务器的密钥不正确或未输入（请向管理员索取），"
                              "或设置中 databaseUri 的用户名与 ~/.pgpass 中的密码不正确。");
        QTest::newRow("anything else") << int(ErrorCode::Internal) << QStringLiteral("无法打开数据库。");
    }
    void startupErrorSaysWhatIsWrong()
    {
        QFETCH(int, code);
        QFETCH(QString, firstLine);
        // The text is checked at both ends: its first line has to be the advice for the user, and
        // the technical cause has to close it. What stands between the two is left open.
        const QString text = startupErrorText(makeError(ErrorCode(code), QStringLiteral("technical cause")));
        QCOMPARE(text.section(u'\n', 0, 0), firstLine);
        QVERIFY(text.endsWith(QStringLiteral("technical cause")));
    }

    // A certificate that cannot be checked: the box gives the safe fix and never repeats the
    // server library's advice to stop checking.
    void certificateErrorsGiveTheSafeFix_data()
    {
        // The first two causes have two lines, the reason and then the library's own advice. The
        // test wants the reason kept and the advice gone, with the expected hint from the second
        // column in the text.
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("fix");
        QTest::newRow("no root certificate")
            << "connection to server at \"db.example.lan\" (192.168.1.10), port 5432 failed: root "
               "certificate "
               "file \"/home/a/.postgresql/root.crt\" does not exist\nEither provide the file or change "
               "sslmode to disable server certificate verification."
            << "~/.postgresql/root.crt";
        // Here the reason has no connection prefix and the advice offers one more choice before it
        // comes to sslmode, so recognising the case must not depend on the start of the message or
        // on the exact second line.
        QTest::newRow("no root certificate, newer wording")
            << "root certificate file \"/home/a/.postgresql/root.crt\" does not exist\nEither provide the "
               "file, use the system's trusted roots with sslrootcert=system, or change sslmode to disable "
               "server certificate verification."
            << "~/.postgresql/root.crt";
        // One line only, with no advice to drop. The certificate file is present in this case, so
        // the hint has to speak of the name instead of a path.
        QTest::newRow("another name in the certificate")
            << "server certificate for \"db.example.lan\" does not match host name \"192.168.1.10\""
            << "名称须与服务器证书中的名称一致";
    }
    void certificateErrorsGiveTheSafeFix()
    {
        QFETCH(QString, cause);
        QFETCH(QString, fix);
        // The rows share one error code, so the wording of the cause is all that can tell them
        // apart and select the hint.
        const QString text = startupErrorText(makeError(ErrorCode::FailedPrecondition, cause));
        QVERIFY2(text.contains(fix), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("sslmode")), qPrintable(text));
        QVERIFY(text.contains(cause.section(u'\n', 0, 0)));
    }

    // Qt Test runs this once before the other tests, wherever it stands in the class. The fixed
    // time zone comes first, so local dates such as noon on an order's day come out alike on each
    // machine.
    void initTestCase()
    {
        qputenv("TZ", "Asia/Shanghai");
        ui::installAppStyle();
        // Events of the flows go to a log of the test's own, never the real home folder.
        static QTemporaryDir analyticsDir;
        // The folder is static because the path is used long after this function returns; a plain
        // local would delete the folder on the way out.
        Analytics::setLogFilePath(analyticsDir.filePath(QStringLiteral("analytics.jsonl")));
    }

    void gateLayers_data()
    {
        // Empty ids stand for nobody signed in and for no team. The layer is carried as int and
        // compared as int.
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("teamId");
        QTest::addColumn<int>("layer");
        QTest::newRow("nobody signed in") << QString() << QString() << int(LaunchView::Layer::SignIn);
        // The user decides first: without one the sign-in page has to show even if a team is still
        // set, so that a sign-out does not leave the main window up while the team is being
        // cleared.
        QTest::newRow("signed out while a team is still held")
            << QString() << QStringLiteral("t1") << int(LaunchView::Layer::SignIn);
        QTest::newRow("user without team")
            << QStringLiteral("u1") << QString() << int(LaunchView::Layer::Onboarding);
        QTest::newRow("user with team")
            << QStringLiteral("u1") << QStringLiteral("t1") << int(LaunchView::Layer::Main);
    }
    void gateLayers()
    {
        QFETCH(QString, userId);
        QFETCH(QString, teamId);
        QFETCH(int, layer);
        Shell shell;
        shell.store().user()->setCurrentUser(makeUser(userId, teamId));
        shell.store().team()->setTeam(makeTeam(teamId, {userId}));
        QCOMPARE(int(shell.gate->layer()), layer);
        // The minimum size is held in different places: by the gate itself for the sign-in and
        // onboarding pages (1300 by 600), and by the content view for the main layer (1350 by
        // 700). content() is asked for only in the second case.
        if (layer != int(LaunchView::Layer::Main))
            QVERIFY(shell.gate->minimumWidth() >= 1300 && shell.gate->minimumHeight() >= 600);
        else
            QVERIFY(shell.content()->minimumWidth() >= 1350 && shell.content()->minimumHeight() >= 700);
        if (layer == int(LaunchView::Layer::Onboarding)) snap(shell.gate.get(), QStringLiteral("onboarding"));
    }

    void signInPageAndDemoEntry()
    {
        Shell shell;
        // The cast gives null if another page is on show, and the check after it stops the test
        // before the pointer is used.
        auto *login = qobject_cast<LoginView *>(shell.gate->mainLayer());
        QVERIFY(login);
        snap(shell.gate.get(), QStringLiteral("gate-signin"));
        auto *demo = login->findChild<ui::Tappable *>(QStringLiteral("demoLink"));
        QVERIFY(demo);
        // Entering the demo takes effect within the click, so the layer and labels are compared
        // directly. The refused sign-in further down is polled, as its answer comes later.
        click(demo);
        QCOMPARE(shell.gate->layer(), LaunchView::Layer::Main);
        QCOMPARE(shell.content()->teamLabel(), QStringLiteral("demoTeam @FRANCE"));
        QCOMPARE(
            shell.content()->findChild<QLabel *>(QStringLiteral("userName"))->text(), QStringLiteral("demo"));
        // An empty sign-in reaches the accounts, which refuse it; the page stays.
        Shell other;
        click(other.gate->mainLayer()->findChild<ui::Tappable *>(QStringLiteral("signInButton")));
        QTRY_COMPARE(other.store().showToast().type, ToastState::faild);
        QCOMPARE(other.gate->layer(), LaunchView::Layer::SignIn);
        snap(other.gate.get(), QStringLiteral("gate-signin-toast"));
    }

    // The start's "nobody signed in" waits for the kept session to be read, so it can come after the
    // user entered the demo, or just before and be carried out on a later turn: either way the demo
    // stays as the user entered it.
    void lateStartAnswerKeepsTheDemo_data()
    {
        // The flag decides on which side of the click the start is called. Both orders have to end
        // in the same state.
        QTest::addColumn<bool>("answerFirst");
        QTest::newRow("answer after the demo") << false;
        QTest::newRow("answer just before the demo") << true;
    }
    void lateStartAnswerKeepsTheDemo()
    {
        QFETCH(bool, answerFirst);
        Shell shell;
        auto *demo = shell.gate->mainLayer()->findChild<ui::Tappable *>(QStringLiteral("demoLink"));
        QVERIFY(demo);
        // The start's answer, held back until here.
        if (answerFirst) shell.store().start();
        click(demo);
        if (!answerFirst) shell.store().start();
        // Two turns give the start's answer, and whatever it queues in its turn, the chance to
        // run. The comparisons below already hold right after the click, so polling them would
        // succeed before a late answer could do any harm.
        testsupport::processPostedEvents(2);
        QCOMPARE(shell.store().team()->team().id, QStringLiteral("demo"));
        QCOMPARE(shell.store().user()->currentUser().id, QStringLiteral("demo"));
        QCOMPARE(shell.gate->layer(), LaunchView::Layer::Main);
        QCOMPARE(shell.content()->teamLabel(), QStringLiteral("demoTeam @FRANCE"));
        // Leaving the demo still signs out.
        shell.store().logOut();
        QTRY_COMPARE(shell.gate->layer(), LaunchView::Layer::SignIn);
        QVERIFY(shell.store().team()->team().id.isEmpty());
    }

    void coversOverTheGate_data()
    {
        // The text column is compared only on rows where the store is initializing, so the last
        // row can leave it empty.
        QTest::addColumn<bool>("initializing");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("text");
        QTest::newRow("waiting while loading") << true << false << true << QStringLiteral("更新中,请稍等...");
        QTest::newRow("waiting offline")
            << true << false << false
            << QStringLiteral(
                   "App无法自动更新配置，VemorERP的数据保存在本机\n当前网络连接失败，需联网的功能暂不可用");
        // Both covers are shown at once in this row. The waiting screen underneath keeps its text,
        // while the forced update has to be the one that takes the click.
        QTest::newRow("forced update over waiting")
            << true << true << true << QStringLiteral("更新中,请稍等...");
        QTest::newRow("forced update alone") << false << true << true << QString();
    }
    void coversOverTheGate()
    {
        QFETCH(bool, initializing);
        QFETCH(bool, force);
        QFETCH(bool, reachable);
        QFETCH(QString, text);
        Shell shell;
        // Reachability is set before the flags because the waiting text depends on it: one
        // sentence while online, another that explains the missing network.
        shell.network->applyReachability(
            reachable ? http::Reachability::Reachable : http::Reachability::NotReachable);
        shell.store().setInitializingState(initializing);
        shell.store().setForceUpdate(force);
        QCOMPARE(shell.gate->isWaitingShown(), initializing);
        QCOMPARE(shell.gate->isForcedUpdateShown(), force);
        if (initializing) QCOMPARE(shell.gate->waitingText(), text);
        // What lies on top takes the click.
        const QPoint centre = shell.gate->rect().center();
        // childAt returns the deepest child under the point, often a label inside the cover, so
        // the check further down accepts the cover itself or one of its descendants.
        QWidget *top = shell.gate->childAt(centre);
        QVERIFY(top);
        QWidget *expected = force ? shell.gate->findChild<QWidget *>(QStringLiteral("forcedUpdate"))
                                  : shell.gate->findChild<QWidget *>(QStringLiteral("waitingScreen"));
        QVERIFY(expected == top || expected->isAncestorOf(top));
        // The row's name becomes the name of the picture, with dashes for spaces: "waiting
        // offline" is saved as "waiting-offline".
        snap(shell.gate.get(), QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    void forcedUpdatePanelIsOneTapTarget()
    {
        Shell shell;
        shell.store().setForceUpdate(true);
        QWidget *panel = shell.gate->forcedUpdatePanel();
        auto *label = panel->findChild<QLabel *>();
        QVERIFY(label);
        // A click on the text, not only on "更新", opens the update page.
        click(panel, label->geometry().center());
        QCOMPARE(shell.updatePageOpened, 1);
        // The count has to stay at 1: a click beside the panel must not open the page a second
        // time.
        click(shell.gate.get(), QPoint(5, 5)); // the white backdrop
        QCOMPARE(shell.updatePageOpened, 1);
    }

    void tabRequests_data()
    {
        // Requests count from 1 and the Tab values from 0, so 4 selects Tab::forth, whose value is
        // 3. Numbers outside 1 to 9 leave the first tab selected. The column is a list so that a
        // row may send several requests to one window; only the tab after the last is compared.
        QTest::addColumn<QList<int>>("homeTabs");
        QTest::addColumn<int>("selected");
        QTest::newRow("0 selects nothing") << QList<int> {0} << int(Tab::first);
        QTest::newRow("10 selects nothing") << QList<int> {10} << int(Tab::first);
        QTest::newRow("-1 selects nothing") << QList<int> {-1} << int(Tab::first);
        QTest::newRow("4 selects the shipments") << QList<int> {4} << int(Tab::forth);
        QTest::newRow("7 selects the user settings") << QList<int> {7} << int(Tab::seventh);
        QTest::newRow("9 selects the purchases") << QList<int> {9} << int(Tab::nineth);
    }
    void tabRequests()
    {
        QFETCH(QList<int>, homeTabs);
        QFETCH(int, selected);
        Shell shell;
        // The demo brings up the main layer, and with it the tab bar, without an account or a team
        // of the test's own.
        shell.store().enterDemoMode();
        for (int value : homeTabs)
            shell.store().setHomeTab(value);
        QCOMPARE(int(shell.content()->selectedTab()), selected);
    }

    void repeatedTabRequestSwitchesBack()
    {
        Shell shell;
        shell.store().enterDemoMode();
        shell.store().setHomeTab(4);
        QCOMPARE(shell.content()->selectedTab(), Tab::forth);
        click(shell.content()->findChild<ui::Tappable *>(QStringLiteral("tab1")));
        QCOMPARE(shell.content()->selectedTab(), Tab::first);
        // The same number as the request before. It has to act again because the person has moved
        // to another tab meanwhile; if an equal value were dropped as no change, the window would
        // stay on the first tab.
        shell.store().setHomeTab(4);
        QCOMPARE(shell.content()->selectedTab(), Tab::forth);
    }

    // The screen left behind is never painted again under the new one, however long it lingers.
    void screenLeftBehindIsNotPaintedAgain()
    {
        Shell shell;
        shell.store().enterDemoMode();
        shell.store().setHomeTab(2);
        QTRY_COMPARE(shell.content()->currentScreen()->objectName(), QStringLiteral("ClientView"));
        // A QPointer turns null by itself when its widget is deleted, which lets the test wait for
        // the end of the old screen without touching freed memory.
        QPointer<QWidget> left = shell.content()->currentScreen();
        QTRY_VERIFY(left->isVisible());
        int paints = 0;
        // Installed right before the switch, with no event loop turn between, so the paints the
        // screen rightly got while it was current are not counted.
        PaintCounter counter(&paints);
        for (QWidget *widget : left->findChildren<QWidget *>())
            widget->installEventFilter(&counter);
        left->installEventFilter(&counter);
        shell.store().setHomeTab(5);
        // Checked without polling: the old screen has to be hidden within the switch itself,
        // before its deletion, which may come turns later.
        QVERIFY(left->isHidden());
        // Forces a paint of the window at once, at a moment when the old screen may still exist.
        // Counting then goes on until it is deleted, so late paints would show up as well.
        shell.gate->repaint();
        QTRY_VERIFY(left.isNull());
        QCOMPARE(paints, 0);
    }

    void everyTab_data()
    {
        // The add button belongs to the five tabs that list records: clients, orders, shipments,
        // products and purchases. The dashboard, the finances and both settings tabs have none.
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("addButton");
        QTest::addColumn<QString>("screen");
        QTest::newRow("1-dashboard") << int(Tab::first) << false << QStringLiteral("IndexView");
        QTest::newRow("2-clients") << int(Tab::second) << true << QStringLiteral("ClientView");
        QTest::newRow("3-orders") << int(Tab::third) << true << QStringLiteral("OrderListView");
        QTest::newRow("4-shipments") << int(Tab::forth) << true << QStringLiteral("ShippingListView");
        QTest::newRow("5-finance") << int(Tab::fifth) << false << QStringLiteral("FinanceView");
        QTest::newRow("6-team-settings") << int(Tab::sixth) << false << QStringLiteral("SettingView");
        QTest::newRow("7-user-settings") << int(Tab::seventh) << false << QStringLiteral("UserSettingView");
        QTest::newRow("8-products") << int(Tab::eighth) << true << QStringLiteral("ProductListView");
        QTest::newRow("9-purchases") << int(Tab::nineth) << true << QStringLiteral("PurchaseListView");
    }
    void everyTab()
    {
        QFETCH(int, tab);
        QFETCH(bool, addButton);
        QFETCH(QString, screen);
        Shell shell;
        shell.store().enterDemoMode();
        // Tab values start at 0 and home tab requests at 1, hence the + 1.
        shell.store().setHomeTab(tab + 1);
        ContentView *content = shell.content();
        QCOMPARE(content->isAddButtonShown(), addButton);
        // The content view's own answer and the real button are both checked, so the two cannot
        // drift apart.
        QCOMPARE(content->findChild<QToolButton *>(QStringLiteral("addButton"))->isVisible(), addButton);
        QTRY_COMPARE(content->currentScreen()->objectName(), screen);
        QSignalSpy toggled(content, &ContentView::addButtonToggled);
        // Called on the content view directly, so it works on tabs whose button is hidden too. Two
        // presses switch on and then off again, which the two recorded signals show as true and
        // false.
        content->pressAddButton();
        content->pressAddButton();
        QCOMPARE(toggled.count(), 2);
        QCOMPARE(toggled.at(0).at(0).toBool(), true);
        QCOMPARE(toggled.at(1).at(0).toBool(), false);
        snap(shell.gate.get(), QStringLiteral("tab-") + QString::fromLatin1(QTest::currentDataTag()));
        // A screen still being built says so, and never shows the program's internal names.
        for (const QLabel *label : content->currentScreen()->findChildren<QLabel *>())
            QVERIFY2(!label->text().contains(QStringLiteral("View")), qPrintable(label->text()));
    }

    // The team's leader reaches the client grades and the import from the settings screen's client
    // tiles, each page shown beside the tiles; the support page greets the screen.
    void teamSettingsReachTheClientSettings_data()
    {
        // Widgets are found by object name, and a tile's name is made of "tile:" and its visible
        // text, so renaming a tile on the screen means changing its row here.
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("page");
        QTest::newRow("grades") << QStringLiteral("tile:客户等级")
                                << QStringLiteral("ClientLevelSettingView");
        QTest::newRow("import") << QStringLiteral("tile:导入客户") << QStringLiteral("ClientImportView");
    }
    void teamSettingsReachTheClientSettings()
    {
        QFETCH(QString, tile);
        QFETCH(QString, page);
        Shell shell;
        shell.store().enterDemoMode();
        shell.store().setHomeTab(int(Tab::sixth) + 1);
        ContentView *content = shell.content();
        QTRY_COMPARE(content->currentScreen()->objectName(), QStringLiteral("SettingView"));
        QWidget *screen = content->currentScreen();
        // The support page is what the settings screen starts with; waiting for it makes sure the
        // screen is fully built before its tiles are looked for.
        QTRY_VERIFY(screen->findChild<QWidget *>(QStringLiteral("customerService")));
        auto *category = screen->findChild<QAbstractButton *>(QStringLiteral("cat:client"));
        QVERIFY(category);
        QTest::mouseClick(category, Qt::LeftButton);
        auto *button = screen->findChild<QWidget *>(tile);
        QVERIFY(button);
        // The tile exists before it can be seen: choosing the category brings it into view, and
        // the click waits for that.
        QTRY_VERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QTRY_VERIFY(screen->findChild<QWidget *>(page));
        // Looked up twice on purpose: the line before waits until the page exists, without which
        // this one would call isVisible on a null pointer.
        QTRY_VERIFY(screen->findChild<QWidget *>(page)->isVisible());
        snap(shell.gate.get(),
            QStringLiteral("tab-team-settings-") + QString::fromLatin1(QTest::currentDataTag()));
    }

    void longNamesKeepTheToolbar()
    {
        Shell shell;
        AppUser user = makeUser(QStringLiteral("u1"), QStringLiteral("t1"));
        // Eighty characters in all, one emoji and 79 Chinese ones. The emoji takes two UTF-16
        // units, so the string is 81 units long, and shortening has to cope with a character that
        // must not be cut in half.
        user.name = QStringLiteral("😀") + QString(79, QChar(0x540D));
        AppTeam team = makeTeam(QStringLiteral("t1"), {QStringLiteral("u1")});
        team.teamName = QString(80, QLatin1Char('T'));
        shell.store().user()->setCurrentUser(user);
        shell.store().team()->setTeam(team);
        ContentView *content = shell.content();
        QVERIFY(content);
        QTRY_COMPARE(content->teamLabel(), team.teamName + QStringLiteral(" @Italia"));
        QTRY_VERIFY(content->findChild<ui::ElidedLabel *>(QStringLiteral("userName"))->isElided());
        // The layouts settle a level a turn, from the name up to the window.
        testsupport::processPostedEvents(4);
        // The window keeps its size; the names end in "…" and say the whole in their tooltips.
        QVERIFY(content->minimumSizeHint().width() <= 1350);
        // Still the width given in the Shell constructor; a name that forced its full length on
        // the layout would have made the window wider.
        QCOMPARE(shell.gate->width(), 1400);
        auto *name = content->findChild<ui::ElidedLabel *>(QStringLiteral("userName"));
        QVERIFY(name->isElided());
        QCOMPARE(name->toolTip(), user.name);
        QVERIFY(name->width() <= 160);
        QCOMPARE(content->teamLabel(), team.teamName + QStringLiteral(" @Italia"));
        // The room for the long names must not be taken from the tabs: each label in the tab strip
        // has to show its full text.
        for (const ui::ElidedLabel *label :
            content->findChild<QWidget *>(QStringLiteral("tabStrip"))->findChildren<ui::ElidedLabel *>())
            QVERIFY2(!label->isElided(), qPrintable(label->fullText()));
        snap(shell.gate.get(), QStringLiteral("toolbar-long-names"));
    }

    void qtSpeaksChinese()
    {
        // Gives null when the translation files are not found. The translator belongs to the
        // caller, who takes it out and deletes it at the end, so that later tests see Qt's own
        // texts again.
        QTranslator *translator = installQtChineseTranslations(qApp);
        QVERIFY2(translator, "Qt's Chinese translations are missing (scripts/setup installs them)");
        QMessageBox box(QMessageBox::Information, QStringLiteral("VemorERP"), QStringLiteral("VemorERP"),
            QMessageBox::Ok);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("打开(&O)"));
        // The program's file panels say nothing in English but their own texts ("Select File" on the
        // open panel's button, "Name:" before the save panel's name): Qt's are Chinese.
        const QList<std::pair<QFileDialog *, QStringList>> panels {
            {makeOpenPanel(nullptr, OpenFileType::documents, true), {QStringLiteral("Select File")}},
            {makeSavePanel(nullptr, QStringLiteral("ERP-Pic-1"), SaveFileType::jpeg),
                {QStringLiteral("Name:")}}};
        // The makers return panels without a parent, so the loop deletes each one when it is done
        // with it.
        for (const auto &[panel, own] : panels) {
            panel->show();
            QStringList english;
            const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
            // Chinese button texts carry their shortcut as a Latin letter in brackets. Taking
            // "(&O)" out of "打开(&O)" leaves "打开", which holds no Latin letter; without this step
            // the button would be reported as English.
            const QRegularExpression accelerator(QStringLiteral("\\(&[A-Za-z]\\)|&"));
            // Hidden labels are passed over, as nobody reads them, and the panel's own texts are
            // matched whole: "Name:" is let through, a longer text that contains it is not.
            for (const QLabel *label : panel->findChildren<QLabel *>())
                if (label->isVisible() && !own.contains(label->text())
                    && QString(label->text()).remove(accelerator).contains(latin))
                    english << label->text();
            for (const QAbstractButton *button : panel->findChildren<QAbstractButton *>())
                if (button->isVisible() && !own.contains(button->text())
                    && QString(button->text()).remove(accelerator).contains(latin))
                    english << button->text();
            QVERIFY2(english.isEmpty(), qPrintable(english.join(u'|')));
            delete panel;
        }
        QCoreApplication::removeTranslator(translator);
        delete translator;
        // Emoji in names draw from a colour emoji face, not as boxes.
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")));
        // The check before asks whether the machine has the font at all, this one whether the
        // application's font names it among its families. Apart, they tell a missing install from
        // a missing setting.
        QVERIFY(QApplication::font().families().contains(QStringLiteral("Noto Color Emoji")));
    }

    // The file panels' own list is Chinese too: a folder is "文件夹", and sizes and dates are written
    // as the interface writes them, whatever the desktop's language.
    void filePanelListsInChinese()
    {
        QTranslator *translator = installQtChineseTranslations(qApp);
        QVERIFY(translator);
        // A default-constructed QLocale is a copy of the current default, taken here before the
        // interface's locale replaces it.
        const QLocale before;
        useInterfaceLocale();
        // A failing QVERIFY leaves the function at once, so the clean-up sits in a guard that runs
        // on each way out. It is declared ahead of the folder and the panel and so runs after both
        // are gone.
        auto restore = qScopeGuard([&] {
            QLocale::setDefault(before);
            QCoreApplication::removeTranslator(translator);
            delete translator;
        });
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("收据")));
        const QDateTime modified = QFileInfo(folder.filePath(QStringLiteral("收据"))).lastModified();
        QFile clients(folder.filePath(QStringLiteral("clients.csv")));
        QVERIFY(clients.open(QIODevice::WriteOnly));
        // Five bytes with the line end, the number the size column is compared with below.
        clients.write("name\n");
        clients.close();
        const std::unique_ptr<QFileDialog> panel(makeOpenPanel(nullptr, OpenFileType::csv, false));
        // Only the detailed view shows the size, type and date columns that are read here.
        panel->setViewMode(QFileDialog::Detail);
        panel->setDirectory(folder.path());
        panel->show();
        // "treeView" is the name of the list inside Qt's own file dialog. A dialog drawn by the
        // desktop has no such child, so finding it also shows that Qt's is in use.
        auto *list = panel->findChild<QAbstractItemView *>(QStringLiteral("treeView"));
        QVERIFY(list);
        // The dialog's file model reads folders in the background, so the two entries may appear
        // only after some turns.
        QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 2);
        // Rows are looked up by name, so the test does not depend on how the list is sorted. An
        // invalid index means that the name is not there.
        const auto named = [&](const QString &name) {
            for (int i = 0; i < list->model()->rowCount(list->rootIndex()); ++i)
                if (const QModelIndex at = list->model()->index(i, 0, list->rootIndex()); at.data() == name)
                    return at;
            return QModelIndex();
        };
        const QModelIndex row = named(QStringLiteral("收据"));
        QVERIFY(row.isValid());
        // The columns of Qt's file model are name, size, type and date, counted from 0.
        QCOMPARE(row.siblingAtColumn(2).data().toString(), QStringLiteral("文件夹"));
        const QString date = row.siblingAtColumn(3).data().toString();
        QCOMPARE(date, QLocale().toString(modified, QLocale::ShortFormat));
        // Equality with the locale's own format is not enough, as an English locale would satisfy
        // that too; the text may also hold no Latin letter, which rules out month names and AM or
        // PM.
        QVERIFY2(!date.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(date));
        const QModelIndex file = named(QStringLiteral("clients.csv"));
        QVERIFY(file.isValid());
        const QString size = file.siblingAtColumn(1).data().toString();
        QCOMPARE(size, QLocale().formattedDataSize(5));
        QVERIFY2(!size.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(size));
    }

    // The interface is Chinese, and so are its dates, whatever the desktop's language: an order's
    // page writes "2026/12/15", never "15 Dec 2026".
    void datesInTheInterfacesLanguage()
    {
        const QLocale before;
        useInterfaceLocale();
        QCOMPARE(QLocale().language(), QLocale::Chinese);
        Shell shell;
        shell.signInAs(QStringLiteral("u1"), QStringLiteral("t1"));
        Order order;
        order.id = QStringLiteral("o1");
        order.status = QStringLiteral("active");
        // Noon in the fixed local time zone, well away from midnight on both sides, so the date
        // stays the 15th.
        order.orderDate = QDateTime(QDate(2026, 12, 15), QTime(12, 0)).toSecsSinceEpoch();
        // The team in the path has to be the one signed in above, since the page looks the order
        // up by its id alone.
        shell.f.put(docpath::order(u"t1", order.id), order);
        // Made without a parent, so the test owns the page. Declared after the Shell, it is
        // destroyed before the store it reads from.
        std::unique_ptr<QWidget> page(shell.areas->navigator().orderPage(order.id, nullptr));
        const QString shown = page->findChild<QLabel *>(QStringLiteral("orderDateText"))->text();
        // Put back before the checks, because a failing check returns at once and would leave the
        // changed locale to the tests that follow. The text was read before this point.
        QLocale::setDefault(before);
        QVERIFY2(!shown.contains(QStringLiteral("Dec")), qPrintable(shown));
        // The exact form is compared only on a desktop that is not Chinese itself; on a Chinese
        // one the check above has to do.
        if (QLocale::system().language() != QLocale::Chinese) QCOMPARE(shown, QStringLiteral("2026/12/15"));
    }

    void debugLinesStayQuiet()
    {
        quietDebugOutput();
        QVERIFY(!QLoggingCategory::defaultCategory()->isDebugEnabled());
        QVERIFY(QLoggingCategory::defaultCategory()->isWarningEnabled());
        // A category created after the rules were set follows them as well, so the order in which
        // parts of the program start up does not matter.
        QLoggingCategory accounts("vemor.accounts");
        QVERIFY(!accounts.isDebugEnabled());
        // Filter rules hold for the whole process, so they are dropped again for the tests that
        // come after.
        QLoggingCategory::setFilterRules(QString());
    }

    void moreMenuOpensProductsAndPurchases()
    {
        Shell shell;
        shell.store().enterDemoMode();
        auto *more = shell.content()->findChild<QToolButton *>(QStringLiteral("moreMenu"));
        QCOMPARE(more->text(), QStringLiteral("更多"));
        // Products and purchases are the two tabs reached through this menu. The order of its
        // entries is part of what is checked, since the test triggers the second by position.
        const QList<QAction *> entries = more->menu()->actions();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0)->text(), QStringLiteral("Product 商品"));
        QCOMPARE(entries.at(1)->text(), QStringLiteral("Purchase 采购"));
        entries.at(1)->trigger();
        QCOMPARE(shell.content()->selectedTab(), Tab::nineth);
        click(shell.content()->findChild<ui::Tappable *>(QStringLiteral("userArea")));
        QCOMPARE(shell.content()->selectedTab(), Tab::seventh);
    }

    void teamLabelAndUpdateNotice()
    {
        Shell shell;
        shell.signInAs(QStringLiteral("u1"), QStringLiteral("t1"));
        QCOMPARE(shell.content()->teamLabel(), QStringLiteral("Atelier @Italia"));
        QVERIFY(!shell.content()->isUpdateNoticeShown());
        shell.store().setNewAppVersionAvalible(true);
        QVERIFY(shell.content()->isUpdateNoticeShown());
        // A copy: the change reaches the window only when the team is set again.
        AppTeam team = shell.store().team()->team();
        team.teamName.clear();
        shell.store().team()->setTeam(team);
        // With no team name the label keeps its separator and country, so it begins with a blank.
        QTRY_COMPARE(shell.content()->teamLabel(), QStringLiteral(" @Italia"));
        snap(shell.gate.get(), QStringLiteral("update-notice"));
    }

    void orderListStartsTheOrderPool_data()
    {
        // "running" says whether a listener exists before the list is opened, "started" whether
        // opening the list has to create one.
        QTest::addColumn<QString>("teamId");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("started");
        QTest::newRow("team without listener: started") << QStringLiteral("t1") << false << true;
        QTest::newRow("listener already running: left alone") << QStringLiteral("t1") << true << false;
        QTest::newRow("demo team: never") << QStringLiteral("demo") << false << false;
    }
    void orderListStartsTheOrderPool()
    {
        QFETCH(QString, teamId);
        QFETCH(bool, running);
        QFETCH(bool, started);
        Shell shell;
        shell.signInAs(QStringLiteral("u1"), teamId);
        if (running) shell.store().startListener(QStringLiteral("orderList"));
        // Taken before the visits so that the listener of that moment can be asked later whether
        // it is still active.
        const auto before = shell.store().activeOrderPoolListener();
        // Two visits, so that the second finds the listener of the first one already in place.
        for (int i = 0; i < 2; ++i) {
            shell.store().setHomeTab(3);
            shell.store().setHomeTab(1);
        }
        // A listener is expected if it was there or was started: true, true and false for the
        // three rows. For one that was there, the next line also checks that the list did not stop
        // and replace it.
        QCOMPARE(shell.store().activeOrderPoolListener().has_value(), started || running);
        if (running) QVERIFY(before->isActive());
    }

    // The client page's "创建订单" opens the orders' new-order form with that client and its addresses;
    // closing the form closes the sheet.
    void clientPageOpensTheNewOrderForm()
    {
        Shell shell;
        shell.signInAs(QStringLiteral("u1"), QStringLiteral("t1"));
        // The clients model gets the team straight from the test, before the client is written
        // below, so that it is set to the right team when the record appears.
        shell.areas->clients->model().setTeam(shell.store().team()->team());
        Client client;
        client.id = QStringLiteral("c7");
        client.clientId = 7;
        client.name = QStringLiteral("陈小姐");
        ClientAddress home;
        home.id = QStringLiteral("a1");
        home.name = QStringLiteral("陈静");
        home.city = QStringLiteral("上海市");
        // The only address, and marked as the default, which makes the check below meaningful:
        // even this one must not be filled in without being chosen.
        home.isdefault = true;
        client.address = {home};
        shell.f.put(docpath::client(u"t1", client.id), client);
        shell.store().setHomeTab(2);
        QTRY_COMPARE(shell.content()->currentScreen()->objectName(), QStringLiteral("ClientView"));
        // Polled because the record reaches the model through the database. The page is opened
        // only once the model knows the client, so the form can look it up.
        QTRY_COMPARE(shell.areas->clients->model().getClient(client.id).name, client.name);

        ClientDetailView page(
            shell.areas->session, *shell.areas->clients, shell.areas->navigator(), client.id, client);
        page.show();
        click(page.findChild<QWidget *>(QStringLiteral("chip-创建订单")));
        // Watched through a QPointer, so that the last check can see the dialog deleted and not
        // merely hidden.
        QPointer<QDialog> sheet = page.findChild<QDialog *>(QStringLiteral("newOrderSheet"));
        QVERIFY(sheet);
        auto *form = sheet->findChild<NewOrderView *>();
        QVERIFY(form);
        // The client has to arrive in three places: in the order being written, in the client
        // shown by the form, and in the picker of the summary panel. If they disagreed, the order
        // could be saved for another client than the one on the screen.
        QCOMPARE(form->newOrderObj().bindContact, client.id);
        QCOMPARE(form->showingClient().id, client.id);
        QCOMPARE(form->summary()->clientPicker()->selectedClientId(), client.id);
        // No address is chosen for the user: the client's cards are offered instead.
        QVERIFY(form->newOrderObj().shippingAddress.id.isEmpty());
        QVERIFY(form->summary()->addressPickerShown());
        QVERIFY(form->findChild<QWidget *>(QStringLiteral("addressPicker")));
        snap(sheet, QStringLiteral("client-new-order"));
        click(form->findChild<QWidget *>(QStringLiteral("closeButton")));
        QTRY_VERIFY(!sheet);
    }

    void helpSheet_data()
    {
        // The row without a topic opens a sheet with an empty title, so the sheet is shown for an
        // unknown topic too.
        QTest::addColumn<int>("topic");
        QTest::addColumn<QString>("title");
        QTest::newRow("shared freight") << int(Helptype::sharefees) << QStringLiteral("运费分摊");
        QTest::newRow("finance total") << int(Helptype::financeTotal) << QStringLiteral("总入/总出");
        QTest::newRow("no topic") << int(Helptype::none) << QString();
    }
    void helpSheet()
    {
        QFETCH(int, topic);
        QFETCH(QString, title);
        Shell shell;
        shell.store().enterDemoMode();
        MonthlyFisycalSummary month;
        // The one figure set by the test. It comes back in the text of the finance topic as 1000,
        // next to a 0 for the income that was left out.
        month.orderSale = 1000;
        shell.store().setShowHelp(ShowHelp {true, Helptype(topic), month, QStringLiteral("graduationcap")});
        HelpSheet *sheet = shell.content()->helpSheet();
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(sheet->view()->size(), QSize(400, 250));
        QCOMPARE(sheet->view()->presentData().title, title);
        QCOMPARE(sheet->view()->findChild<QLabel *>(QStringLiteral("helpTitle"))->text(), title);
        if (Helptype(topic) == Helptype::financeTotal)
            QVERIFY(sheet->view()->presentData().text.startsWith(
                QStringLiteral("总入 = 订单收入1000 + 记账收入0")));
        if (Helptype(topic) == Helptype::sharefees) snap(sheet, QStringLiteral("help-sheet"));
        // The close button dismisses the sheet and clears the flag; the topic stays.
        auto *close = sheet->view()->findChild<ui::ClosebuttonView *>();
        // Aimed at the drawn mark and not at the middle of the widget, as the mark need not fill
        // the button.
        click(close, close->markRect().center().toPoint());
        QTRY_VERIFY(!shell.store().showHelp().shown);
        QCOMPARE(int(shell.store().showHelp().type), topic);
        // The store's flag is cleared first, and the window then lets go of the sheet on a later
        // turn, hence the polling.
        QTRY_VERIFY(!shell.content()->helpSheet());
    }

    void storeRepublishesReachability()
    {
        Shell shell;
        QVERIFY(shell.store().googleReachble());
        QSignalSpy changes(&shell.store(), &FirestoreManager::googleReachbleChanged);
        shell.network->applyReachability(http::Reachability::NotReachable);
        // A repeated state is not news: the count below stays at 1 after both calls, and comes to
        // 2 with the return of the network.
        shell.network->applyReachability(http::Reachability::NotReachable);
        QCOMPARE(changes.size(), 1);
        QVERIFY(!shell.store().googleReachble());
        // The waiting text can be read while the waiting screen is hidden, so it is checked here
        // without starting an initialization.
        QVERIFY(shell.gate->waitingText().contains(QStringLiteral("网络连接失败")));
        shell.network->applyReachability(http::Reachability::Reachable);
        QCOMPARE(changes.size(), 2);
        QVERIFY(shell.store().googleReachble());
        // Without a backend client the embedded database is always reachable.
        StoreFixture bare;
        QVERIFY(bare.makeStore().googleReachble());
    }

    void networkLossWarnsOnce()
    {
        Shell shell;
        shell.store().enterDemoMode();
        // Collects each change of the store's toast. Taking a toast down is a change too and adds
        // an empty one, which is why the sizes below go 1, then 2 when its time is up, then 3 with
        // the next warning.
        QList<Toast> toasts;
        connect(&shell.store(), &FirestoreManager::showToastChanged, this,
            [&] { toasts << shell.store().showToast(); });
        shell.network->applyReachability(http::Reachability::NotReachable);
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first(),
            (Toast {true, ToastState::alert, "失去网络，开启离线持久化模式",
                "变更在恢复时会自动重试，但部分功能受限(如财务统计)，其他可正常操作"}));
        // While offline the selected tab and the others are dimmed alike to 0.7. Online the
        // selected one is fully opaque and the others stand at 0.9.
        QVERIFY(qAbs(shell.content()->tabItemColor(Tab::first).alphaF() - 0.7f) < 0.01);
        QVERIFY(qAbs(shell.content()->tabItemColor(Tab::second).alphaF() - 0.7f) < 0.01);
        snap(shell.gate.get(), QStringLiteral("offline-toast"));
        shell.network->applyReachability(http::Reachability::NotReachable);
        shell.network->applyReachability(http::Reachability::Reachable);
        testsupport::processPostedEvents(); // a toast presented on the way would be shown by now
        // Neither the repeated loss nor the return of the network may add a toast while the first
        // one is still up.
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(shell.content()->tabItemColor(Tab::first).alphaF(), 1.0f);
        QVERIFY(qAbs(shell.content()->tabItemColor(Tab::second).alphaF() - 0.9f) < 0.01);
        // Once the warning's time is up, a new loss warns again.
        shell.timers.advance(FirestoreManager::Options {}.toastDuration);
        QCOMPARE(toasts.size(), 2);
        QCOMPARE(toasts.last(), Toast {});
        shell.network->applyReachability(http::Reachability::NotReachable);
        QTRY_COMPARE(toasts.size(), 3);
        QCOMPARE(toasts.last(), toasts.first());
    }

    // The shared server's own reachability, apart from the network's: its loss shows the offline
    // toast, the network coming back does not hide that the server is away, and a change made
    // offline that the server refused is reported.
    void sharedServerComingAndGoing()
    {
        // The database moves into the Shell while the test keeps the bare server pointer, which
        // stays valid because the Shell owns the database from then on.
        auto [db, server] = serverDatabase();
        Shell shell(std::move(db));
        shell.store().enterDemoMode();
        QList<Toast> toasts;
        connect(&shell.store(), &FirestoreManager::showToastChanged, this,
            [&] { toasts << shell.store().showToast(); });
        QVERIFY(!shell.content()->isOfflineMarkShown());
        // The network flag still says reachable here, so the loss can come from the server alone.
        server->setReachable(false);
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().title, QStringLiteral("失去网络，开启离线持久化模式"));
        QVERIFY(!shell.store().googleReachble());
        // The toast goes after its time; the mark in the toolbar stays while the server is away.
        shell.timers.advance(FirestoreManager::Options {}.toastDuration);
        QCOMPARE(toasts.last(), Toast {});
        QVERIFY(shell.content()->isOfflineMarkShown());
        snap(shell.gate.get(), QStringLiteral("offline-mark"));
        // The network reports itself present while the server is still away. The two states have
        // to be combined: the store counts as reachable only when both are.
        shell.network->applyReachability(http::Reachability::Reachable);
        QVERIFY(!shell.store().googleReachble());
        QVERIFY(shell.content()->isOfflineMarkShown());
        server->setReachable(true);
        QVERIFY(shell.store().googleReachble());
        QVERIFY(!shell.content()->isOfflineMarkShown());
        // Emptied so that the next count starts from 0, whatever the way back added.
        toasts.clear();

        // The test emits the backend's own signal, as the backend would after sending offline
        // changes that the server turned down.
        Q_EMIT server->writesRefused(
            makeError(ErrorCode::PermissionDenied, QStringLiteral("refused")), {QStringLiteral("a/b")});
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts.last(),
            (Toast {true, ToastState::faild, "失败",
                "离线时的修改未被服务器接受，已保留在本机，可重新提交或放弃"}));
    }

    void refusedChangesAreAskedAbout_data()
    {
        // The ids 4 and 5 are those of the two changes refused below, the first before the window
        // opens and the second while the question is up. One answer has to cover both.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QList<qint64>>("resent");
        QTest::addColumn<QList<qint64>>("discarded");
        QTest::newRow("sent again") << QStringLiteral("重新提交") << QList<qint64> {4, 5} << QList<qint64> {};
        QTest::newRow("let go") << QStringLiteral("放弃") << QList<qint64> {} << QList<qint64> {4, 5};
        QTest::newRow("later") << QStringLiteral("稍后") << QList<qint64> {} << QList<qint64> {};
    }

    // Changes the shared server refused, kept by an earlier run or refused now, are put to the person
    // once they are in: one question for all of them, whose answer the store carries out. Asked
    // later, they are asked about again only with a change refused after.
    void refusedChangesAreAskedAbout()
    {
        QFETCH(QString, answer);
        QFETCH(QList<qint64>, resent);
        QFETCH(QList<qint64>, discarded);
        auto [db, server] = serverDatabase();
        server->server = true;
        const qint64 made = StoreFixture::now - 3600;
        // Builds a refused change with a single delete in it. The two times lie a minute apart,
        // and the first one, when the change was made, is what the question shows.
        const auto change = [made](qint64 id, const QString &path) {
            return docdb::RefusedChange {id, {*docdb::makeDeleteWrite(path)}, made, made + 60};
        };
        // Filled in before the Shell is built, in the way a change left over from an earlier run
        // would be; the store lists it as soon as it exists.
        server->refused = {change(4, QStringLiteral("CLIENT/t1/c/1"))};
        Shell shell(std::move(db));
        QCOMPARE(shell.store().keptChanges(),
            (QList<FirestoreManager::KeptChange> {{4, {QStringLiteral("CLIENT/t1/c/1")}, made}}));
        testsupport::processPostedEvents();
        // The store already knows of the change, but with nobody signed in there is no one to ask.
        // The turn processed before this gives a question raised too early the time to appear.
        QVERIFY(!shell.gate->keptChangesNotice());
        shell.signInAs(QStringLiteral("u1"), QStringLiteral("t1"));
        QTRY_VERIFY(shell.gate->keptChangesNotice());
        QCOMPARE(shell.gate->keptChangesNotice()->text(),
            QStringLiteral("您离线时所做的1处修改未被服务器接受，已保留在本机。"));
        QVERIFY(shell.gate->keptChangesNotice()->informativeText().contains(shortDateTimeString(made)));
        snap(shell.gate->keptChangesNotice(), QStringLiteral("refused-changes-asked"));

        // The list is extended before the signal goes out, so that a store that reads it again on
        // the signal finds both changes there.
        server->refused.append(change(5, QStringLiteral("CLIENT/t1/c/2")));
        Q_EMIT server->writesRefused(makeError(ErrorCode::PermissionDenied, QStringLiteral("refused")),
            {QStringLiteral("CLIENT/t1/c/2")});
        QTRY_COMPARE(shell.gate->keptChangesNotice()->text(),
            QStringLiteral("您离线时所做的2处修改未被服务器接受，已保留在本机。"));
        // Fetched again only after the count went from 1 to 2, since the box may have been
        // replaced in the meantime.
        QMessageBox *notice = shell.gate->keptChangesNotice();
        QAbstractButton *button = nullptr;
        for (QAbstractButton *one : notice->buttons())
            if (one->text() == answer) button = one;
        QVERIFY(button);
        button->click();
        QTRY_VERIFY(!shell.gate->keptChangesNotice());
        QCOMPARE(server->resent, resent);
        QCOMPARE(server->discarded, discarded);
        // Put off, both changes stay with the store; sent again or let go, none is left.
        QCOMPARE(shell.store().keptChanges().size(), answer == u"稍后" ? 2 : 0);
        // Moving about in the window is not a reason to ask again. A further refusal is, whichever
        // answer was given before.
        shell.store().setHomeTab(2);
        testsupport::processPostedEvents();
        QVERIFY(!shell.gate->keptChangesNotice());

        server->refused.append(change(6, QStringLiteral("CLIENT/t1/c/3")));
        Q_EMIT server->writesRefused(makeError(ErrorCode::PermissionDenied, QStringLiteral("refused")),
            {QStringLiteral("CLIENT/t1/c/3")});
        QTRY_VERIFY(shell.gate->keptChangesNotice());
    }

    // A change the server refused is put to the person by its question alone: the failure toast raised
    // with it waits behind the question instead of covering its buttons, and is gone by its time.
    void refusedChangeIsAskedWithoutAToastOverIt()
    {
        auto [db, server] = serverDatabase();
        server->server = true;
        Shell shell(std::move(db));
        shell.signInAs(QStringLiteral("u1"), QStringLiteral("t1"));
        QTRY_VERIFY(shell.content());
        const qint64 made = StoreFixture::now - 60;
        // Set after the sign-in, so there is no question yet when the window opens and the one
        // that follows comes from this refusal alone.
        server->refused = {docdb::RefusedChange {
            7, {*docdb::makeDeleteWrite(QStringLiteral("CLIENT/t1/c/1"))}, made, made + 60}};
        Q_EMIT server->writesRefused(makeError(ErrorCode::PermissionDenied, QStringLiteral("refused")),
            {QStringLiteral("CLIENT/t1/c/1")});
        QTRY_VERIFY(shell.gate->keptChangesNotice());
        // The toast does exist in the store. What has to stay away is its picture on the window,
        // checked through the overlay below.
        QTRY_VERIFY(shell.store().showToast().show);
        testsupport::processPostedEvents();
        QCOMPARE(shell.store().showToast().type, ToastState::faild);
        ui::ToastOverlay *overlay = shell.gate->toasts()->storeOverlay();
        QVERIFY(!overlay->isVisible());
        snap(shell.gate.get(), QStringLiteral("refused-change-question-alone"));

        // The toast's time runs out while the question is still open, so answering the question
        // must not bring an outdated toast into view.
        shell.timers.advance(FirestoreManager::Options {}.toastDuration);
        QMessageBox *notice = shell.gate->keptChangesNotice();
        for (QAbstractButton *button : notice->buttons())
            if (button->text() == u"稍后") button->click();
        QTRY_VERIFY(!shell.gate->keptChangesNotice());
        QVERIFY(!overlay->isVisible());
    }

    // The indexes built with the window up: the notice says how far the build is, from the state
    // the database had before the window came, goes when the build ends, and says so when it
    // stopped on errors until a new build reports.
    void indexBuildNotice()
    {
        auto [db, server] = serverDatabase();
        // Set before the Shell is built: the first text, 1 of 4, can only come from this state, as
        // no progress signal has been sent by then.
        server->buildState = {1, 4};
        Shell shell(std::move(db));
        shell.store().enterDemoMode();
        QCOMPARE(shell.content()->indexNotice(), QStringLiteral("正在整理数据索引（1/4），期间查询可能较慢"));
        snap(shell.gate.get(), QStringLiteral("index-build-notice"));
        Q_EMIT server->indexBuildProgress(3, 4);
        QCOMPARE(shell.content()->indexNotice(), QStringLiteral("正在整理数据索引（3/4），期间查询可能较慢"));
        // A build whose two numbers are equal is finished, and the notice goes without a separate
        // signal for the end.
        Q_EMIT server->indexBuildProgress(4, 4);
        QCOMPARE(shell.content()->indexNotice(), QString());
        Q_EMIT server->indexBuildProgress(0, 2);
        QCOMPARE(shell.content()->indexNotice(), QStringLiteral("正在整理数据索引（0/2），期间查询可能较慢"));
        Q_EMIT server->indexBuildFailed(makeError(ErrorCode::Unavailable, QStringLiteral("gone")));
        QCOMPARE(shell.content()->indexNotice(),
            QStringLiteral("数据索引整理已中断，下次启动时继续，期间查询可能较慢"));
        snap(shell.gate.get(), QStringLiteral("index-build-stopped"));
        // New progress replaces the message about the interruption, so that message does not have
        // to be cleared by anything else.
        Q_EMIT server->indexBuildProgress(1, 2);
        QCOMPARE(shell.content()->indexNotice(), QStringLiteral("正在整理数据索引（1/2），期间查询可能较慢"));
        Q_EMIT server->indexBuildProgress(2, 2);
        QCOMPARE(shell.content()->indexNotice(), QString());
    }

    // A kept session that a server down at start could not confirm is restored once it answers,
    // and only while nobody is signed in.
    void keptSessionIsCheckedWhenTheServerReturns()
    {
        // Works as the in-memory accounts do, except that restoring a session only counts the call
        // and finishes at once. The count tells how often the code under test tried.
        struct CountingAuth : auth::MemoryAuth {
            int restores = 0;
            QCoro::Task<void> restoreSession() override
            {
                ++restores;
                co_return;
            }
        };
        auto [db, server] = serverDatabase();
        CountingAuth accounts;
        {
            // The watch on the server is tied to this object. Leaving the block destroys it, and
            // the last part of the test checks that the watch ended with it.
            QObject context;
            restoreSessionWhenServerReturns(*db, accounts, &context);
            server->setReachable(false);
            QCOMPARE(accounts.restores, 0);
            server->setReachable(true);
            QCOMPARE(accounts.restores, 1);
            // Creating an account also signs it in, so the next return of the server has somebody
            // signed in and the count must stay at 1.
            QVERIFY(QCoro::waitFor(
                accounts.createUser(QStringLiteral("a@example.com"), QStringLiteral("pw123456"))));
            server->setReachable(false);
            server->setReachable(true);
            QCOMPARE(accounts.restores, 1);
            // Signed out again on purpose: after the block nobody is signed in, so the missing
            // context object is the only thing left that can keep the count at 1.
            QVERIFY(accounts.signOut());
        }
        server->setReachable(false);
        server->setReachable(true);
        QCOMPARE(accounts.restores, 1);
    }

    // The order page's sheets open the pages of the areas that own them: the order's documents,
    // one line item's receipts, the order's client, the order's invoice; a sheet of an area not built
    // yet says so.
    void orderSheetsOpenTheirPages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("page");
        // The kind of record whose documents the page lists, or -1 on rows that open another page.
        QTest::addColumn<int>("documentsOf");
        QTest::newRow("order documents") << "documents"
                                         << "RelatedInvoiceCenterView" << int(RelatedInvoiceKind::order);
        QTest::newRow("line-item receipts")
            << "receipts"
            << "RelatedInvoiceCenterView" << int(RelatedInvoiceKind::lineItem);
        QTest::newRow("client") << "client"
                                << "ClientDetailView" << -1;
        QTest::newRow("invoice") << "invoice"
                                 << "PdfViewerView" << -1;
        // A team without QR payment is shown the provider settings.
        QTest::newRow("payment") << "payment"
                                 << "AlipaySettingView" << -1;
    }
    void orderSheetsOpenTheirPages()
    {
        QFETCH(QString, kind);
        QFETCH(QString, page);
        QFETCH(int, documentsOf);
        Shell shell;
        shell.signInAs(QStringLiteral("u1"), QStringLiteral("t1"));
        Order order;
        order.id = QStringLiteral("o1");
        order.bindContact = QStringLiteral("c1");
        OrderLineItem item;
        item.id = QStringLiteral("l1");
        item.bindOrder = order.id;
        QWidget host;
        // Belongs to the host and is deleted with it; the invoice row hands this widget over in
        // place of the host.
        auto *invoice = new QWidget(&host);
        invoice->setObjectName(QStringLiteral("invoice"));
        Navigator &to = shell.areas->navigator();
        // The sheets may have the host as their parent while the test owns them as well. This does
        // not delete them twice: the pointer is declared after the host, so the sheet goes first
        // and takes itself off the host's list of children.
        std::unique_ptr<QWidget> sheet(kind == u"documents" ? to.openOrderDocuments(order, {item}, &host)
                : kind == u"receipts"                       ? to.openLineItemDocuments(item, &host)
                : kind == u"client"                         ? to.openClientSheet(order.bindContact, &host)
                : kind == u"invoice"                        ? to.openInvoice(order, {item}, invoice)
                                                            : to.openPaymentSheet(order, &host));
        QVERIFY(sheet);
        // The page may be the returned widget itself or sit somewhere inside it. It is recognised
        // by its class name, so the table can name a page as text.
        QWidget *shown = sheet->inherits(page.toLatin1()) ? sheet.get() : nullptr;
        if (!shown)
            for (QWidget *child : sheet->findChildren<QWidget *>())
                if (child->inherits(page.toLatin1())) shown = child;
        QVERIFY2(shown, qPrintable(page));
        if (documentsOf >= 0) {
            // The cast rests on the table: rows with a document kind name this class as their
            // page, and the lookup above has matched the class name.
            auto *panel = static_cast<RelatedInvoiceCenterView *>(shown);
            QCOMPARE(int(panel->documents()->kind()), documentsOf);
            QCOMPARE(panel->documents()->recordId(),
                documentsOf == int(RelatedInvoiceKind::order) ? order.id : item.id);
        }
    }

    void windowOpenedOfflineShowsNoToast()
    {
        Shell shell;
        // The reverse of networkLossWarnsOnce: the network is gone before the main window opens,
        // so there is no loss to announce, only a state that the dimmed tabs show.
        shell.network->applyReachability(http::Reachability::NotReachable);
        shell.store().enterDemoMode();
        // The store's sub-models announce a turn later; a toast presented then would be shown a turn
        // after that.
        testsupport::processPostedEvents(2);
        QCOMPARE(shell.store().showToast(), Toast {});
        QVERIFY(qAbs(shell.content()->tabItemColor(Tab::first).alphaF() - 0.7f) < 0.01);
    }

    void toastOverlayFollowsTheStore()
    {
        Shell shell;
        shell.store().enterDemoMode();
        shell.store().setToast(ToastState::ok, QStringLiteral("成功"), QStringLiteral("已保存"));
        // The overlay belongs to the gate and not to the content view. It only mirrors the store's
        // toast, so a click on it has to clear the toast in the store, after which the overlay
        // hides a little later.
        ui::ToastOverlay *overlay = shell.gate->toasts()->storeOverlay();
        QTRY_VERIFY(overlay->isVisible());
        snap(shell.gate.get(), QStringLiteral("toast"));
        click(overlay);
        QCOMPARE(shell.store().showToast(), Toast {});
        QTRY_VERIFY(!overlay->isVisible());
    }

    void avatarShowsTheServedPicture()
    {
        QImage picture(300, 300, QImage::Format_RGB32);
        picture.fill(QColor(0xE8, 0x6A, 0x3C));
        QPainter painter(&picture);
        painter.setBrush(QColor(0x1F, 0x3A, 0x93));
        // The circle sits in the lower right corner and runs past the edge at 300, so the rest of
        // the picture keeps one plain colour that can be tested.
        painter.drawEllipse(QRect(190, 190, 160, 160));
        // Painting has to be ended before the image is saved, as a painter still active holds on
        // to it.
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        testsupport::LoopbackServer server;
        testsupport::CannedReply reply;
        reply.headers = {{"Content-Type", "image/png"}};
        reply.body = png;
        // The path has to match the one in the user's avatar address below to the letter, its "!s"
        // ending included.
        server.on("GET", "/IMAGE/User/u1.jpeg!s", reply);
        QTemporaryDir dir;
        imagecache::Options options;
        // A fresh folder, so the picture cannot come from an earlier run and has to be asked of
        // the server.
        options.folder = dir.filePath(QStringLiteral("images"));
        imagecache::ImageCache cache(options);
        // Declared after the cache and the server, so the window and its picture views are gone
        // before either of them.
        Shell shell;
        (new ui::ControlContext(shell.gate.get()))->images = &cache;
        AppUser user = makeUser(QStringLiteral("u1"), QStringLiteral("t1"));
        user.avatar = server.origin() + QStringLiteral("/IMAGE/User/u1.jpeg!s");
        shell.store().user()->setCurrentUser(user);
        shell.store().team()->setTeam(makeTeam(QStringLiteral("t1"), {QStringLiteral("u1")}));
        QCOMPARE(shell.gate->layer(), LaunchView::Layer::Main);
        QWidget *area = shell.content()->findChild<QWidget *>(QStringLiteral("userArea"));
        // Waits for the view to exist before it is used; the picture itself takes longer and is
        // waited for separately.
        QTRY_VERIFY(area->findChild<ui::ThumbnailView *>());
        auto *avatar = area->findChild<ui::ThumbnailView *>();
        QCOMPARE(avatar->url(), user.avatar);
        QTRY_VERIFY(avatar->hasPicture());
        // One request in all: showing the avatar must not fetch the same picture twice.
        QCOMPARE(server.requests().size(), 1);
        // A point outside the circle. PNG keeps colours exactly, so the plain background can be
        // compared without a tolerance.
        QCOMPARE(avatar->grab().toImage().pixelColor(14, 14), QColor(0xE8, 0x6A, 0x3C));
        snap(area, QStringLiteral("avatar"));
        snap(shell.gate.get(), QStringLiteral("avatar-window"));
    }

    void checkForUpdatesFollowsTheUpdater()
    {
        updater::Updater updater;
        QObject owner;
        // The action is owned by the object passed in, and it follows the updater's state without
        // the test refreshing it.
        QAction *action = makeCheckForUpdatesAction(updater, &owner);
        QCOMPARE(action->text(), QStringLiteral("Check for Updates…"));
        QVERIFY(!action->isEnabled());
        // An address that is not a web address has to leave the command disabled, just as having
        // none does.
        updater.setFeedUrl(QUrl(QStringLiteral("file:///etc/passwd")));
        QVERIFY(!action->isEnabled());
        updater.setFeedUrl(QUrl(QStringLiteral("https://updates.example.org/appcast.xml")));
        QVERIFY(action->isEnabled());
        QSignalSpy started(&updater, &updater::Updater::checkStarted);
        action->trigger();
        QCOMPARE(started.count(), 1);
        QVERIFY(!action->isEnabled()); // while the check runs
        // No real check runs here: the test ends it by hand, which makes the disabled time in
        // between observable.
        updater.finishCheck();
        QVERIFY(action->isEnabled());
    }
};

// Provides the program's entry point for this class. The generated meta-object code is included
// after it because the class with Q_OBJECT is declared in a source file and not in a header.
VEMOR_TEST_MAIN(TestShell)

} // namespace tst_shell

#include "tst_shell.moc"
