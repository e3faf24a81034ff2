/*
 * Tests the team settings page against a store seeded with one team and five people. A test builds
 * its own Team, signs an account in and, except in bindingRules, which calls the binding function
 * directly, opens a TeamSettingView on the same areas. It then acts through widgets or the view's
 * methods and compares three things: the view's state, the toasts shown and the documents stored.
 * settle() runs pending events between steps, and QTRY checks wait where a change may reach the
 * page later.
 */
#include "../store/storefixture.h"
#include "accounts/teamsettingview.h"
#include "app/areas.h"
#include "platform/analytics/analytics.h"
#include "support/eventloop.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/buttons.h"
#include "ui/elidedlabel.h"
#include "ui/inputfields.h"
#include "ui/pickers.h"
#include "ui/popover.h"
#include "ui/style.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace tst_teamsettingview {

using namespace Qt::StringLiterals;

namespace {

// processEvents() leaves deferred deletions alone, so they are sent explicitly. Handling one event
// can post another, hence three rounds. It does not wait for work that finishes later; such
// results need a QTRY check.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// The widget must not be null, since its rectangle is read at once. A findChild() result passed
// straight in therefore has to exist.
void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Team t1 led by "lead" with the member "m1"; "free" has no team yet, "taken" is in another team and
// "boss" leads a team of his own without being listed anywhere.
struct Team {
    // Declared before areas, which is built on the store made from this fixture, so that areas is
    // destroyed first.
    StoreFixture f;
    FirestoreManager *store = nullptr;
    std::unique_ptr<Areas> areas;
    // The toasts in the order they were shown. Hiding one adds no entry, so the last stays
    // available after it has left the screen.
    QList<Toast> toasts;

    Team()
    {
        store = &f.makeStore();
        areas = std::make_unique<Areas>(*store);
        // Connected before any sign-in, so that toasts raised by later flows are caught from the
        // first one on. The lambda keeps this object's address, so a Team must stay where it was
        // built.
        QObject::connect(store, &FirestoreManager::showToastChanged, store, [this] {
            if (store->showToast().show) toasts << store->showToast();
        });
        putUser(u"lead"_s, u"Lena"_s, u"t1"_s, u"admin"_s);
        putUser(u"m1"_s, u"Marco"_s, u"t1"_s, u"member"_s);
        putUser(u"free"_s, u"Fiona"_s, QString(), QString());
        putUser(u"taken"_s, u"Tom"_s, u"t9"_s, u"member"_s);
        putUser(u"boss"_s, u"Bruno"_s, QString(), u"admin"_s);
        AppTeam team = makeTeam(u"t1"_s, {u"lead"_s, u"m1"_s});
        team.teamLeader = u"lead"_s;
        team.TeamCountry = u"Italy"_s;
        f.put(u"TEAM/t1"_s, team);
    }

    void putUser(const QString &id, const QString &name, const QString &teamId, const QString &role)
    {
        AppUser user = makeUser(id, teamId);
        user.name = name;
        user.role = role;
        user.email = id + u"@example.com"_s;
        // The key follows from the id, "key-free" for "free", which is what the lookup tests type.
        user.bindKey = u"key-"_s + id;
        f.put(u"USER/"_s + id, user);
    }

    // Signs in as `account`; the published user record may name someone else.
    void signIn(const QString &account, const QString &published = QString())
    {
        f.auth.signInAs({account, account + u"@example.com"_s});
        // With two different names the account and the loaded records part ways: signIn("m1",
        // "lead") authenticates m1 while the user and team models load lead. bindingRules uses
        // this to see which of the two decides.
        const QString uid = published.isEmpty() ? account : published;
        QCoro::waitFor(store->user()->loadUser(uid));
        QCoro::waitFor(store->team()->teamLogin(uid));
    }

