/*
 * Checks the support page by driving a shown widget against a loopback HTTP server, and checks the
 * key, message and version texts by calling their functions directly. A fixture builds settings,
 * network, client, store and areas in dependency order and signs in one user; page tests build
 * their own, so no key or toast carries over between them. A page test calls a page method, then
 * follows the result through the session's toast, a signal, the stored team document or the
 * request the server recorded. Replies have to be registered on the server before the page sends,
 * and the key has to exist before a ticket that is to carry it.
 */
#include "../store/storefixture.h"
#include "app/areas.h"
#include "backend/network.h"
#include "backend/vemorclient.h"
#include "maintenance/customerserviceview.h"
#include "maintenance/data/maintenancedata.h"
#include "maintenance/data/supportrules.h"
#include "store/session.h"
#include "support/loopbackserver.h"
#include "support/recordingnavigator.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/pickers.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace tst_supportpage {

using namespace std::chrono_literals;
using testsupport::CannedReply;

namespace {

const QByteArray kMailPath = "/v1/mail/support";

// A signed-in user of team "t1" whose backend is a loopback server.
struct SupportFixture {
    // Declaration order matters: members are destroyed in reverse, so the areas go before the
    // client, the client before the network, and the network before the server and the store
    // fixture whose settings and keychain it points to.
    StoreFixture f;
    testsupport::LoopbackServer server;
    std::unique_ptr<Network> network;
    std::unique_ptr<VemorClient> client;
    std::unique_ptr<Areas> areas;
    testsupport::RecordingNavigator navigator;

    SupportFixture()
    {
        Network::Options options;
        options.host = server.origin();
        options.settings = f.settings.get();
        options.keychain = &f.keychain;
        // With monitoring off, the state comes from the applyReachability() call below, not from
        // the network of the machine running the test.
        options.monitorReachability = false;
        options.timeout = 60000ms;
        // The identity is built on a pointer to the auth object while nobody is signed in yet; the
        // sign-in follows further down.
        options.identity = accountIdentity(&f.auth);
        network = std::make_unique<Network>(options);
        network->applyReachability(http::Reachability::Reachable);
        client = std::make_unique<VemorClient>(
            VemorClient::Options {network.get(), f.settings.get(), f.db.get(), {}});
        // The client is assigned before makeStore() is called; ticketWithoutBackend() keeps the
        // same order for its second fixture.
        f.client = client.get();
        FirestoreManager &store = f.makeStore();
        areas = std::make_unique<Areas>(store);

        // waitFor() runs the event loop until the coroutine finishes, so the account's uid is
        // there when the user record is built from it below.
        const Result<auth::AuthUser> created = QCoro::waitFor(
            f.auth.createUser(QStringLiteral("lea@example.com"), QStringLiteral("lea-pass")));
        Q_ASSERT(created);
        Q_ASSERT(
            QCoro::waitFor(f.auth.signIn(QStringLiteral("lea@example.com"), QStringLiteral("lea-pass"))));
        // These values come back in the assertions: team "t1" is the input of the expected support
        // key, and the name and address reappear in the ticket's fullName and email.
        AppUser user = makeUser(created->uid, QStringLiteral("t1"));
        user.name = QStringLiteral("Lea");
        user.email = QStringLiteral("lea@example.com");
        store.user()->setCurrentUser(user);
        AppTeam team = makeTeam(QStringLiteral("t1"), {user.id});
        // The team goes both into the database and into the session, because makingTheKey() reads
        // the new key back from each of them.
        f.put(QStringLiteral("TEAM/t1"), team);
        store.team()->setTeam(team);
    }

    // The view is built on references to the fixture's areas and navigator, so the fixture has to
    // outlive it. Tests declare the fixture first and the page second, which destroys them in the
    // right order.
    std::unique_ptr<CustomerServiceView> page()
    {
        auto view = std::make_unique<CustomerServiceView>(areas->session, *areas->maintenance, navigator);
        view->resize(760, 620);
        view->show();
        return view;
    }
};

} // namespace

