#include "platform/analytics/analytics.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace tst_analytics {

using namespace Qt::StringLiterals;

namespace {

QList<QJsonObject> readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<QJsonObject> lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty()) lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

} // namespace

class TestAnalytics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void errorEventHasTheGivenKeys();
    void userPropertiesFollowLaterEvents();
    void concurrentEventsKeepWholeLines();
    void defaultLocationIsTheDataFolder();
    void testsKeepOutOfTheRealHome();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestAnalytics::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = m_dir->filePath(u"logs/analytics.jsonl"_s); // the folder does not exist yet
    Analytics::setLogFilePath(m_path);
    Analytics::setUserId(QString());
    Analytics::setUserProperty(u"team"_s, QString());
}

void TestAnalytics::cleanup()
{
    Analytics::setLogFilePath(QString());
}

void TestAnalytics::errorEventHasTheGivenKeys()
{
    Logger::logError(u"网络错误"_s);
    const QList<QJsonObject> lines = readLines(m_path);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().value(u"name"_s).toString(), u"error"_s);
    const QJsonObject parameters = lines.first().value(u"parameters"_s).toObject();
    QCOMPARE(parameters,
        (QJsonObject {{u"function"_s, u"login"_s}, {u"error "_s, u"网络错误"_s}})); // key with trailing blank
    QVERIFY(!parameters.contains(u"error"_s));
    QVERIFY(lines.first().value(u"time"_s).toInteger() > 0);
}

void TestAnalytics::userPropertiesFollowLaterEvents()
{
    Analytics::logEvent(u"login"_s);
    Analytics::setUserId(u"U1"_s);
    Analytics::setUserProperty(u"team"_s, u"T1"_s);
    Analytics::logEvent(u"sign_up"_s, {{u"method"_s, u"email"_s}});
    const QList<QJsonObject> lines = readLines(m_path);
    QCOMPARE(lines.size(), 2);
    QVERIFY(!lines.at(0).contains(u"userId"_s));
    QCOMPARE(lines.at(1).value(u"userId"_s).toString(), u"U1"_s);
    QCOMPARE(lines.at(1).value(u"userProperties"_s).toObject().value(u"team"_s).toString(), u"T1"_s);
    QCOMPARE(lines.at(1).value(u"parameters"_s).toObject().value(u"method"_s).toString(), u"email"_s);
}

void TestAnalytics::concurrentEventsKeepWholeLines()
{
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        threads.append(QThread::create([t] {
            for (int i = 0; i < 50; ++i)
                Logger::logError(QString(200, QChar(u'a' + t)));
        }));
        threads.last()->start();
    }
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
    const QList<QJsonObject> lines = readLines(m_path);
    QCOMPARE(lines.size(), 200);
    for (const QJsonObject &line : lines)
        QCOMPARE(line.value(u"parameters"_s).toObject().value(u"error "_s).toString().size(), 200);
}

void TestAnalytics::defaultLocationIsTheDataFolder()
{
    Analytics::setLogFilePath(QString());
    QCOMPARE(Analytics::logFilePath(),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/analytics.jsonl"_s);
}

// Every test that logs an event without a path of its own writes to the default log: CTest gives
// each test program a home folder of its own, so that log is never the user's.
void TestAnalytics::testsKeepOutOfTheRealHome()
{
    const QString home = qEnvironmentVariable("VEMOR_TEST_HOME");
    if (home.isEmpty()) QSKIP("not started by CTest");
    Analytics::setLogFilePath(QString());
    QCOMPARE(QDir::homePath(), home);
    QVERIFY2(Analytics::logFilePath().startsWith(home + u'/'), qPrintable(Analytics::logFilePath()));
}

VEMOR_TEST_GUILESS_MAIN(TestAnalytics)

} // namespace tst_analytics

#include "tst_analytics.moc"