    QJsonObject doc(const QString &path) { return f.db->document(path).get()->data(); }
    Toast lastToast() const { return toasts.isEmpty() ? Toast {} : toasts.last(); }
};

// Sorted, so that comparisons do not depend on the order in which the page holds its members.
QStringList memberIds(const TeamSettingView &view)
{
    QStringList ids = idsOf(view.teamMember());
    ids.sort();
    return ids;
}

} // namespace

// The team page: the leader's and the members' faces, member lookup and binding, leader transfer,
// removal and the wipe confirmation.
class TestTeamSettingView : public QObject {
    Q_OBJECT

    void snap(QWidget *widget, const QString &name)
    {
        // Lets pending layout work and deletions finish before the picture is taken. A QVERIFY
        // that fails here marks the test as failed but leaves only this helper; the caller runs
        // on.
        settle();
        QVERIFY(testsupport::saveScreenshot(widget, name));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the first test builds a view, so that local times do not depend on the
        // machine.
        qputenv("TZ", "Asia/Shanghai");
        ui::installAppStyle();
        // Events of the flows go to a log of the test's own, never the real home folder.
        static QTemporaryDir analyticsDir;
        // The folder is static so that it outlives this function; a local one would be deleted on
        // return, with the log path still pointing into it.
        Analytics::setLogFilePath(analyticsDir.filePath(QStringLiteral("analytics.jsonl")));
    }

