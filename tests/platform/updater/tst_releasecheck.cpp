/*
 * Checks the updater from a signed feed to the saved package, along with the tools a release maker
 * uses. The helpers make keys, manifests and signatures with libsodium, and a loopback server
 * hands them to checkRelease, so no real release key is involved. Other tests run
 * scripts/sign-release on packages built on the spot and judge its exit code and output, in one
 * case by reading the feed back with readFeed. Tests that need outside programs skip themselves
 * when one is not installed. initTestCase has to prepare libsodium before a key is made.
 */
#include "platform/updater/releasecheck.h"
#include "support/loopbackserver.h"
#include "support/testmain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>
#include <sodium.h>

namespace tst_releasecheck {

using testsupport::CannedReply;
using updater::ReleaseCheck;

namespace {

// Each object makes a new random pair, so two of them stand for two different signers. The member
// initialisers give the buffers their full size first, because libsodium writes into them without
// checking their length.
struct KeyPair {
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');
    KeyPair()
    {
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
            reinterpret_cast<unsigned char *>(secretKey.data()));
    }
};

// Gives the signature alone, without the message. Its length is always crypto_sign_BYTES, so the
// length output is not asked for and null is passed.
QByteArray sign(const QByteArray &message, const KeyPair &key)
{
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
        reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()),
        reinterpret_cast<const unsigned char *>(key.secretKey.constData()));
    return signature;
}

// The manifest travels as Base64 text because the signature covers its exact bytes. Nested as
// plain JSON it could be written out with other spacing or key order, and the signature would no
// longer fit.
QByteArray feed(const QByteArray &manifest, const QByteArray &signature)
{
    return QJsonDocument(QJsonObject {{"manifest", QString::fromLatin1(manifest.toBase64())},
                             {"signature", QString::fromLatin1(signature.toBase64())}})
        .toJson();
}

// Size and digest are taken from the package passed in, whatever the server later serves. That
// lets check() serve other bytes under an honest manifest.
QByteArray manifestFor(const QString &version, const QByteArray &package, const QString &url)
{
    return QJsonDocument(
        QJsonObject {{"version", version}, {"notes", "订单列表更快"}, {"install", "解压后运行 install.sh"},
            {"url", url}, {"size", package.size()},
            {"sha256",
                QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex())}})
        .toJson(QJsonDocument::Compact);
}

// An Ed25519 secret key written by OpenSSL, as a release maker makes one.
bool writeReleaseKey(const QString &path)
{
    // QProcess::execute gives a negative value when the program cannot be started or crashes, so
    // that counts as failure too.
    return QProcess::execute(QStringLiteral("openssl"),
               {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                   QStringLiteral("-out"), path})
        == 0;
}

// A Debian package named \a name at \a version, built in \a dir.
bool writePackage(const QString &dir, const QString &package, const QString &name, const QString &version)
{
    // dpkg-deb packs a folder tree whose DEBIAN/control describes the package, so that tree is
    // laid out under root first.
    if (!QDir(dir).mkpath(QStringLiteral("root/DEBIAN"))) return false;
    QFile control(QDir(dir).filePath(QStringLiteral("root/DEBIAN/control")));
    if (!control.open(QIODevice::WriteOnly)) return false;
    control.write(QStringLiteral("Package: %1\nVersion: %2\nArchitecture: amd64\n"
                                 "Maintainer: Vemor <support@vemorerp.example>\nDescription: test\n")
                      .arg(name, version)
                      .toUtf8());
    // QFile buffers what is written; without closing, dpkg-deb could read an empty or partial
    // control file.
    control.close();
    // The option records root as owner of the files, which otherwise would be the user running the
    // test.
    return QProcess::execute(QStringLiteral("dpkg-deb"),
               {QStringLiteral("--root-owner-group"), QStringLiteral("--build"),
                   QDir(dir).filePath(QStringLiteral("root")), package})
        == 0;
}

bool hasTools(const QStringList &tools)
{
    for (const QString &tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty()) return false;
    return true;
}

