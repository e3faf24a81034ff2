/*
 * Holds independent helpers: hashes and their hex form, a coloured border laid over a widget, and
 * temporary folders for the current user. The border is a child widget that follows its target
 * through an event filter. For the folders, appTemporaryDirectory chooses the base,
 * privateFolderIn creates the folder and checks its owner, and clearTemporaryDirectory empties a
 * folder but leaves it in place.
 */
#include "ui/utilities.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <unistd.h>

namespace ui {

// The text is hashed as UTF-8 and gives 32 lowercase hex digits.
QString digestHex(const QString &text)
{
    return hexString(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5));
}

// The number picks the hash and with it the length of the raw result: 20 bytes for 1, then 28, 32,
// 48 and 64 for 2 to 5.
QByteArray digest(const QByteArray &data, int algorithm)
{
    switch (algorithm) {
    case 1:
        return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    case 2:
        return QCryptographicHash::hash(data, QCryptographicHash::Sha224);
    case 3:
        return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    case 4:
        return QCryptographicHash::hash(data, QCryptographicHash::Sha384);
    case 5:
        return QCryptographicHash::hash(data, QCryptographicHash::Sha512);
    default:
        return QByteArray(16, '\0');
    }
}

QString hexString(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex());
}

// Strips lie inside the rectangle. With a width of 2 in a 100 x 40 rectangle at the origin, the
// bottom strip starts at y 38 and the trailing one at x 98. No edges give an empty path.
QPainterPath EdgeBorder::path(const QRectF &rect) const
{
    QPainterPath result;
    // Each strip is its own subpath; winding fill keeps doubled and overlapping strips solid.
    result.setFillRule(Qt::WindingFill);
    for (Edge edge : edges) {
        switch (edge) {
        case top:
            result.addRect(rect.left(), rect.top(), rect.width(), width);
            break;
        case leading:
            result.addRect(rect.left(), rect.top(), width, rect.height());
            break;
        case bottom:
            result.addRect(rect.left(), rect.bottom() - width, rect.width(), width);
            break;
        case trailing:
            result.addRect(rect.right() - width, rect.top(), width, rect.height());
            break;
        }
    }
    return result;
}

namespace {

// Draws the border as a child on top of the target, which therefore owns and deletes it. Mouse
// events pass through to what lies below.
class EdgeBorderOverlay : public QWidget {
public:
    EdgeBorderOverlay(QWidget *target, const EdgeBorder &border, const ColorRef &color)
        : QWidget(target)
        , m_border(border)
        , m_color(color)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(target->rect());
        target->installEventFilter(this);
        raise();
        // A child added to a widget that is already visible stays hidden until it is shown.
        show();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent()) {
            if (event->type() == QEvent::Resize) {
                setGeometry(parentWidget()->rect());
            } else if (event->type() == QEvent::ChildAdded) {
                // Children added later are stacked on top and would cover the border.
                raise();
            }
        }
        // The filter only observes; the target still handles its own events.
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The colour is resolved at each paint, not kept from construction.
        painter.fillPath(m_border.path(QRectF(rect())), m_color.resolve());
    }

private:
    EdgeBorder m_border;
    ColorRef m_color;
};

} // namespace

QWidget *attachEdgeBorder(QWidget *target, const EdgeBorder &border, const ColorRef &color)
{
    return new EdgeBorderOverlay(target, border, color);
}

namespace {

// isDir follows links, so a link to a folder would pass without the isSymLink test.
bool ownFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink() && info.ownerId() == ::getuid();
}

} // namespace

QString privateFolderIn(const QString &base, const QString &name)
{
    const QString path = QDir(base).filePath(name);
    // The result is ignored because mkdir also fails when the folder is already there from an
    // earlier run; the check below decides.
    QDir().mkdir(path);
    if (ownFolder(path)
        && QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return path;
    // The name is taken by someone else: files put there could be read or swapped under us.
    static QHash<QString, std::shared_ptr<QTemporaryDir>> fresh;
    // Kept for the life of the process, so repeated calls for one path get the same folder, which
    // QTemporaryDir removes when it is destroyed.
    std::shared_ptr<QTemporaryDir> &folder = fresh[path];
    if (!folder || !folder->isValid())
        folder = std::make_shared<QTemporaryDir>(path + QStringLiteral("-XXXXXX"));
    // Empty when no folder could be made; callers must check for that.
    return folder->isValid() ? folder->path() : QString();
}

QString appTemporaryDirectory()
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty()) name = QStringLiteral("VemorERP");
    // The user's own runtime folder when there is one; the shared temporary folder otherwise.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && ownFolder(runtime)) return privateFolderIn(runtime, name);
    // The user id keeps users apart in the shared folder: "Shop" for user 1000 becomes
    // "Shop-1000".
    return privateFolderIn(QDir::tempPath(), QStringLiteral("%1-%2").arg(name).arg(::getuid()));
}

// Stops at the first entry that cannot be removed, leaving the rest, and reports it on standard
// output. An empty folder counts as success, a missing one as failure.
bool clearTemporaryDirectory(const QString &directory)
{
    QTextStream out(stdout);
    const QDir dir(directory);
    if (!dir.exists()) {
        out << "The folder \u201c" << directory << "\u201d doesn\u2019t exist." << Qt::endl;
        return false;
    }
    // Hidden and System bring in dot files, sockets and broken links, which would otherwise be
    // left behind unnoticed.
    const QStringList names = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        const QFileInfo info(path);
        // A link is removed as a link; its target is never touched.
        const bool removed
            = (info.isDir() && !info.isSymLink()) ? QDir(path).removeRecursively() : QFile::remove(path);
        if (!removed) {
            out << "\u201c" << name << "\u201d couldn\u2019t be removed." << Qt::endl;
            return false;
        }
    }
    return true;
}

} // namespace ui
