/*
 * Qt Test cases for the helpers in the ui namespace: hex and digest text, edge border paths,
 * private and temporary folders, tinted symbols, named colours and the Chinese font. Cases with
 * many inputs are split in two, a slot ending in _data that fills a table and a test of the same
 * name that fetches one row at a time. File tests work in throwaway directories, while the colour
 * scheme and the app style are shared by the whole process and carry over from one test to the
 * next. Expected warnings are part of the checks, so a helper that warns too often or not at all
 * fails its test.
 */
#include "support/testmain.h"
#include "ui/colors.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/utilities.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace tst_ui_utilities {

namespace {

// Tells whether the solid pixels of a pixmap match a colour, and counts them in painted. An empty
// pixmap also returns true, so callers must check the count as well. The count stops at the first
// mismatch.
bool onlyColor(const QPixmap &pixmap, const QColor &color, int *painted)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    *painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Soft, antialiased edges are skipped; only pixels with alpha 200 or more are judged.
            if (pixel.alpha() < 200) continue;
            ++*painted;
            // Each channel may be off by 2, which leaves room for rounding when colours pass
            // through premultiplied alpha.
            if (qAbs(pixel.red() - color.red()) > 2 || qAbs(pixel.green() - color.green()) > 2
                || qAbs(pixel.blue() - color.blue()) > 2)
                return false;
        }
    }
    return true;
}

