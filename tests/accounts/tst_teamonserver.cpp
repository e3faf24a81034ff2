/*
 * Runs program copies for several people against one real PostgreSQL cluster and checks what each
 * may read and change. initTestCase starts the cluster, turns access control on, creates accounts
 * and sessions and seeds team t1. The tests then sign people in through Copy, act through its team
 * model and compare with what the owner's connection reads. The database is shared and Qt Test
 * runs the slots in the order of their declaration, so the order matters: nia must still be
 * without a team for the lookup, joins in the next test, and is expected in the team when max is
 * removed.
 */
#include "platform/auth/postgresaccountstore.h"
#include "platform/docdb/docdb.h"
#include "platform/docdb/postgresaccess.h"
#include "platform/docdb/postgresbackend.h"
#include "store/storefixture.h"
#include "support/owneddatabase.h"
#include "support/pgcluster.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/toastoverlay.h"

#include <QStandardPaths>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace tst_teamonserver {

// The team model of program copies on a shared PostgreSQL server with its access rules on: each copy
// connects with the members' login and speaks for one person, as the program does after sign-in.
class TestTeamOnServer : public QObject {
    Q_OBJECT

private:
    // login stays empty until initTestCase has read the role from the server, so a Copy can only
    // be built after that.
    struct Person {
        QString uid;
        QByteArray secret;
        QString login = {}; // the login role the setup made for the account
    };
    Person lea {"lea", "secret-lea-1"}; // leads t1
    Person max {"max", "secret-max-2"}; // member of t1
    Person nia {"nia", "secret-nia-3"}; // no team yet, shows the member key the server keeps for her
    // Builds a text in the Argon2 layout whose last part starts with the uid in Base64, "bGVh" for
    // "lea", so that each person's differs. No password is hashed. The same text goes into the
    // account row and into loginSecret() in Copy, so both must keep using this method.
    static QByteArray hashOf(const Person &person)
    {
        return "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$"
            + person.uid.toUtf8().toBase64(QByteArray::OmitTrailingEquals) + "aGFzaA";
    }

    // One program copy, signed in as one person.
    struct Copy : StoreFixture {
        Copy(const QString &server, const Person &person)
        {
            // A QVERIFY here would leave only the constructor, and the test would go on with a
            // half-built copy. qFatal ends the run instead.
            auto backend = docdb::PostgresBackend::open(server);
            if (!backend) qFatal("%s", qPrintable(backend.error().message));
            // The session id and secret have to match the row initTestCase inserted, "s-lea" with
            // "secret-lea-1" for lea. The session is bound before the backend is moved into the
            // database below.
            auto bound = (*backend)->bindSession({person.login, docdb::postgres::loginSecret(hashOf(person)),
                QStringLiteral("s-") + person.uid, person.secret});
            if (!bound) qFatal("%s", qPrintable(bound.error().message));
            db = std::make_unique<docdb::Database>(std::move(*backend));
            auth.signInAs({person.uid, person.uid + QStringLiteral("@x")});
            makeStore();
            // Blocks until the team login is through, so a test can use the team model as soon as
            // the copy is constructed.
            QCoro::waitFor(store->team()->teamLogin(person.uid));
        }
        TeamModel &team() { return *store->team(); }
    };

    std::unique_ptr<testsupport::PgCluster> m_cluster;
    // Connects with the owner's URI instead of the members' login. It seeds the records and reads
    // back what the copies wrote.
    std::unique_ptr<docdb::Database> m_owner;
    QString m_memberUri;