    void faces_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("clearTeamId");
        QTest::addColumn<bool>("leader");
        QTest::newRow("the leader") << u"lead"_s << false << true;
        QTest::newRow("a member") << u"m1"_s << false << false;
        // The leader's name still matches in this row but the team's id is empty, and the page
        // must then show the member's face.
        QTest::newRow("the leader while the team has no id") << u"lead"_s << true << false;
    }
    void faces()
    {
        QFETCH(QString, account);
        QFETCH(bool, clearTeamId);
        QFETCH(bool, leader);
        Team t;
        t.signIn(account);
        if (clearTeamId) {
            // The listener goes first, because a later report from it could put the stored team
            // back over the empty one.
            t.store->team()->removeTeamListener();
            AppTeam team; // no team: no id, name or country
            team.teamLeader = u"lead"_s;
            t.store->team()->setTeam(team);
        }
        TeamSettingView view(t.areas->session, *t.areas->accounts);
        view.resize(700, 900);
        // Building the page loads nothing yet; loading is expected only once it is shown and
        // events have run.
        QVERIFY(!view.isloaded());
        view.show();
        settle();
        QVERIFY(view.isloaded());
        QCOMPARE(view.isLeader(), leader);
        // The other face must be absent from the widget tree, not just hidden, so findChild() is
        // compared with null.
        QCOMPARE(view.findChild<QWidget *>(u"leaderView"_s) != nullptr, leader);
        QCOMPARE(view.findChild<QWidget *>(u"memberView"_s) != nullptr, !leader);
        if (!leader) {
            // Team sets a country but no team name, so the expected name is the one makeTeam()
            // fills in.
            const QString name = clearTeamId ? QString() : u"Atelier"_s;
            QCOMPARE(view.findChild<QLabel *>(u"teamNameValue"_s)->text(), name);
            // Stored in English, shown in Chinese.
            QCOMPARE(
                view.findChild<QLabel *>(u"countryValue"_s)->text(), clearTeamId ? QString() : u"意大利"_s);
        }
        if (!clearTeamId) QCOMPARE(memberIds(view), (QStringList {u"lead"_s, u"m1"_s}));
        snap(&view, leader ? u"team-leader"_s : clearTeamId ? u"team-noid"_s : u"team-member"_s);
    }

    void leaderName_data()
    {
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<QString>("name");
        QTest::newRow("leader among the members") << QStringList {u"lead"_s, u"m1"_s} << u"Lena"_s;
        // The leader's name is looked up among the loaded members. When the leader is not one of
        // them, the page shows the text for an unset nickname instead of an empty field.
        QTest::newRow("leader not loaded") << QStringList {u"m1"_s} << u"未设置昵称"_s;
        QTest::newRow("no members loaded") << QStringList() << u"未设置昵称"_s;
    }
    void leaderName()
    {
        QFETCH(QStringList, members);
        Team t;
        t.signIn(u"m1"_s);
        AppTeam team = t.store->team()->team();
        // Only the member list changes; teamLeader still names "lead", which gives the rows where
        // the leader is missing from the list.
        team.member = members;
        t.store->team()->setTeam(team);
        TeamSettingView view(t.areas->session, *t.areas->accounts);
        // The page is not shown in this test, so its members are loaded by a direct call.
        QCoro::waitFor(view.reloadMembers());
        if (members.isEmpty()) QVERIFY(view.teamMember().isEmpty());
        QTEST(view.leaderName(), "name");
        QTEST(view.findChild<ui::FakeButton *>(u"leaderName"_s)->value(), "name");
    }

    void leaderSeesActionsOnOthersOnly()
    {
        Team t;
        t.signIn(u"lead"_s);
        TeamSettingView view(t.areas->session, *t.areas->accounts);
        QCoro::waitFor(view.reloadMembers());
        // The leader's row must exist, otherwise the two missing buttons below would prove
        // nothing.
        QVERIFY(view.findChild<QWidget *>(u"member:lead"_s));
        QVERIFY(!view.findChild<QWidget *>(u"transfer:lead"_s));
        QVERIFY(!view.findChild<QWidget *>(u"remove:lead"_s));
        QVERIFY(view.findChild<QWidget *>(u"transfer:m1"_s));
        QVERIFY(view.findChild<QWidget *>(u"remove:m1"_s));
    }

    void keyLookup_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("lookUp");
        QTest::addColumn<bool>("clearAfter");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("foundId");
        const QString notFound = u"没有找到可绑定账户"_s;
        const QStringList found {u"查找成功，按确认将队员绑定到团队中"_s, u"free@example.com"_s, u"Fiona"_s};
        // Typing alone already shows the "not found" text, because no result is held yet. Emptying
        // the field again takes the text away, as the next row expects.
        QTest::newRow("a typed key before any lookup")
            << u"k"_s << false << false << QStringList {notFound} << false << QString();
        QTest::newRow("key cleared before any lookup")
            << u"k"_s << false << true << QStringList() << false << QString();
        QTest::newRow("a user without team") << u"key-free"_s << true << false << found << true << u"free"_s;
        // Once somebody is found, clearing the key changes nothing: the texts and the confirm
        // button stay.
        QTest::newRow("found, then the key cleared")
            << u"key-free"_s << true << true << found << true << u"free"_s;
        QTest::newRow("a user who has a team")
            << u"key-taken"_s << true << false << QStringList {notFound} << false << QString();
        // "boss" has no team but is an administrator. The page keeps him as its result, yet shows
        // "not found" and offers no confirmation, so a held result does not by itself mean that it
        // can be bound. For "taken" not even the result is kept.
        QTest::newRow("an administrator")
            << u"key-boss"_s << true << false << QStringList {notFound} << false << u"boss"_s;
        QTest::newRow("a key that fits nobody")
            << u"nobody"_s << true << false << QStringList {notFound} << false << QString();
    }
    void keyLookup()
    {
        QFETCH(QString, key);
        QFETCH(bool, lookUp);
        QFETCH(bool, clearAfter);
        QFETCH(QStringList, texts);
        QFETCH(bool, confirm);
        QFETCH(QString, foundId);
        Team t;
        t.signIn(u"lead"_s);
        TeamSettingView view(t.areas->session, *t.areas->accounts);
        view.resize(700, 900);
        view.show();
        settle();
        click(view.findChild<QWidget *>(u"addMember"_s));
        QVERIFY(view.showAddMember());
        QDialog *sheet = view.addMemberSheet();
        QVERIFY(sheet->isVisible());
        auto *field = sheet->findChild<ui::RealTimeTextField *>(u"memberKey"_s);
        QTest::keyClicks(field->lineEdit(), key);
        QCOMPARE(view.input(), key);
        if (lookUp) {
            QTest::keyClick(field->lineEdit(), Qt::Key_Return);
            settle();
            // The search raises its loading toast first, and by the time events have settled it
            // must be hidden again.
            QCOMPARE(t.toasts.first().title, u"查找中"_s);
            QVERIFY(!t.store->showToast().show);
        }
        if (clearAfter) {
            field->lineEdit()->selectAll();
            QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
            QCOMPARE(view.input(), QString());
        }
        QCOMPARE(view.resultTexts(), texts);
        QCOMPARE(view.canConfirmBinding(), confirm);
        // isVisibleTo() tells whether the button would show within the sheet, whatever the state
        // of the windows above it.
        QCOMPARE(sheet->findChild<QWidget *>(u"confirmBinding"_s)->isVisibleTo(sheet), confirm);
        if (confirm && !clearAfter) snap(sheet, u"team-add-member-found"_s);
        QCOMPARE(view.bindresult().id, foundId);
        auto *close = sheet->findChild<ui::ClosebuttonView *>(u"closeSheet"_s);
        // The click is aimed at the drawn mark, not at the middle of the widget, since the two
        // need not coincide.
        QTest::mouseClick(close, Qt::LeftButton, {}, close->markRect().center().toPoint());
        QVERIFY(!view.showAddMember() && !sheet->isVisible());
        // The found user's internal id is nobody's business: the page never prints it.
        if (!foundId.isEmpty()) {
            for (const QLabel *label : view.findChildren<QLabel *>())
                QVERIFY2(label->text() != foundId, qPrintable(label->objectName()));
        }
    }

    void longNamesAreCut_data()
    {
        QTest::addColumn<QString>("account");
        QTest::newRow("the leader's face") << u"lead"_s;
        QTest::newRow("a member's face") << u"m1"_s;
    }
    void longNamesAreCut()
    {
        QFETCH(QString, account);
        Team t;
        // Both people's names have 80 characters: the leader's is one CJK character repeated, the
        // member's is "Marco " with its space plus 74 letters.
        const QString longName = QString(80, QChar(0x540D));
        t.putUser(u"lead"_s, longName, u"t1"_s, u"admin"_s);
        t.putUser(u"m1"_s, u"Marco "_s + QString(74, QLatin1Char('M')), u"t1"_s, u"member"_s);
        AppTeam team = makeTeam(u"t1"_s, {u"lead"_s, u"m1"_s});
        team.teamLeader = u"lead"_s;
        team.teamName = QString(80, QLatin1Char('T'));
        // Written before signing in, so that the long names are what the models load.
        t.f.put(u"TEAM/t1"_s, team);
        t.signIn(account);
        TeamSettingView view(t.areas->session, *t.areas->accounts);
        view.setMaximumWidth(760);
        view.resize(760, 900);
        view.show();
        settle();
        QVERIFY(view.isloaded());
        // The page keeps its width; every name that did not fit ends in "…" with the whole in its tooltip.
        QVERIFY(view.minimumSizeHint().width() <= 760);
        QVERIFY(view.width() <= 760);
        const auto labels = view.findChildren<ui::ElidedLabel *>();
        QVERIFY(labels.size() >= 3);
        int cut = 0;
        for (const ui::ElidedLabel *label : labels) {
            // Hidden labels and names that fit have nothing to check.
            if (!label->isVisible() || !label->isElided()) continue;
            ++cut;
            QVERIFY(label->text().endsWith(QChar(0x2026)));
            QCOMPARE(label->toolTip(), label->fullText());
            QVERIFY(label->geometry().right() <= label->parentWidget()->width());
        }
        // Keeps the loop from passing without having met a shortened name.
        QVERIFY(cut >= 2);
        // The field's value stays whole; only what is drawn may be cut.
        QCOMPARE(view.findChild<ui::FakeButton *>(u"leaderName"_s)->value(), longName);
        snap(&view, u"team-long-names-"_s + account);
    }

    void bindFoundMember()
    {
        Team t;
        t.signIn(u"lead"_s);
        TeamSettingView view(t.areas->session, *t.areas->accounts);
        view.show();
        settle();
        view.setShowAddMember(true);
        // Sets the key through the view instead of typing it; the typed way is covered by
        // keyLookup.
        view.setInput(u"key-free"_s);
        QCoro::waitFor(view.lookUpMemberKey());
        click(view.addMemberSheet()->findChild<QWidget *>(u"confirmBinding"_s));
        QVERIFY(!view.showAddMember()); // closed at once; the binding goes on
        QTRY_COMPARE(memberIds(view), (QStringList {u"free"_s, u"lead"_s, u"m1"_s}));
        const QJsonObject user = t.doc(u"USER/free"_s);
        QCOMPARE(user[u"teamId"_s].toString(), u"t1"_s);
        QCOMPARE(user[u"role"_s].toString(), u"member"_s);
        // The stored list keeps its order with the new member at the end, while memberIds() above
        // compares a sorted one.
        QCOMPARE(t.doc(u"TEAM/t1"_s)[u"member"_s].toArray(), (QJsonArray {u"lead"_s, u"m1"_s, u"free"_s}));
        settle();
        QVERIFY(t.toasts.contains(Toast {true, ToastState::loading, u"绑定队员中"_s, u"请稍等"_s}));
        QVERIFY(!t.store->showToast().show);
        // Closing the sheet and binding leave the key and the person found in place.
        QCOMPARE(view.bindresult().id, u"free"_s);
        QCOMPARE(view.input(), u"key-free"_s);
    }

    void bindingRules_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("published");
        QTest::addColumn<QString>("memberId");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<Toast>("toast");
        const Toast refused {true, ToastState::faild, u"失败"_s, u"验证或网络错误，请稍后重试"_s};
        const Toast noUser {true, ToastState::alert, u"失败"_s, u"用户数据错误，联系客服协助"_s};
        // Success raises no toast of its own, so the last one recorded is still the loading toast.
        QTest::newRow("the leader binds a free user")
            << u"lead"_s << QString() << u"free"_s << int(BindOutcome::Bound)
            << Toast {true, ToastState::loading, u"绑定队员中"_s, u"请稍等"_s};
        QTest::newRow("a member may not bind")
            << u"m1"_s << QString() << u"free"_s << int(BindOutcome::Refused) << refused;
        // Signed in as m1 with the leader's records loaded, the binding must be refused, because
        // the right follows the account.
        QTest::newRow("the account decides, not the published record")
            << u"m1"_s << u"lead"_s << u"free"_s << int(BindOutcome::Refused) << refused;
        QTest::newRow("nobody found")
            << u"lead"_s << QString() << QString() << int(BindOutcome::NoUser) << noUser;
        // Joined to "USER/" this id would address a document below that of "free". It has to be
        // turned down as no user at all.
        QTest::newRow("an id that names a path below")
            << u"lead"_s << QString() << u"free/Sub/x"_s << int(BindOutcome::NoUser) << noUser;
        // There is no user document for "ghost", so the user's half of the binding cannot be
        // written. The team's half must then stay unwritten too, which the member count in the
        // test checks.
        QTest::newRow("a write fails: nothing is written")
            << u"lead"_s << QString() << u"ghost"_s << int(BindOutcome::Failed)
            << Toast {true, ToastState::faild, u"失败"_s, u"绑定失败，请稍后重试"_s};
    }
    void bindingRules()
    {
        QFETCH(QString, account);
        QFETCH(QString, published);
        QFETCH(QString, memberId);
        QFETCH(int, outcome);
        QFETCH(Toast, toast);
        Team t;
        t.signIn(account, published);
        QCOMPARE(int(QCoro::waitFor(bindMemberToTeam(&t.areas->session, memberId))), outcome);
        settle();
        QCOMPARE(t.lastToast(), toast);
        const QJsonArray members = t.doc(u"TEAM/t1"_s)[u"member"_s].toArray();
        QCOMPARE(members.contains(memberId), outcome == int(BindOutcome::Bound));
        // The team starts with two members. Only a completed binding makes it three, and the
        // user's own record must change along with it.
        QCOMPARE(members.size(), outcome == int(BindOutcome::Bound) ? 3 : 2);
        QCOMPARE(t.doc(u"USER/free"_s)[u"teamId"_s].toString(),
            outcome == int(BindOutcome::Bound) ? u"t1"_s : QString());
    }

    void transferAndRemoval_data()
    {
        QTest::addColumn<bool>("transfer");
        QTest::addColumn<QString>("target");
        QTest::addColumn<Toast>("toast");
        QTest::newRow("transfer to a member")
            << true << u"m1"_s << Toast {true, ToastState::ok, u"成功"_s, QString()};
        // "free" exists as a user but is not in t1, so neither the transfer nor the removal may go
        // through.
        QTest::newRow("transfer to a stranger")
            << true << u"free"_s
            << Toast {true, ToastState::faild, u"失败"_s, u"验证或网络错误，请稍后重试"_s};
        QTest::newRow("remove a member")
            << false << u"m1"_s << Toast {true, ToastState::ok, u"成功"_s, u"已将队员移除"_s};
        QTest::newRow("remove a stranger")
            << false << u"free"_s
            << Toast {true, ToastState::faild, u"失败"_s, u"删除失败，联系开发者帮助"_s};
    }
    void transferAndRemoval()
    {
        QFETCH(bool, transfer);
        QFETCH(QString, target);
        QFETCH(Toast, toast);
        Team t;
        t.signIn(u"lead"_s);
        TeamSettingView view(t.areas->session, *t.areas->accounts);
        view.show();
        settle();
        AppUser member;
        // Only the id is filled in, so both calls have to manage with that alone.
        member.id = target;
        if (transfer)
            QCoro::waitFor(view.transferLeaderTo(member));
        else
            QCoro::waitFor(view.removeMemberFromTeam(member));
        settle();
        QCOMPARE(t.lastToast(), toast);
        // The loading toast comes first, also in the rows that end in failure.
        QCOMPARE(t.toasts.first().type, ToastState::loading);
        const bool ok = toast.type == ToastState::ok;
        if (transfer && ok) QTRY_VERIFY(!view.isLeader()); // once the listener reports the new leader
        if (!transfer && ok) QTRY_COMPARE(memberIds(view), QStringList {u"lead"_s});
        // A failed call must leave the page's member list as it was.
        if (!ok) QCOMPARE(memberIds(view), (QStringList {u"lead"_s, u"m1"_s}));
    }

    // ⊗ asks first: only the confirmation removes the member, cancelling keeps them.
    void removalAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("members");
        QTest::newRow("confirmed") << u"removalConfirm"_s << QStringList {u"lead"_s};
        QTest::newRow("cancelled") << u"removalCancel"_s << QStringList {u"lead"_s, u"m1"_s};
    }
    void removalAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, members);
        Team t;
        t.signIn(u"lead"_s);
        TeamSettingView view(t.areas->session, *t.areas->accounts);
        view.resize(700, 900);
        view.show();
        // The ⊗ buttons belong to the member rows, so these have to be loaded before one can be
        // found.
        QCoro::waitFor(view.reloadMembers());
        settle();
        auto *remove = view.findChild<QWidget *>(u"remove:m1"_s);
        QVERIFY(remove);
        click(remove);
        QMessageBox *box = view.removalConfirmation();
        QVERIFY(box && box->isVisible());
        testsupport::processPostedEvents(); // a removal started by the click would have run by now
        QCOMPARE(memberIds(view), (QStringList {u"lead"_s, u"m1"_s}));
        // The question names the person to be removed, so that a click on the wrong row can be
        // noticed.
        QVERIFY(box->text().contains(u"Marco"_s));
        snap(box, u"team-remove-member"_s);
        box->findChild<QPushButton *>(answer)->click();
        // Both answers must make the view let go of its box.
        QTRY_VERIFY(!view.removalConfirmation());
        // After cancelling, the list is already right and this passes at once; after confirming,
        // it waits for m1 to leave.
        QTRY_COMPARE(memberIds(view), members);
    }

    void teamFieldEdits_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("written");
        QTest::newRow("the leader's edits are written") << u"lead"_s << true;
        QTest::newRow("a member's page writes nothing") << u"m1"_s << false;
    }
    void teamFieldEdits()
    {
        QFETCH(QString, account);
        QFETCH(bool, written);
        Team t;
        t.signIn(account);
        TeamSettingView view(t.areas->session, *t.areas->accounts);
        view.show();
        settle();
        // The leader edits through the page's own fields. For the member the model is changed
        // directly, to show that the page does not write such a change to the store.
        if (written) {
            auto *name = view.findChild<ui::RealTimeTextField *>(u"teamName"_s);
            name->lineEdit()->selectAll();
            QTest::keyClicks(name->lineEdit(), u"Bottega"_s);
            // The picker takes the stored English value. What it offers on screen is checked
            // further down.
            view.findChild<ui::pickerMac *>(u"country"_s)->setSelection(u"France"_s);
        } else {
            AppTeam team = t.store->team()->team();
            team.teamName = u"Bottega"_s;
            team.TeamCountry = u"France"_s;
            t.store->team()->setTeam(team);
        }
        // The model holds the new name in both rows; only the stored document tells them apart.
        QCOMPARE(t.store->team()->team().teamName, u"Bottega"_s);
        const QJsonObject stored = t.doc(u"TEAM/t1"_s);
        QCOMPARE(stored[u"teamName"_s].toString(), written ? u"Bottega"_s : u"Atelier"_s);
        QCOMPARE(stored[u"TeamCountry"_s].toString(), written ? u"France"_s : u"Italy"_s);
        if (written) {
            auto *country = view.findChild<ui::pickerMac *>(u"country"_s);
            // The popover is opened to read its labels: the options must appear in Chinese, 法国 and
            // not "France", although the English name is what gets stored.
            country->setShowPop(true);
            QStringList offered;
            for (QLabel *label : country->popover()->findChildren<QLabel *>())
                offered << label->text();
            QVERIFY2(offered.contains(u"法国"_s) && !offered.contains(u"France"_s),
                qPrintable(offered.join(u',')));
            country->setShowPop(false);
        }
    }

    void wipeCancelWritesNothing()
    {
        Team t;
        t.signIn(u"lead"_s);
        // Both documents are kept from before the click, so that afterwards they can be compared
        // whole and not field by field.
        const QJsonObject team = t.doc(u"TEAM/t1"_s);
        const QJsonObject user = t.doc(u"USER/lead"_s);
        TeamSettingView view(t.areas->session, *t.areas->accounts);
        view.show();
        settle();
        click(view.findChild<QWidget *>(u"wipeTeam"_s));
        // nuke() is true while the question is open and must be false again once it is cancelled.
        QVERIFY(view.nuke());
        QMessageBox *box = view.wipeConfirmation();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), u"删除团队"_s);
        snap(box, u"team-wipe-confirmation"_s);
        box->findChild<QPushButton *>(u"wipeCancel"_s)->click();
        settle();
        QVERIFY(!view.nuke());
        QCOMPARE(t.doc(u"TEAM/t1"_s), team);
        QCOMPARE(t.doc(u"USER/lead"_s), user);
        // Not even a loading toast may have appeared, which would mean that the wipe had begun.
        QVERIFY(t.toasts.isEmpty());
        QCOMPARE(t.store->team()->team().id, u"t1"_s);
    }
};

// The test class is declared in a .cpp, so its moc output has to be included after it, below;
// without that the Q_OBJECT members would be undefined when linking.
VEMOR_TEST_MAIN(TestTeamSettingView)

} // namespace tst_teamsettingview

#include "tst_teamsettingview.moc"