// The support page: the team's support key, the ticket sent to the loopback backend, and the
// texts the ticket's message is made of.
class TestSupportPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void supportKey_data()
    {
        // The expected keys are literals, not results of the function under test, so any change in
        // how an id becomes a key fails here. The non-ASCII id makes the choice of text encoding
        // count, and an empty id still has to give a key.
        QTest::addColumn<QString>("teamId");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain id") << "t1"
                                  << "e5353879bd69bfddcb465dad176ff52db8319d6f";
        QTest::newRow("UTF-8 bytes") << "团队-7"
                                     << "769d28af1cfd875852fdad22f4e6a4d21021eb0f";
        QTest::newRow("no team") << ""
                                 << "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    }
    void supportKey()
    {
        QFETCH(QString, teamId);
        QFETCH(QString, key);
        QCOMPARE(support::supportKeyFor(teamId), key);
    }

    void message_data()
    {
        // The message is the user's text, a dashed line, the key line and the category line, whose
        // three parts are joined by " - ". Empty parts keep their separators: with nothing chosen
        // the line ends in " -  - ", two separators with nothing around them.
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("subCategory");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QString>("message");
        QTest::newRow("bug with key")
            << "报告BUG/闪退"
            << "订单"
            << "macOS" << true << "崩溃\n-----\n技术密钥：K\n分类：报告BUG/闪退 - 订单 - macOS";
        // The key line keeps its label when the key is switched off; only the value is left out.
        QTest::newRow("key switched off")
            << "技术帮助"
            << "通用使用"
            << "" << false << "崩溃\n-----\n技术密钥：\n分类：技术帮助 - 通用使用 - ";
        QTest::newRow("earlier choices stay")
            << "提交建议"
            << "流程逻辑"
            << "" << false << "崩溃\n-----\n技术密钥：\n分类：提交建议 - 流程逻辑 - ";
        QTest::newRow("nothing chosen") << ""
                                        << ""
                                        << "" << false << "崩溃\n-----\n技术密钥：\n分类： -  - ";
    }
    void message()
    {
        QFETCH(QString, category);
        QFETCH(QString, subCategory);
        QFETCH(QString, platform);
        QFETCH(bool, withKey);
        QFETCH(QString, message);
        support::Form form = support::initialForm();
        // Pins the number of form fields, so adding or dropping one fails here even if the message
        // stays the same.
        QCOMPARE(form.size(), 11);
        form["message"] = QStringLiteral("崩溃");
        form["category"] = category;
        form["subCategory"] = subCategory;
        form["platform"] = platform;
        // "K" is passed in every row, so withKey alone decides whether it shows up in the text.
        QCOMPARE(support::composeMessage(form, QStringLiteral("K"), withKey), message);
    }

    // Step one makes the key: on the team record at once, in the team's document, then step two.
    void makingTheKey()
    {
        SupportFixture s;
        const auto page = s.page();
        auto *steps = page->findChild<QStackedWidget *>();
        QCOMPARE(steps->currentIndex(), 0);
        QVERIFY(testsupport::saveScreenshot(page.get(), QStringLiteral("support-step-one")));
        QSignalSpy stepped(page.get(), &CustomerServiceView::haveSupportKeyChanged);
        page->makeSupportKey();
        const QString key = support::supportKeyFor(QStringLiteral("t1"));
        // Nothing is awaited between makeSupportKey() and these two checks: the session's team and
        // the stored document must both hold the key when the call returns.
        QCOMPARE(s.areas->session.team()->team().techSupportKey, std::optional<QString>(key));
        QCOMPARE(s.f.db->document("TEAM/t1").get()->get("techSupportKey").toString(), key);
        // QSignalSpy::wait() counts just the emissions that arrive while it runs. The signal
        // therefore has to come later from the event loop; one emitted inside makeSupportKey()
        // would let this time out.
        QVERIFY(stepped.wait(60000));
        QCOMPARE(steps->currentIndex(), 1);
        // Waits for the toast to go, so that it is neither in the screenshot nor mistaken for the
        // one openChat() raises.
        QTRY_VERIFY_WITH_TIMEOUT(!s.areas->session.showToast().show, 60000);
        QVERIFY(testsupport::saveScreenshot(page.get(), QStringLiteral("support-step-two")));

        page->openChat();
        // The clipboard has to hold the key as soon as openChat() returns, while the toast is
        // polled because it may follow later.
        QCOMPARE(QGuiApplication::clipboard()->text(), key);
        QTRY_COMPARE_WITH_TIMEOUT(
            s.areas->session.showToast().title, QStringLiteral("复制成功，等待跳转"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(s.areas->session.showToast().subtitle, key, 60000);
    }

    // The ticket goes to the backend signed like every other call; only the backend's exact "ok" in
    // a 2xx reply counts as sent.
    void ticket_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<bool>("signedOnly");
        QTest::addColumn<bool>("sent");
        QTest::newRow("ok") << CannedReply::text("ok") << true << true;
        QTest::newRow("ok with a line break") << CannedReply::text("ok\n") << true << false;
        QTest::newRow("ok under an error status") << CannedReply::text("ok", 502) << true << false;
        // "token" contains the letters "ok", so a search for the text inside the reply would
        // wrongly count this row as sent.
        QTest::newRow("ok inside another text") << CannedReply::text("token expired") << true << false;
        // Here the handler answers 401 to whatever arrives, so the row's own "ok" reply is never
        // used.
        QTest::newRow("unsigned requests refused") << CannedReply::text("ok") << false << false;
    }
    void ticket()
    {
        QFETCH(CannedReply, reply);
        QFETCH(bool, signedOnly);
        QFETCH(bool, sent);
        SupportFixture s;
        s.server.on("POST", kMailPath,
            signedOnly ? testsupport::requireSignature("/mail", reply)
                       : testsupport::Handler([](const testsupport::RecordedRequest &) {
                             return CannedReply::text("{\"error\":\"no\"}", 401);
                         }));
        const auto page = s.page();
        // The expected message ends with the key, so it is made first. There is no need to wait
        // for step two, since the team record has the key at once.
        page->makeSupportKey();
        page->toggleEmail();
        QWidget *sheet = page->ticketSheet();
        QVERIFY(sheet);
        sheet->findChild<ui::pickerMac *>("category")->setSelection(QStringLiteral("报告BUG/闪退"));
        // This choice becomes the middle part of the message's category line.
        sheet->findChild<ui::pickerMac *>("bugPlace")->setSelection(QStringLiteral("运单"));
        // The platform is this system, the only choice, chosen from the start.
        QCOMPARE(
            sheet->findChild<ui::pickerMac *>("platform")->options(), QStringList {support::thisSystem()});
        QCOMPARE(page->form().value("platform"), support::thisSystem());
        // Without the tick the key line would have an empty value and the check on the message's
        // ending would fail.
        sheet->findChild<QCheckBox *>("sendWithTechKey")->setChecked(true);
        QCOMPARE(page->form().value("category"), QStringLiteral("报告BUG/闪退"));
        QVERIFY(testsupport::saveScreenshot(sheet, QStringLiteral("support-ticket")));

        QSignalSpy done(page.get(), &CustomerServiceView::ticketSent);
        page->sendTicket();
        QVERIFY(done.wait(60000));
        QCOMPARE(done.first().first().toBool(), sent);
        QTRY_COMPARE_WITH_TIMEOUT(s.areas->session.showToast().title,
            sent ? QStringLiteral("完成") : QStringLiteral("错误"), 60000);
        const auto requests = s.server.requestsTo("POST", kMailPath);
        // Exactly one request in every row: a refusal or an error status must not make the page
        // send the ticket again.
        QCOMPARE(requests.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(requests.first().body).object();
        QCOMPARE(body.value("fullName").toString(), QStringLiteral("Atelier - Lea"));
        QCOMPARE(body.value("email").toString(), QStringLiteral("lea@example.com"));
        QCOMPARE(body.value("subject").toString(), QStringLiteral("[VemorERP] support ticket"));
        // Only the ending is compared: the key line followed by category, place and platform.
        QVERIFY(body.value("message").toString().endsWith(QStringLiteral("技术密钥：")
            + support::supportKeyFor("t1") + QStringLiteral("\n分类：报告BUG/闪退 - 运单 - ")
            + support::thisSystem()));
        // Four of the six fields are checked above; the count catches any field added or dropped.
        QCOMPARE(body.keys().size(), 6);
        // The sheet stays open with its entries.
        QVERIFY(page->ticketSheet());
    }

    // Without a backend nothing can carry the ticket: the page says so instead of asking to retry.
    void ticketWithoutBackend()
    {
        SupportFixture s;
        Network::Options options;
        options.settings = s.f.settings.get();
        options.keychain = &s.f.keychain;
        options.monitorReachability = false;
        // No host is set, which is what makes this client one without a backend. The outer fixture
        // merely lends its settings, keychain, database and navigator; the store comes from a
        // second fixture built around the offline client.
        Network none(options);
        VemorClient offline(VemorClient::Options {&none, s.f.settings.get(), s.f.db.get(), {}});
        StoreFixture g;
        g.client = &offline;
        FirestoreManager &store = g.makeStore();
        Areas areas(store);
        CustomerServiceView page(areas.session, *areas.maintenance, s.navigator);
        QSignalSpy done(&page, &CustomerServiceView::ticketSent);
        page.sendTicket();
        // Polling the count also accepts a signal emitted inside sendTicket() itself, which
        // QSignalSpy::wait() would overlook.
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
        QCOMPARE(done.first().first().toBool(), false);
        QTRY_COMPARE_WITH_TIMEOUT(areas.session.showToast().title, QStringLiteral("无法发送"), 60000);
        // The subtitle must not contain the word for "retry".
        QVERIFY(!areas.session.showToast().subtitle.contains(QStringLiteral("重试")));
    }

    // The page names the system it runs on, never another one.
    void versionLineNamesThisSystem_data()
    {
        QTest::addColumn<bool>("newer");
        QTest::addColumn<QString>("line");
        QTest::newRow("up to date")
            << false
            << QStringLiteral("您当前使用的系统为：Debian GNU/Linux 12 (bookworm)，程序版本为：2.25");
        QTest::newRow("a newer one")
            << true
            << QStringLiteral(
                   "您当前使用的系统为：Debian GNU/Linux 12 (bookworm)，程序版本为：2.25,当前有新版本可更新");
    }
    void versionLineNamesThisSystem()
    {
        QFETCH(bool, newer);
        QFETCH(QString, line);
        // System and version are passed in, so the wording is checked independently of the
        // machine; the page below is then checked with the real system name.
        QCOMPARE(support::versionLine(
                     QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QStringLiteral("2.25"), newer),
            line);
        SupportFixture s;
        const auto page = s.page();
        const QString shown = page->findChild<QLabel *>(QStringLiteral("versionLine"))->text();
        QVERIFY2(shown.contains(support::thisSystem()) && !shown.contains(QStringLiteral("macOS")),
            qPrintable(shown));
    }
};

VEMOR_TEST_MAIN(TestSupportPage)

} // namespace tst_supportpage

#include "tst_supportpage.moc"