    // Reads past the members' view of the data. The result is dereferenced unchecked, so the path
    // must name a document that exists.
    QJsonObject stored(const QString &path) { return m_owner->document(path).get()->data(); }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        m_cluster = testsupport::PgCluster::start(&error);
        QVERIFY2(m_cluster, qPrintable(error));
        const QString ownerUri = testsupport::ownedDatabase(*m_cluster, &error);
        QVERIFY2(!ownerUri.isEmpty(), qPrintable(error));
        QVERIFY(auth::PostgresAccountStore::open(ownerUri));
        auto setUp = docdb::PostgresBackend::setUpAccessControl(ownerUri, {}, "copies", "member-pw");
        QVERIFY2(setUp, qPrintable(setUp.error().message));
        // Swaps only the user name in the connection string. replace() leaves the text alone when
        // it finds no "user=vemor", and the copies would then not connect as "copies".
        m_memberUri = m_cluster->connectionString(QStringLiteral("shared"))
                          .replace(QStringLiteral("user=vemor"), QStringLiteral("user=copies"));
        // The session row holds the secret as hex SHA-256, computed by the server, while the copy
        // later presents it in plain form. arg() with several values fills the places in one pass,
        // so a percent sign inside a value is not taken for another place.
        for (const Person &person : {lea, max, nia})
            QVERIFY2(m_cluster->execute(
                         QStringLiteral(
                             "INSERT INTO vemor_auth_sessions (id, uid, secret_hash, created_at,"
                             " secret_sha256) VALUES ('s-%1', '%1', 'x', 0,"
                             " encode(sha256('%2'), 'hex'));"
                             " INSERT INTO vemor_auth_accounts VALUES ('%1', '%1@x', '%1@x', '%3', 0, 0)")
                             .arg(person.uid, QString::fromLatin1(person.secret),
                                 QString::fromLatin1(hashOf(person))),
                         &error, QStringLiteral("shared")),
                qPrintable(error));
        // The setup run again makes the accounts' login roles.
        setUp = docdb::PostgresBackend::setUpAccessControl(ownerUri, {}, "copies", QByteArray());
        QVERIFY2(setUp, qPrintable(setUp.error().message));
        auto accounts = auth::PostgresAccountStore::open(ownerUri);
        QVERIFY(accounts);
        // Loops over pointers because the role must end up in the members themselves; the other
        // loops work on copies of the three.
        for (Person *person : {&lea, &max, &nia}) {
            auto role = (*accounts)->call("SELECT role FROM vemor_logins WHERE uid = $1", {person->uid});
            QVERIFY(role && !role->isEmpty());
            person->login = role->first().value(0);
        }

