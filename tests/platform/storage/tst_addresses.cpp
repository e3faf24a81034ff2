/*
 * Checks how addressSource sorts an address into web, local object or refused, and what
 * readLocalObject returns for entries of an object folder. initTestCase builds that folder once,
 * with a real file, two links leading out of it and a pipe, and the rows name these entries. The
 * folder lies under a temporary path, so the tests turn the rows' short forms into full file
 * addresses first.
 */
#include "platform/storage/addresses.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <sys/stat.h>

namespace tst_addresses {

// Addresses in records are written by any team mate: which are read, and from where.
class TestAddresses : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_objects;

    QString localAddress(const QString &path) const { return QUrl::fromLocalFile(path).toString(); }

private Q_SLOTS:
    void initTestCase()
    {
        // A level below the temporary folder, so that secret.txt can lie outside the object folder
        // and still be under the test's control.
        m_objects = m_dir.filePath(QStringLiteral("objects"));
        QVERIFY(QDir().mkpath(m_objects + QStringLiteral("/IMAGE/TaxDoc")));
        QFile stored(m_objects + QStringLiteral("/IMAGE/TaxDoc/a.jpeg"));
        QVERIFY(stored.open(QIODevice::WriteOnly) && stored.write("JPEG") == 4);
        QFile outside(m_dir.filePath(QStringLiteral("secret.txt")));
        QVERIFY(outside.open(QIODevice::WriteOnly) && outside.write("SECRET") == 6);
        // The link's own path is inside the folder and only its target is outside, so looking at
        // the path text alone would accept it.
        QVERIFY(QFile::link(outside.fileName(), m_objects + QStringLiteral("/IMAGE/TaxDoc/out.jpeg")));
        QVERIFY(
            QFile::link(QStringLiteral("/dev/zero"), m_objects + QStringLiteral("/IMAGE/TaxDoc/zero.jpeg")));
        QCOMPARE(mkfifo(QFile::encodeName(m_objects + QStringLiteral("/IMAGE/TaxDoc/pipe.jpeg")).constData(),
                     0600),
            0);
    }

    void sources_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<storage::AddressSource>("source");
        using S = storage::AddressSource;
        QTest::newRow("object store") << "https://img.example.com/IMAGE/TaxDoc/a.jpeg!x" << S::Web;
        QTest::newRow("plain http") << "http://example.com/a.jpeg" << S::Web;
        QTest::newRow("web without host") << "https:///a.jpeg" << S::Refused;
        QTest::newRow("object folder") << "objects:/IMAGE/TaxDoc/a.jpeg" << S::LocalObject;
        // Leads to the secret.txt made above, a file that does exist, so the refusal cannot come
        // from a missing file.
        QTest::newRow("climbing out") << "objects:/IMAGE/../../secret.txt" << S::Refused;
        // Starts with the same text as the object folder's path without lying in it; a bare prefix
        // comparison would let it through.
        QTest::newRow("the folder's neighbour") << "folder:objects-other/a.jpeg" << S::Refused;
        QTest::newRow("any local file") << "file:///etc/passwd" << S::Refused;
        QTest::newRow("a device") << "file:///dev/zero" << S::Refused;
        QTest::newRow("another machine") << "file://server/objects/a.jpeg" << S::Refused;
        QTest::newRow("ftp") << "ftp://example.com/a.jpeg" << S::Refused;
        QTest::newRow("data") << "data:image/png;base64,AAAA" << S::Refused;
        QTest::newRow("no scheme") << "/IMAGE/TaxDoc/a.jpeg" << S::Refused;
        QTest::newRow("empty") << "" << S::Refused;
    }
    void sources()
    {
        QFETCH(QString, address);
        QFETCH(storage::AddressSource, source);
        // The mark is cut off and the rest put under the object folder, so "objects:/IMAGE/x" ends
        // in "objects/IMAGE/x". The "folder:" mark below starts one level higher.
        if (address.startsWith(u"objects:")) address = localAddress(m_objects + address.mid(8));
        if (address.startsWith(u"folder:")) address = localAddress(m_dir.filePath(address.mid(7)));
        QCOMPARE(storage::addressSource(address, m_objects), source);
        // Without an object folder no local file is ever read.
        if (source == storage::AddressSource::LocalObject)
            QCOMPARE(storage::addressSource(address, QString()), storage::AddressSource::Refused);
    }

    // Reading a local object never follows a link out of the folder, never reads a device or a pipe
    // (which would never end) and never more than the limit.
    void reading_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QByteArray>("bytes"); // empty: none
        QTest::newRow("a stored picture") << "a.jpeg" << qint64(100) << QByteArray("JPEG");
        QTest::newRow("as large as the limit") << "a.jpeg" << qint64(4) << QByteArray("JPEG");
        // The file has 4 bytes, so a limit of 4 still reads it. A limit of 3 gives nothing at all,
        // not the first three bytes.
        QTest::newRow("larger than the limit") << "a.jpeg" << qint64(3) << QByteArray();
        QTest::newRow("a link out of the folder") << "out.jpeg" << qint64(100) << QByteArray();
        QTest::newRow("a link to a device") << "zero.jpeg" << qint64(100) << QByteArray();
        QTest::newRow("a pipe") << "pipe.jpeg" << qint64(100) << QByteArray();
        QTest::newRow("missing") << "gone.jpeg" << qint64(100) << QByteArray();
    }
    void reading()
    {
        QFETCH(QString, name);
        QFETCH(qint64, limit);
        QFETCH(QByteArray, bytes);
        const std::optional<QByteArray> read = storage::readLocalObject(
            localAddress(m_objects + QStringLiteral("/IMAGE/TaxDoc/") + name), m_objects, limit);
        QCOMPARE(read.value_or(QByteArray()), bytes);
        // The comparison above turns "nothing read" into empty bytes; this one tells it from a
        // read that succeeded with no content.
        QCOMPARE(read.has_value(), !bytes.isEmpty());
        // Here the device does lie in the folder given, so it has to be refused for its kind and
        // not for its place.
        QVERIFY(!storage::readLocalObject(QStringLiteral("file:///dev/zero"), QStringLiteral("/dev"), limit));
    }
};

VEMOR_TEST_MAIN(TestAddresses)

} // namespace tst_addresses

#include "tst_addresses.moc"
