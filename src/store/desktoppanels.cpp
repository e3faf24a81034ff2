/*
 * Answers the screens' requests for files and for opening them. The choosing methods forward to
 * free panel functions; picked pictures and documents are also checked for reading, and a failure
 * is told through the teller. Opening passes two checks, first whether the address is allowed,
 * then whether an application exists for a local file, before the desktop's opener is called.
 */
#include "store/desktoppanels.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Lower case, since the suffix is lowered before the lookup: "Scan.PDF" is found as "pdf".
const QStringList kOpenableSuffixes {QStringLiteral("pdf"), QStringLiteral("jpeg"), QStringLiteral("jpg"),
    QStringLiteral("png"), QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("webp"),
    QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("tif"), QStringLiteral("tiff")};

// Whether the desktop names an application for the file's type. Asked where the desktop can be
// asked: its opener starts and says yes even when nothing will show the file.
bool desktopHasApplicationFor(const QString &path)
{
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    // Without the tool the question cannot be asked, so the opener gets its try.
    if (query.isEmpty()) return true;
    QProcess process;
    process.start(query,
        {QStringLiteral("query"), QStringLiteral("default"), QMimeDatabase().mimeTypeForFile(path).name()});
    // Blocks the caller for up to three seconds; a query that fails to start or to end in time
    // counts as yes.
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
        return true;
    }
    return !process.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

bool mayOpenWithDesktop(const QUrl &url)
{
    if (!url.isValid()) return false;
    if (url.scheme() == u"http" || url.scheme() == u"https") return !url.host().isEmpty();
    // A file address may also name a host, which points to another machine; only those without one
    // go on.
    if (!url.isLocalFile() || !url.host().isEmpty()) return false;
    const QFileInfo file(url.toLocalFile());
    // isFile() follows links, so a link to a regular file has to be refused by its own test.
    return file.isFile() && !file.isSymLink() && kOpenableSuffixes.contains(file.suffix().toLower());
}

void DesktopPanels::tell(const QString &title, const QString &subtitle) const
{
    if (m_tell) m_tell(title, subtitle);
}

std::optional<QString> DesktopPanels::chooseSaveURL(const QString &suggestedName, SaveFileType type)
{
    // The leading :: picks the free function; without it the method would call itself.
    return ::chooseSaveURL(suggestedName, type);
}

std::optional<QString> DesktopPanels::chooseExportFolder(const QString &suggestedName)
{
    return ::chooseExportFolder(suggestedName);
}

std::optional<QImage> DesktopPanels::pickPicture(QWidget *parent)
{
    const std::optional<QString> file = chooseFile(OpenFileType::picture, parent);
    if (!file) return std::nullopt;
    QImageReader reader(*file);
    reader.setAutoTransform(true);
    const QImage image = QFileInfo(*file).isFile() ? reader.read() : QImage();
    if (image.isNull()) {
        tell(QStringLiteral("无法读取图片"), QFileInfo(*file).fileName());
        return std::nullopt;
    }
    return image;
}

std::optional<QString> DesktopPanels::pickCsvFile(QWidget *parent)
{
    return chooseFile(OpenFileType::csv, parent);
}

QCoro::Task<QList<QUrl>> DesktopPanels::pickFiles()
{
    // Made before it is awaited: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<QStringList> asking = openPanel(OpenFileType::documents, true);
    const QStringList files = co_await std::move(asking);
    QList<QUrl> urls;
    QStringList unreadable;
    for (const QString &path : files) {
        QFile file(path);
        // A pipe or a device would never end.
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
            unreadable << QFileInfo(path).fileName();
            continue;
        }
        urls.append(QUrl::fromLocalFile(path));
    }
    // Told once for the whole selection. This object is used after the wait, so it must outlive
    // the task.
    if (!unreadable.isEmpty()) tell(QStringLiteral("无法读取文件"), unreadable.join(QStringLiteral("、")));
    co_return urls;
}

bool DesktopPanels::openWithDesktop(const QUrl &file)
{
    if (!mayOpenWithDesktop(file)) return false;
    if (file.isLocalFile() && !desktopHasApplicationFor(file.toLocalFile())) return false;
    return QDesktopServices::openUrl(file);
}