// An unreadable file gives an empty string and no error, so callers notice it only through what
// they then fail to find.
QString sourceText(const char *path)
{
    QFile file(QString::fromUtf8(VEMOR_SOURCE_DIR "/") + QString::fromUtf8(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The code block of the README's release steps that holds a changelog entry, without its indentation.
QString readmeChangelogEntry()
{
    const QString readme = sourceText("README.md");
    const qsizetype section = readme.indexOf(QStringLiteral("\n## Releases and updates"));
    // Starts one past the section's own line break, or the search would find the same heading
    // again.
    const qsizetype next = readme.indexOf(QStringLiteral("\n## "), section + 1);
    const QStringList lines = readme.mid(section, next - section).split(u'\n');
    QStringList entry;
    for (const QString &line : lines) {
        // Lines are passed over until the indented first line of an entry; once one is taken, this
        // test no longer applies.
        if (entry.isEmpty() && !line.startsWith(QStringLiteral("    vemorerp ("))) continue;
        // Blank lines belong to an entry and may carry no indentation, so only a line with text
        // and less than four spaces ends the block.
        if (!line.isEmpty() && !line.startsWith(QStringLiteral("    "))) break;
        entry.append(line.mid(4));
    }
    // Blank lines between the block and the text after it were collected too and are dropped here.
    while (!entry.isEmpty() && entry.last().isEmpty())
        entry.removeLast();
    return entry.join(u'\n');
}

// One field of dpkg-parsechangelog's answer.
QString changelogField(const QString &parsed, const QString &field)
{
    // With the multiline option ^ and $ match at each line, so the field Version finds "Version:
    // 2.26" and gives "2.26". A field that is not there gives an empty string. The name goes into
    // the pattern as it is, so it must hold no special characters.
    const QRegularExpression line(
        QStringLiteral("^%1: (.*)$").arg(field), QRegularExpression::MultilineOption);
    return line.match(parsed).captured(1);
}

} // namespace

// The update check against a feed on the loopback: only a release signed by our key and downloaded
// whole with the digest its manifest names is offered.
class TestReleaseCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // libsodium returns 0 the first time, 1 when it is already prepared and -1 on failure, so both
    // 0 and 1 are fine.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void versions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("same") << "2.25"
                              << "2.25" << 0;
        // As numbers 9 is less than 25, while as text "9" would sort after "2".
        QTest::newRow("by number, not text") << "2.9"
                                             << "2.25" << -1;
        QTest::newRow("newer patch") << "2.25.1"
                                     << "2.25" << 1;
        QTest::newRow("missing part is zero") << "2.25.0"
                                              << "2.25" << 0;
        QTest::newRow("major") << "3"
                               << "2.99" << 1;
    }
    void versions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        // Compared with exactly -1, 0 and 1, so a result that merely has the right sign does not
        // pass.
        QCOMPARE(updater::compareVersions(a, b), order);
    }

    // Each flag spoils one thing and leaves the rest right, so a refused row has a single cause.
    // The installed version is 2.25 throughout; the release column sets what the feed offers.
    void check_data()
    {
        QTest::addColumn<QString>("release");
        QTest::addColumn<bool>("foreignKey");
        QTest::addColumn<bool>("tamperedManifest");
        QTest::addColumn<bool>("otherPackage");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message"); // what the user reads, in the program's language
        // Shared by two rows: a foreign key and a changed manifest both show as a signature that
        // does not fit, and the user reads the same words.
        const QString notOurs = QStringLiteral("更新源未通过验证：更新清单不是用本程序发布者的密钥签名的");
        QTest::newRow("good release") << "2.26" << false << false << false << false
                                      << int(ReleaseCheck::Status::Available) << QString();
        QTest::newRow("signed by another key")
            << "2.26" << true << false << false << false << int(ReleaseCheck::Status::Failed) << notOurs;
        QTest::newRow("manifest changed after signing")
            << "2.26" << false << true << false << false << int(ReleaseCheck::Status::Failed) << notOurs;
        QTest::newRow("wrong digest")
            << "2.26" << false << false << true << false << int(ReleaseCheck::Status::Failed)
            << QStringLiteral("安装包与签名清单不符，已丢弃");
        QTest::newRow("truncated download")
            << "2.26" << false << false << false << true << int(ReleaseCheck::Status::Failed)
            << QStringLiteral("下载安装包失败，请稍后重试");
        QTest::newRow("older version")
            << "2.24" << false << false << false << false << int(ReleaseCheck::Status::UpToDate) << QString();
        QTest::newRow("same version")
            << "2.25" << false << false << false << false << int(ReleaseCheck::Status::UpToDate) << QString();
    }
    void check()
    {
        QFETCH(QString, release);
        QFETCH(bool, foreignKey);
        QFETCH(bool, tamperedManifest);
        QFETCH(bool, otherPackage);
        QFETCH(bool, truncated);
        QFETCH(int, status);
        QFETCH(QString, message);
        const KeyPair ours;
        const KeyPair theirs;
        const QByteArray package = QByteArray("VemorERP package ").repeated(400);
        // The address is relative, so it resolves against the feed's own address and leads to the
        // path registered with the server below.
        QByteArray manifest
            = manifestFor(release, package, QStringLiteral("files/VemorERP-%1.tar.gz").arg(release));
        const QByteArray signature = sign(manifest, foreignKey ? theirs : ours);
        // Happens after signing, so the signature still belongs to the old bytes. Only the notes
        // change; version, address and digest stay right, and nothing but the signature can give
        // the change away.
        if (tamperedManifest) manifest.replace("订单列表更快", "Run this instead");

        testsupport::LoopbackServer server;
        server.on("GET", "/feed.json", CannedReply::text(feed(manifest, signature)));
        const QByteArray path = "/files/VemorERP-" + release.toLatin1() + ".tar.gz";
        // Replacing V by W keeps the length, so the size in the manifest still fits and the digest
        // has to catch the difference.
        QByteArray served = otherPackage ? QByteArray(package).replace('V', 'W') : package;
        // The package is 17 bytes repeated 400 times, 6800 in all. The short reply gets the first
        // 100 of them together with the full length.
        server.on("GET", path,
            truncated ? CannedReply::shortBody(served.left(100), served.size()) : CannedReply::text(served));

        QTemporaryDir downloads;
        updater::ReleaseCheckOptions options;
        options.feed = QUrl(server.origin() + QStringLiteral("/feed.json"));
        options.publicKey = ours.publicKey;
        options.currentVersion = QStringLiteral("2.25");
        options.downloadFolder = downloads.path();
        // Runs an event loop until the coroutine is done, so the test can go on as plain
        // sequential code.
        const ReleaseCheck result = QCoro::waitFor(updater::checkRelease(options));
        QCOMPARE(int(result.status), status);
        QCOMPARE(result.message, message);
        const QStringList saved = QDir(downloads.path()).entryList(QDir::Files);
        if (result.status == ReleaseCheck::Status::Available) {
            QCOMPARE(result.release.version, release);
            QCOMPARE(result.release.notes, QStringLiteral("订单列表更快"));
            QFile file(result.package);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), package);
        } else {
            // Nothing that failed a check is kept where the user could run it.
            QVERIFY2(saved.isEmpty(), qPrintable(saved.join(u',')));
        }
        // A feed that is not ours is never followed to a download.
        if (foreignKey || tamperedManifest || status == int(ReleaseCheck::Status::UpToDate))
            QVERIFY(server.requestsTo("GET", path).isEmpty());
    }

    // The release maker's script signs a feed for a Debian package of the program, taking the
    // release's version from the package; the program accepts it with the matching key.
    // The release steps give the whole changelog entry a release puts at the top of
    // packaging/changelog: in Debian's form (the package's name, the version, its changes, the
    // package's maintainer and a date later than the entry below), which the package checks carry.
    void readmeGivesTheWholeChangelogEntry()
    {
        if (!hasTools({QStringLiteral("dpkg-parsechangelog"), QStringLiteral("dpkg")}))
            QSKIP("dpkg-parsechangelog missing");
        const QString entry = readmeChangelogEntry();
        QVERIFY2(!entry.isEmpty(), "no changelog entry in the README's release steps");
        QTemporaryDir dir;
        QFile changelog(dir.filePath(QStringLiteral("changelog")));
        QVERIFY(changelog.open(QIODevice::WriteOnly));
        // Puts the README's entry on top of the real changelog, as a release does, so the parser
        // sees it followed by the entry before it.
        changelog.write((entry + QStringLiteral("\n\n") + sourceText("packaging/changelog")).toUtf8());
        changelog.close();
        // Returns the parser's standard output and puts its standard error in the second argument,
        // replacing what an earlier call left there. The parser reports slips in the format there
        // while still printing an answer, so callers check that it is empty.
        const auto parse = [&](const QStringList &more, QString *warnings) {
            QProcess parser;
            parser.start(QStringLiteral("dpkg-parsechangelog"),
                QStringList {QStringLiteral("-l"), changelog.fileName()} + more);
            parser.waitForFinished();
            *warnings = QString::fromUtf8(parser.readAllStandardError());
            return QString::fromUtf8(parser.readAllStandardOutput());
        };
        QString warnings;
        const QString newest = parse({}, &warnings);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings));
        QCOMPARE(changelogField(newest, QStringLiteral("Source")), QStringLiteral("vemorerp"));
        const QString version = changelogField(newest, QStringLiteral("Version"));
        // Takes digits and dots with at least two parts: 2.26 passes, while 2, 2.26-1 and 1:2.26
        // do not.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+(\\.[0-9]+)+$")).match(version).hasMatch(),
            qPrintable(version));
        // The maintainer the package names.
        const QRegularExpression contact(QStringLiteral("CPACK_PACKAGE_CONTACT \"([^\"]+)\""));
        // Must agree letter for letter with the contact the packaging sets, so a change to either
        // has to be made in both places.
        QCOMPARE(changelogField(newest, QStringLiteral("Maintainer")),
            contact.match(sourceText("packaging/CMakeLists.txt")).captured(1));
        // A change line has two spaces before its star in the changelog, and the parser's output
        // adds one more, hence three.
        QVERIFY2(newest.contains(QStringLiteral("\n   * ")), qPrintable(newest));
        // Skips the newest entry and takes the one after it, which is the top of
        // packaging/changelog as it stands.
        const QString before = parse(
            {QStringLiteral("--offset"), QStringLiteral("1"), QStringLiteral("--count"), QStringLiteral("1")},
            &warnings);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings));
        // The timestamps are seconds, compared as numbers; equal times are not enough.
        QVERIFY(changelogField(newest, QStringLiteral("Timestamp")).toLongLong()
            > changelogField(before, QStringLiteral("Timestamp")).toLongLong());
        // dpkg exits with 0 when the relation holds. It orders versions by Debian's rules, under
        // which 2.10 is later than 2.9.
        QCOMPARE(QProcess::execute(QStringLiteral("dpkg"),
                     {QStringLiteral("--compare-versions"), version, QStringLiteral("gt"),
                         changelogField(before, QStringLiteral("Version"))}),
            0);
    }

    void signReleaseScript_data()
    {
        QTest::addColumn<QString>("packageName"); // empty: not a Debian package at all
        QTest::addColumn<QString>("debianVersion");
        QTest::addColumn<QString>("install");
        QTest::addColumn<QString>("version"); // empty: the script refuses
        QTest::newRow("our package") << "vemorerp"
                                     << "2.26"
                                     << ""
                                     << "2.26";
        // The "1:" and the "-3" are Debian's epoch and revision. The feed must carry 2.26 alone,
        // the form the program compares.
        QTest::newRow("epoch and revision") << "vemorerp"
                                            << "1:2.26-3"
                                            << "更新后在服务器上再运行 --set-up-server"
                                            << "2.26";
        // The name begins with ours, so the script has to compare the whole name.
        QTest::newRow("another program's package") << "vemorerp-tools"
                                                   << "2.26"
                                                   << ""
                                                   << "";
        QTest::newRow("not a package") << ""
                                       << ""
                                       << ""
                                       << "";
    }
    void signReleaseScript()
    {
        QFETCH(QString, packageName);
        QFETCH(QString, debianVersion);
        QFETCH(QString, install);
        QFETCH(QString, version);
        for (const char *tool : {"openssl", "python3", "dpkg-deb"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 missing").arg(QString::fromLatin1(tool))));
        QTemporaryDir dir;
        const QString key = dir.filePath(QStringLiteral("release-key.pem"));
        QVERIFY(writeReleaseKey(key));
        QProcess pub;
        pub.start(QStringLiteral("openssl"),
            {QStringLiteral("pkey"), QStringLiteral("-in"), key, QStringLiteral("-pubout"),
                QStringLiteral("-outform"), QStringLiteral("DER")});
        QVERIFY(pub.waitForFinished());
        // In DER an Ed25519 public key is a fixed 12-byte header followed by the raw 32-byte key.
        // The last 32 bytes are therefore the form readFeed takes.
        const QByteArray publicKey = pub.readAllStandardOutput().right(32);

        const QString package = dir.filePath(QStringLiteral("VemorERP_2.26_amd64.deb"));
        // Without a name the file is plain text under a .deb file name, so the script has to look
        // at the content to refuse it. The file object ends with this block, which writes its
        // bytes out before the script runs.
        if (packageName.isEmpty()) {
            QFile file(package);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("package bytes");
        } else {
            QVERIFY(writePackage(dir.path(), package, packageName, debianVersion));
        }

        QProcess sign;
        QStringList arguments {key, package, QStringLiteral("更快")};
        // The install text is an optional fourth argument. It is left out when empty, so the first
        // row also covers the call with three arguments, whose manifest must then have an empty
        // install text.
        if (!install.isEmpty()) arguments << install;
        sign.start(QString::fromUtf8(VEMOR_SOURCE_DIR "/scripts/sign-release"), arguments);
        QVERIFY(sign.waitForFinished());
        const QByteArray output = sign.readAllStandardOutput();
        if (version.isEmpty()) {
            // A refusal must show in the exit code and leave standard output empty, so that
            // nothing which looks like a feed comes out of a failed run.
            QVERIFY(sign.exitCode() != 0);
            QVERIFY(output.isEmpty());
            return;
        }
        QCOMPARE(sign.exitCode(), 0);
        // The script's output goes through the program's own reader with the key worked out above,
        // so a change of format on one side alone fails here.
        const Result<updater::ReleaseManifest> release = updater::readFeed(output, publicKey);
        QVERIFY2(release, qPrintable(release ? QString() : release.error().message));
        QFile file(package);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(release->version, version);
        // The file name alone, without the temporary folder the script was given.
        QCOMPARE(release->url, QStringLiteral("VemorERP_2.26_amd64.deb"));
        QCOMPARE(release->size, bytes.size());
        QCOMPARE(release->sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        QCOMPARE(release->notes, QStringLiteral("更快"));
        QCOMPARE(release->install, install);
    }

    // The update dialog's command for a downloaded package: apt install of the file, the path safe to
    // paste into a shell whatever the home folder is called.
    // The secret key is never left where `git add -A` would commit it: a key inside a clone is
    // refused unless the clone ignores it.
    void signReleaseKeepsTheKeyOutOfTheClone_data()
    {
        // An empty folder puts the key beside the clone, otherwise the folder is taken from the
        // temporary folder. The ignored column is the one line of the clone's .gitignore, and
        // empty means there is no such file.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("ignored");
        QTest::addColumn<bool>("signs");
        QTest::newRow("outside any clone") << ""
                                           << "" << true;
        QTest::newRow("in a clone") << "clone"
                                    << "" << false;
        // The key's own folder holds no .git here, so the script has to notice a clone further up.
        QTest::newRow("deeper in a clone") << "clone/keys"
                                           << "" << false;
        QTest::newRow("in a clone that ignores it") << "clone"
                                                    << "*.pem" << true;
        // Having ignore rules is not enough; they must cover release-key.pem itself.
        QTest::newRow("in a clone that ignores another file") << "clone"
                                                              << "*.key" << false;
    }
    void signReleaseKeepsTheKeyOutOfTheClone()
    {
        QFETCH(QString, folder);
        QFETCH(QString, ignored);
        QFETCH(bool, signs);
        if (!hasTools({QStringLiteral("openssl"), QStringLiteral("python3"), QStringLiteral("dpkg-deb"),
                QStringLiteral("git")}))
            QSKIP("openssl, python3, dpkg-deb or git missing");
        QTemporaryDir dir;
        const QString clone = dir.filePath(QStringLiteral("clone"));
        QVERIFY(QDir().mkpath(clone));
        // The clone is made for each row, also where the key lies outside it, so the place of the
        // key is what differs between those rows.
        QCOMPARE(
            QProcess::execute(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q"), clone}),
            0);
        if (!ignored.isEmpty()) {
            QFile rules(QDir(clone).filePath(QStringLiteral(".gitignore")));
            QVERIFY(rules.open(QIODevice::WriteOnly));
            rules.write(ignored.toUtf8() + '\n');
        }
        const QString keyFolder
            = folder.isEmpty() ? dir.filePath(QStringLiteral("keys")) : dir.filePath(folder);
        QVERIFY(QDir().mkpath(keyFolder));
        const QString key = QDir(keyFolder).filePath(QStringLiteral("release-key.pem"));
        QVERIFY(writeReleaseKey(key));
        // Package and key are good in each row, and the package lies outside the clone. A refusal
        // can thus only come from where the key is.
        const QString package = dir.filePath(QStringLiteral("VemorERP_2.26_amd64.deb"));
        QVERIFY(writePackage(dir.path(), package, QStringLiteral("vemorerp"), QStringLiteral("2.26")));

        QProcess sign;
        sign.start(QString::fromUtf8(VEMOR_SOURCE_DIR "/scripts/sign-release"),
            {key, package, QStringLiteral("更快")});
        QVERIFY(sign.waitForFinished());
        const QByteArray output = sign.readAllStandardOutput();
        if (signs) {
            QCOMPARE(sign.exitCode(), 0);
            // A look at the first bytes is enough here, since signReleaseScript reads a whole feed
            // back.
            QVERIFY(output.startsWith("{\"manifest\""));
        } else {
            QVERIFY(sign.exitCode() != 0);
            QVERIFY(output.isEmpty());
            // It says where the key belongs instead.
            QVERIFY2(sign.readAllStandardError().contains("~/.vemor-release/"), "no place named");
        }
    }

    // Only the path text counts: none of these files exists, so the command has to be formed
    // without looking at the disk.
    void installCommand_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("command");
        QTest::newRow("plain path")
            << "/home/lea/.local/share/Vemor/VemorERP/updates/VemorERP_2.26_amd64.deb"
            << "sudo apt install "
               "/home/lea/.local/share/Vemor/VemorERP/updates/VemorERP_2.26_amd64.deb";
        // Unquoted, the shell would split the path at the space and pass apt two arguments.
        QTest::newRow("space") << "/home/Lea Wang/updates/VemorERP_2.26_amd64.deb"
                               << "sudo apt install '/home/Lea Wang/updates/VemorERP_2.26_amd64.deb'";
        // A single quote cannot stand inside single quotes, so the text is closed, an escaped
        // quote added and the text opened again: o'brien becomes 'o'\''brien'. The dollar sign
        // needs nothing more, as the shell expands nothing between single quotes.
        QTest::newRow("quote and dollar")
            << "/home/o'brien/$x/VemorERP_2.26_amd64.deb"
            << "sudo apt install '/home/o'\\''brien/$x/VemorERP_2.26_amd64.deb'";
        // Characters beyond plain ASCII bring on the quotes too, although the path has no space.
        QTest::newRow("chinese folder") << "/home/李/更新/VemorERP_2.26_amd64.deb"
                                        << "sudo apt install '/home/李/更新/VemorERP_2.26_amd64.deb'";
        // An empty command stands for a package that apt cannot install; the archive's name does
        // not end in .deb.
        QTest::newRow("not a Debian package") << "/home/lea/updates/VemorERP-2.26.tar.gz"
                                              << "";
    }
    void installCommand()
    {
        QFETCH(QString, package);
        QFETCH(QString, command);
        QCOMPARE(updater::installCommand(package), command);
    }

    void noKeyNoRelease()
    {
        updater::ReleaseCheckOptions options;
        options.feed = QUrl(QStringLiteral("http://127.0.0.1:9/feed.json"));
        // Cleared outright, so the test holds whatever key the options start with. Without a key
        // no signature can be checked, and the result must be Failed, not UpToDate, which would
        // tell the user that all is well.
        options.publicKey.clear();
        const ReleaseCheck result = QCoro::waitFor(updater::checkRelease(options));
        QCOMPARE(result.status, ReleaseCheck::Status::Failed);
    }
};

VEMOR_TEST_GUILESS_MAIN(TestReleaseCheck)

} // namespace tst_releasecheck

#include "tst_releasecheck.moc"