        auto owner = docdb::PostgresBackend::open(ownerUri);
        QVERIFY(owner);
        m_owner = std::make_unique<docdb::Database>(std::move(*owner));
        AppTeam team = makeTeam(QStringLiteral("t1"), {lea.uid, max.uid});
        team.teamLeader = lea.uid;
        QVERIFY(m_owner->document("TEAM/t1").set(docdb::FieldMap(toJson(team))));
        for (const Person &person : {lea, max, nia}) {
            const bool teamless = person.uid == nia.uid;
            AppUser user = makeUser(person.uid, teamless ? QString() : QStringLiteral("t1"));
            user.email = person.uid + QStringLiteral("@x");
            // The lookup test reads the keys back from the server and does not use this text: it
            // wants at least 32 characters, and "k-nia" has five.
            user.bindKey = QStringLiteral("k-") + person.uid;
            user.role = person.uid == lea.uid ? QStringLiteral("admin")
                : teamless                    ? QString()
                                              : QStringLiteral("member");
            QVERIFY(
                m_owner->document(QStringLiteral("USER/") + person.uid).set(docdb::FieldMap(toJson(user))));
        }
    }

    // The leader finds a person without a team by the key they show, though the rules keep that
    // person's record from the leader's copy; nobody else finds anybody.
    void findsAPersonByMemberKey_data()
    {
        QTest::addColumn<bool>("asLeader");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("found");
        QTest::newRow("the leader, the key") << true << "k-nia"
                                             << "nia";
        QTest::newRow("the leader, a wrong key") << true << "k-ni"
                                                 << "";
        QTest::newRow("the leader, a member's key") << true << "k-max"
                                                    << "";
        QTest::newRow("a member, the key") << false << "k-nia"
                                           << "";
    }
    void findsAPersonByMemberKey()
    {
        QFETCH(bool, asLeader);
        QFETCH(QString, key);
        QFETCH(QString, found);
        // The keys are the server's; each person's own copy reads theirs.
        const auto keyOf = [this](const Person &person) {
            Copy own(m_memberUri, person);
            return own.db->document(QStringLiteral("USER/") + person.uid).get()->get("bindKey").toString();
        };
        const QString niaKey = keyOf(nia);
        QVERIFY(niaKey.size() >= 32);
        // The table's names stand for keys known only at run time: "k-nia" becomes nia's real key,
        // "k-max" that of max, and "k-ni" becomes nia's key without its last character, a near
        // miss that must find nobody.
        key = key == "k-nia" ? niaKey : key == "k-ni" ? niaKey.chopped(1) : key == "k-max" ? keyOf(max) : key;
        Copy copy(m_memberUri, asLeader ? lea : max);
        const AppUser user = QCoro::waitFor(copy.team().findMemberByKey(key));
        // Finding nobody gives a user with an empty id, which is what the empty "found" column
        // compares with.
        QCOMPARE(user.id, found);
        if (found.isEmpty()) return;
        QCOMPARE(user.email, QStringLiteral("nia@x"));
        QCOMPARE(user.bindKey, key);
        QVERIFY(user.teamId.isEmpty());
    }

    void onlyTheLeaderAddsThePersonFound()
    {
        // The refusal is tried while nia is still free, so it can only come from max not being the
        // leader.
        Copy member(m_memberUri, max);
        QCOMPARE(QCoro::waitFor(member.team().bindMember(nia.uid)), BindOutcome::Refused);
        Copy leader(m_memberUri, lea);
        Copy shown(m_memberUri, nia);
        // Read through nia's own copy, as she would show it to the leader.
        const QString key = shown.db->document("USER/nia").get()->get("bindKey").toString();
        const AppUser found = QCoro::waitFor(leader.team().findMemberByKey(key));
        QCOMPARE(QCoro::waitFor(leader.team().bindMember(found.id)), BindOutcome::Bound);
        QCOMPARE(stored("TEAM/t1").value("member").toArray(), QJsonArray({"lea", "max", "nia"}));
        QCOMPARE(stored("USER/nia").value("teamId"), QJsonValue("t1"));
        QCOMPARE(stored("USER/nia").value("role"), QJsonValue("member"));
        // The stored team is already complete here, but the leader's model may catch up later, so
        // this one is polled.
        QTRY_COMPARE(leader.team().team().member, QStringList({"lea", "max", "nia"}));
        Copy joined(m_memberUri, nia);
        QCOMPARE(joined.team().team().id, QStringLiteral("t1"));
    }

    // Taken off the team, a member's copy hears it from the server: the team listener stops with the
    // refusal, the team is gone and the screen says why.
    void aRemovedMemberIsToldSo()
    {
        // Signed in before the removal, so that its listener is running when the membership ends.
        Copy removed(m_memberUri, max);
        QCOMPARE(removed.team().team().id, QStringLiteral("t1"));
        QVERIFY(removed.team().hasTeamListener());
        Copy leader(m_memberUri, lea);
        QVERIFY(QCoro::waitFor(leader.team().removeMember(max.uid)));

        QTRY_COMPARE(removed.store->showToast().title, QStringLiteral("已被移出团队"));
        QVERIFY(removed.store->showToast().subtitle.contains(QStringLiteral("团队管理员已将您移出团队")));
        QCOMPARE(removed.store->showToast().type, ToastState::alert);
        ui::ToastOverlay overlay;
        overlay.resize(360, 200);
        overlay.setToast(removed.store->showToast());
        overlay.show();
        QVERIFY(testsupport::saveScreenshot(&overlay, QStringLiteral("no-longer-a-member")));
        QVERIFY(!removed.team().hasTeam());
        QVERIFY(!removed.team().hasTeamListener());
        // The cached team has to go as well, or the copy would still hold a team it no longer
        // belongs to.
        QVERIFY(!removed.cache->getCodable<AppTeam>(QStringLiteral("team")));
        // Signing out may finish after the toast has appeared, hence the separate wait.
        QTRY_VERIFY(!removed.auth.currentUser());
        const auto read = removed.db->document("TEAM/t1").get();
        QVERIFY(!read);
        // Asks for the particular error, since a failed read alone could also be a lost
        // connection.
        QVERIFY(docdb::isNoLongerMember(read.error()));
        // The leader's copy keeps its team.
        QTRY_COMPARE(leader.team().team().member, QStringList({"lea", "nia"}));
        QVERIFY(leader.store->showToast().title.isEmpty());
    }

    void cleanupTestCase()
    {
        // The owner's connection is closed before the server it talks to goes away.
        m_owner.reset();
        m_cluster.reset();
    }
};

VEMOR_TEST_MAIN(TestTeamOnServer)

} // namespace tst_teamonserver

#include "tst_teamonserver.moc"