// Creates or truncates a one-byte file; the QFile destructor closes it on return. False means the
// open or the write failed, for instance because the parent folder does not exist.
bool writeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order they are
// declared. Q_OBJECT in a .cpp file needs the generated .moc included at the end, or the class has
// no meta-object to link against.
class TestUiUtilities : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test, so the style is in place for all of them.
    void initTestCase() { ui::installAppStyle(); }

    void hexString_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("hex");
        // The length 3 is given because the first byte is zero, and a plain C string would end
        // there.
        QTest::newRow("leading zeros, lower case") << QByteArray("\x00\x0f\xa0", 3) << "000fa0";
        QTest::newRow("empty buffer") << QByteArray() << "";
    }
    void hexString()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, hex);
        QCOMPARE(ui::hexString(bytes), hex);
    }

    void digestByNumber_data()
    {
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<QString>("hex");
        QTest::newRow("1 SHA-1") << 1 << "a9993e364706816aba3e25717850c26c9cd0d89d";
        QTest::newRow("2 SHA-224") << 2 << "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7";
        QTest::newRow("3 SHA-256") << 3 << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        QTest::newRow("4 SHA-384")
            << 4
            << "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc"
               "2358baeca134c825a7";
        QTest::newRow("5 SHA-512")
            << 5
            << "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1"
               "a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";
        // Numbers outside 1 to 5 must yield a fixed block of zeros, not an error or an empty
        // result: 16 bytes print as 32 hex digits.
        QTest::newRow("0 gives 16 zero bytes") << 0 << "00000000000000000000000000000000";
        QTest::newRow("6 gives 16 zero bytes") << 6 << "00000000000000000000000000000000";
        QTest::newRow("-1 gives 16 zero bytes") << -1 << "00000000000000000000000000000000";
    }
    void digestByNumber()
    {
        QFETCH(int, algorithm);
        QFETCH(QString, hex);
        QCOMPARE(ui::hexString(ui::digest("abc", algorithm)), hex);
    }

    void digestHex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hex");
        QTest::newRow("ascii") << "abc"
                               << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("empty") << ""
                               << "d41d8cd98f00b204e9800998ecf8427e";
        // One character, but three bytes in UTF-8, so hashing the UTF-16 or a Latin-1 form would
        // give another digest.
        QTest::newRow("UTF-8 bytes of Chinese") << "中"
                                                << "aed1dfbc31703955e64806b799b67645";
    }
    void digestHex()
    {
        QFETCH(QString, text);
        QFETCH(QString, hex);
        QCOMPARE(ui::digestHex(text), hex);
    }

    void edgeBorder_data()
    {
        QTest::addColumn<QList<int>>("edges");
        QTest::addColumn<QRectF>("bounds");
        const QRectF none;
        QTest::newRow("no edges draws nothing") << QList<int> {} << none;
        // The test rectangle is 100 by 40 and the line is 1 wide, so the bottom strip starts at 40
        // - 1 = 39.
        QTest::newRow("bottom strip y 39 to 40")
            << QList<int> {ui::EdgeBorder::bottom} << QRectF(0, 39, 100, 1);
        QTest::newRow("top strip") << QList<int> {ui::EdgeBorder::top} << QRectF(0, 0, 100, 1);
        QTest::newRow("leading strip") << QList<int> {ui::EdgeBorder::leading} << QRectF(0, 0, 1, 40);
        QTest::newRow("trailing strip") << QList<int> {ui::EdgeBorder::trailing} << QRectF(99, 0, 1, 40);
        // The strips (0, 0, 100, 1) and (99, 0, 1, 40) together span the whole rectangle, though
        // only two sides are covered.
        QTest::newRow("top and trailing overlap at the corner")
            << QList<int> {ui::EdgeBorder::top, ui::EdgeBorder::trailing} << QRectF(0, 0, 100, 40);
    }
    void edgeBorder()
    {
        QFETCH(QList<int>, edges);
        QFETCH(QRectF, bounds);
        ui::EdgeBorder border {1, {}};
        // The table carries edges as plain ints, so each is cast back to the enum here.
        for (int edge : edges)
            border.edges.append(ui::EdgeBorder::Edge(edge));
        const QPainterPath path = border.path(QRectF(0, 0, 100, 40));
        QCOMPARE(path.boundingRect(), bounds);
    }

    // An edge listed twice adds its strip twice and must still count as filled. Under the default
    // odd-even rule of QPainterPath two equal strips would cancel each other out.
    void edgeBorderListedTwice()
    {
        const ui::EdgeBorder once {2, {ui::EdgeBorder::bottom}};
        const ui::EdgeBorder twice {2, {ui::EdgeBorder::bottom, ui::EdgeBorder::bottom}};
        const QRectF r(10, 10, 50, 20);
        QCOMPARE(twice.path(r).elementCount(), 2 * once.path(r).elementCount());
        // The rectangle runs from y 10 to 30 and the line is 2 wide, so the strip covers 28 to 30:
        // 29 lies inside it and 27 does not.
        QVERIFY(twice.path(r).contains(QPointF(30, 29)));
        QVERIFY(!twice.path(r).contains(QPointF(30, 27)));
    }

    void clearTemporaryDirectory()
    {
        QTemporaryDir scratch;
        QTemporaryDir outside;
        const QString keep = outside.filePath("keep.txt");
        QVERIFY(writeFile(keep));
        QVERIFY(writeFile(scratch.filePath("a.jpeg")));
        QVERIFY(writeFile(scratch.filePath(".hidden")));
        QVERIFY(QDir(scratch.path()).mkpath("sub/deeper"));
        QVERIFY(writeFile(scratch.filePath("sub/deeper/b.pdf")));
        QVERIFY(QFile::link(keep, scratch.filePath("link")));
        // A link to a whole folder is the risky case: a recursive delete that followed it would
        // remove keep.txt outside the scratch directory.
        QVERIFY(QFile::link(outside.path(), scratch.filePath("dirlink")));

        QVERIFY(ui::clearTemporaryDirectory(scratch.path()));
        // Hidden and System are needed in the filter, or a leftover dot file or dangling link
        // would go unseen.
        QVERIFY(QDir(scratch.path())
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        // Links go; what they point to stays.
        QVERIFY(QFile::exists(keep));
        // An empty folder is simply done.
        QVERIFY(ui::clearTemporaryDirectory(scratch.path()));
    }

    void clearTemporaryDirectoryStopsAtFirstFailure()
    {
        // Root ignores the missing write permission, so the failure could not be provoked.
        if (getuid() == 0) QSKIP("root removes read-only entries");
        QTemporaryDir scratch;
        QVERIFY(QDir(scratch.path()).mkpath("locked"));
        QVERIFY(writeFile(scratch.filePath("locked/inner")));
        // Read and execute without write lets the folder be listed, but its entry inner cannot be
        // unlinked.
        QFile::setPermissions(scratch.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QVERIFY(!ui::clearTemporaryDirectory(scratch.path()));
        // Write permission is given back so that QTemporaryDir can delete the folder when scratch
        // goes out of scope.
        QFile::setPermissions(scratch.filePath("locked"),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void appTemporaryDirectoryIsPrivate()
    {
        const QString path = ui::appTemporaryDirectory();
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(QDir(path) != QDir::temp());
        // None of the read and write bits for group and others may be set.
        QCOMPARE(QFileInfo(path).permissions()
                & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup
                    | QFileDevice::WriteGroup),
            QFileDevice::Permissions());
        QDir(path).removeRecursively();
    }

    void privateFolderNeverUsesAnotherOnesName_data()
    {
        QTest::addColumn<QString>("taken");
        QTest::newRow("free name") << "";
        QTest::newRow("a link in its place") << "link";
        QTest::newRow("another user's folder") << "other";
    }

    // Files put in a folder someone else holds could be read or swapped under the program.
    void privateFolderNeverUsesAnotherOnesName()
    {
        QFETCH(QString, taken);
        QTemporaryDir base;
        QTemporaryDir elsewhere;
        const QString name = QStringLiteral("VemorERP-%1").arg(getuid());
        const QString shared = QDir(base.path()).filePath(name);
        // The link leads to a directory this same user owns, so a check of the owner alone would
        // accept it.
        if (taken == u"link") QVERIFY(QFile::link(elsewhere.path(), shared));
        if (taken == u"other") {
            // Changing the owner needs root; otherwise just this row is skipped.
            if (getuid() != 0) QSKIP("only root can hand a folder to another user");
            QVERIFY(QDir(base.path()).mkdir(name));
            QCOMPARE(::chown(shared.toLocal8Bit().constData(), 65534, 65534), 0);
        }
        const QString path = ui::privateFolderIn(base.path(), name);
        const QFileInfo info(path);
        QVERIFY(info.isDir());
        QVERIFY(!info.isSymLink());
        QCOMPARE(info.ownerId(), uint(getuid()));
        // QFileInfo also reports the current user's own rights in the User bits. They are masked
        // out, so the rest must be exactly read, write and execute for the owner.
        QCOMPARE(
            info.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The plain name is used only when it was free; in the other two rows a different path
        // must come back.
        QCOMPARE(path == shared, taken.isEmpty());
        // Asked again, the same folder answers.
        QCOMPARE(ui::privateFolderIn(base.path(), name), path);
    }

    void symbolsUsedByTheScreensResolve_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"bag", "bag.fill", "xmark.circle", "person.crop.circle.fill", "figure.wave",
                 "graduationcap", "plus", "xmark", "checkmark", "sparkles", "note.text.badge.plus",
                 "xmark.bin", "magnifyingglass", "chevron.compact.left", "chevron.compact.right",
                 "arrowtriangle.backward.fill", "arrowtriangle.forward.fill", "arrow.clockwise.circle.fill",
                 "questionmark.circle", "trash.slash", "sparkles.rectangle.stack",
                 "sparkles.rectangle.stack.fill", "globe.asia.australia.fill", "dollarsign.circle",
                 "person.2.fill", "photo", "qrcode", "wrench", "tray.full", "s.circle"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void symbolsUsedByTheScreensResolve()
    {
        QFETCH(QString, name);
        QVERIFY2(ui::hasSymbol(name), qPrintable(name));
    }

    void everySymbolIsInTheResource()
    {
        const QStringList names = ui::symbolNames();
        // A short or empty list would let the loop below pass while checking little or nothing.
        QVERIFY(names.size() > 90);
        for (const QString &name : names) {
            QSvgRenderer renderer(ui::symbolResourcePath(name));
            QVERIFY2(renderer.isValid(), qPrintable(name));
        }
    }

    void symbolIsTintedWithTheGivenColour()
    {
        const QColor red(0xe0, 0x46, 0x4c);
        int painted = 0;
        QVERIFY(onlyColor(ui::symbolPixmap("checkmark", 32, red), red, &painted));
        // Rules out a blank pixmap, which onlyColor would accept.
        QVERIFY(painted > 20);
    }

    void missingSymbolShowsAPlaceholderAndWarnsOnce()
    {
        // ignoreMessage uses up one matching warning and fails the test if none comes, while
        // failOnWarning fails it on a second. Together they demand exactly one warning across the
        // three symbol calls below.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no\\.such\\.symbol"));
        QTest::failOnWarning(QRegularExpression("no\\.such\\.symbol"));
        QVERIFY(!ui::hasSymbol("no.such.symbol"));
        int painted = 0;
        // The verdict is dropped because only the count matters here: the placeholder must paint
        // something visible.
        onlyColor(ui::symbolPixmap("no.such.symbol", 32, Qt::black), Qt::black, &painted);
        QVERIFY(painted > 20);
        QVERIFY(!ui::symbolIcon("no.such.symbol").pixmap(24).isNull());
    }

    void namedColours()
    {
        const QStringList catalogue {"black", "bg", "bg1", "bg2", "bg3", "bg4", "bg5", "bg6", "pureBlack",
            "blue", "yellow", "red", "green", "orange", "purple", "white", "bg2title"};
        // The comparison covers order as well as content, so a new or moved colour must be changed
        // here too.
        QCOMPARE(ui::namedColorNames(), catalogue);
        for (const QString &name : catalogue)
            QVERIFY2(ui::namedColor(name, ui::ColorScheme::Light).isValid(), qPrintable(name));
        // Text and backdrop colours swap with the scheme; pure black never does.
        for (const char *name : {"black", "white", "bg", "bg1"})
            QVERIFY(ui::namedColor(QString::fromLatin1(name), ui::ColorScheme::Light)
                != ui::namedColor(QString::fromLatin1(name), ui::ColorScheme::Dark));
        QCOMPARE(ui::namedColor(u"pureBlack", ui::ColorScheme::Dark), QColor(Qt::black));
    }

    void unknownColourIsLoudAndWarnsOnce()
    {
        // Both lookups must return magenta, yet only the first may warn.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("nosuchcolour"));
        QTest::failOnWarning(QRegularExpression("nosuchcolour"));
        QCOMPARE(ui::namedColor(u"nosuchcolour"), QColor(Qt::magenta));
        QCOMPARE(ui::namedColor(u"nosuchcolour"), QColor(Qt::magenta));
    }

    void schemeSwitchReachesNamedColours()
    {
        int notified = 0;
        connect(ui::colorSchemeNotifier(), &ui::ColorSchemeNotifier::colorSchemeChanged, this,
            [&] { ++notified; });
        ui::setColorScheme(ui::ColorScheme::Dark);
        QCOMPARE(ui::colorScheme(), ui::ColorScheme::Dark);
        // The reference is built from a name and must resolve to the colour of the scheme now in
        // force.
        QCOMPARE(ui::ColorRef::named("black").resolve(), ui::namedColor(u"black", ui::ColorScheme::Dark));
        // Going back to Light brings the second notification, and leaves that scheme set for the
        // test that follows.
        ui::setColorScheme(ui::ColorScheme::Light);
        QCOMPARE(ui::ColorRef::named("black").resolve(), ui::namedColor(u"black", ui::ColorScheme::Light));
        QCOMPARE(notified, 2);
    }

    void chineseTextHasAFont()
    {
        const QFontMetrics metrics(ui::textFont(ui::TextStyle::body));
        // Going through the text by QChar works because each of these characters fits in a single
        // UTF-16 unit.
        for (const QChar c : QStringLiteral("复制成功干净"))
            QVERIFY2(metrics.inFont(c), "no glyph for Chinese text");
        QVERIFY(QApplication::font().families().contains("Noto Sans CJK SC"));
    }
};

VEMOR_TEST_MAIN(TestUiUtilities)

} // namespace tst_ui_utilities

#include "tst_ui_utilities.moc"
