/*
 * Points the XDG configuration and data locations into a temporary folder, runs
 * makeUserFilesPrivate there and checks the permission bits of what it leaves. Each data row
 * starts from an emptied folder, so the first-start case and the case with files left open do not
 * affect one another. The environment and the application names must be set first, because Qt
 * derives both paths from them.
 */
#include "model/config.h"
#include "support/testmain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace tst_config {

namespace {

// The six group and other bits. Masking a path's permissions with them must leave nothing.
constexpr QFileDevice::Permissions Others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

} // namespace

// The settings file and the data folder are the user's alone: whether they are new or were left
// readable by an older version, and after the settings are written again.
class TestConfig : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        QCoreApplication::setOrganizationName(QStringLiteral("Vemor"));
        QCoreApplication::setApplicationName(QStringLiteral("VemorERP"));
    }

    void userFilesPrivate_data()
    {
        QTest::addColumn<bool>("leftOpen");
        QTest::newRow("first start") << false;
        QTest::newRow("left readable before") << true;
    }
    void userFilesPrivate()
    {
        QFETCH(bool, leftOpen);
        const QString settingsFile = QSettings().fileName();
        const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // Stops here if the paths do not lie in the temporary folder, before the lines below write
        // settings or change permissions elsewhere.
        QVERIFY(settingsFile.startsWith(m_home.path()) && dataFolder.startsWith(m_home.path()));
        QDir(m_home.path()).removeRecursively();
        if (leftOpen) {
            QVERIFY(QDir().mkpath(QFileInfo(settingsFile).absolutePath()) && QDir().mkpath(dataFolder));
            // The temporary QSettings writes its file when it is destroyed at the end of the
            // statement, so the file exists for setPermissions below.
            QSettings().setValue(QStringLiteral("databaseUri"), QStringLiteral("host=db password=x"));
            QCOMPARE(QSettings().status(), QSettings::NoError);
            const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                | QFileDevice::ReadOther;
            QVERIFY(QFile::setPermissions(settingsFile, open));
            // A folder needs its execute bit to be entered, so the owner keeps it while others get
            // it too.
            QVERIFY(QFile::setPermissions(dataFolder, open | QFileDevice::ExeOwner | QFileDevice::ExeOther));
        }

        const Result<void> made = makeUserFilesPrivate();
        QVERIFY2(made, qPrintable(made.error().message));
        for (const QString &path : {settingsFile, QFileInfo(settingsFile).absolutePath(), dataFolder,
                 QFileInfo(dataFolder).absolutePath()}) {
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
            QVERIFY2((QFile::permissions(path) & Others) == QFileDevice::Permissions(), qPrintable(path));
        }
        // Tightening the permissions must not lose settings stored earlier.
        if (leftOpen)
            QCOMPARE(QSettings().value(QStringLiteral("databaseUri")).toString(),
                QStringLiteral("host=db password=x"));

        // QSettings writes a new file and renames it over the old one: the permissions stay.
        {
            // The scope ends the object's life, which flushes the new value to disk before the
            // permissions are read again.
            QSettings settings;
            settings.setValue(QStringLiteral("backendBaseUrl"), QStringLiteral("https://api.example.com"));
        }
        QCOMPARE(QFile::permissions(settingsFile) & Others, QFileDevice::Permissions());
        // The XDG folders themselves are not the program's to change.
        QVERIFY(QFile::permissions(m_home.filePath(QStringLiteral("data"))) & QFileDevice::ExeOther);
    }
};

VEMOR_TEST_GUILESS_MAIN(TestConfig)

} // namespace tst_config

#include "tst_config.moc"
