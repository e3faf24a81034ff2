/*
 * Edits a document's metadata on a working copy and hands out its stored file. Setters build an
 * edited copy and pass it to change(), which marks the page as changed and signals; save() then
 * compares m_stored with m_document to find what to write. preview() and saveToDisk() both get
 * their bytes from fetchFile(), which keeps them in m_file after the first successful download.
 * The page can close during a download, so each coroutine checks a QPointer after its await before
 * it touches a member.
 */
#include "documents/data/documentediting.h"

#include "documents/data/documentexport.h"
#include "documents/data/documentrules.h"
#include "documents/data/documentsdata.h"
#include "documents/data/relateddocuments.h"
#include "store/desktoppanels.h"
#include "store/session.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QSaveFile>

namespace {

// QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed or
// short write leaves an existing file as it was.
Result<QString> writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return makeError(
            ErrorCode::Internal, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return path;
}

} // namespace

DocumentEditing::DocumentEditing(DocumentsData &data, const Document &document, QObject *parent)
    : QObject(parent)
    , m_data(data)
    , m_stored(document)
    , m_document(document)
{
}

void DocumentEditing::change(const Document &document)
{
    // An equal document neither signals nor marks a change. Setting a value and then setting it
    // back does leave m_changed true, but saveMeta() then finds no differing field and writes
    // nothing.
    if (document == m_document) return;
    m_document = document;
    m_changed = true;
    Q_EMIT documentChanged(m_document);
}

void DocumentEditing::setDay(QDate day)
{
    const qint64 moment = documents::withDay(m_document.meta.date, day);
    // Picking the day the document already has stops here, so redated() is not reached and the
    // month stays put.
    if (moment == m_document.meta.date) return;
    change(documents::redated(m_document, moment));
}

void DocumentEditing::setAmount(const Decimal &amount)
{
    Document edited = m_document;
    edited.meta.amount = amount;
    change(edited);
}

void DocumentEditing::setValidForTax(bool on)
{
    Document edited = m_document;
    edited.meta.validForTax = on;
    change(edited);
}

void DocumentEditing::setIssuer(const QString &issuer)
{
    Document edited = m_document;
    edited.meta.issuer = issuer;
    change(edited);
}

void DocumentEditing::setDocNum(const QString &docNum)
{
    Document edited = m_document;
    edited.meta.docNum = docNum;
    change(edited);
}

void DocumentEditing::adoptDocument(const Document &document)
{
    // The bindings are stored by the panel that changed them; the metadata stays this page's.
    m_document.bind = document.bind;
    // Both copies take the new bindings and m_changed is left alone, so adopting them does not by
    // itself cause a save, and pending metadata edits are kept.
    m_stored.bind = document.bind;
    Q_EMIT documentChanged(m_document);
}

Result<void> DocumentEditing::save()
{
    if (!m_changed) return {};
    const Result<void> saved = m_data.operations().saveMeta(m_stored, m_document);
    // On failure m_stored and m_changed keep their values, so the next save() compares against the
    // same base and tries the same fields again.
    if (!saved) return saved;
    // The saved state becomes the new base; later saves send only what differs from it.
    m_stored = m_document;
    m_changed = false;
    return {};
}

QCoro::Task<std::optional<QByteArray>> DocumentEditing::fetchFile()
{
    // Copies: returning the member itself would hand it over and leave it empty.
    if (m_file) co_return std::optional<QByteArray>(*m_file);
    QPointer<DocumentEditing> self(this);
    QCoro::Task<std::optional<QByteArray>> downloading = downloadDocumentData(m_document.url);
    std::optional<QByteArray> bytes = co_await std::move(downloading);
    if (!self) co_return std::nullopt;
    // An empty download is treated as no file: it is not kept, the caller gets nullopt, and the
    // next call downloads again.
    if (bytes && !bytes->isEmpty()) m_file = bytes;
    co_return std::optional<QByteArray>(m_file);
}

QCoro::Task<Result<QString>> DocumentEditing::preview()
{
    QPointer<DocumentEditing> self(this);
    QCoro::Task<std::optional<QByteArray>> fetching = fetchFile();
    const std::optional<QByteArray> bytes = co_await std::move(fetching);
    // This check has to come before m_data is read, because the object may have been destroyed
    // during the download.
    if (!self) co_return makeError(ErrorCode::Cancelled, QStringLiteral("page closed"));
    Session &session = m_data.session();
    if (!bytes) {
        session.presentToast(
            ToastState::faild, QStringLiteral("无法打开票据"), QStringLiteral("文件无法获取"));
        co_return makeError(ErrorCode::Unavailable, QStringLiteral("no file"));
    }
    // Our own folder, never the shared temporary one another account could plant a link in.
    const QString folder = documents::privateDocumentFolder();
    if (folder.isEmpty()) co_return makeError(ErrorCode::Internal, QStringLiteral("no private folder"));
    // The name is fixed for each of the two kinds, so a new preview replaces the previous one of
    // the same kind.
    const QString path
        = QDir(folder).filePath(isPdf() ? QStringLiteral("preview.pdf") : QStringLiteral("preview.jpeg"));
    const Result<QString> written = writeFile(path, *bytes);
    if (!written) co_return written.error();
    // A desktop that cannot open the file does not make the preview fail: the file is written, so
    // the path is still returned.
    if (!session.panels().openWithDesktop(QUrl::fromLocalFile(path))) {
        // Never silence: the user learns where the file is.
        session.presentToast(ToastState::alert, QStringLiteral("没有可打开此文件的应用"),
            QStringLiteral("文件已保存在：%1").arg(QDir::toNativeSeparators(path)));
    }
    co_return path;
}

QCoro::Task<Result<QString>> DocumentEditing::saveToDisk()
{
    QPointer<DocumentEditing> self(this);
    Session &session = m_data.session();
    // The time is taken before the download, so the suggested name carries the moment of the
    // request, not the moment the bytes arrived.
    const qint64 now = session.now();
    QCoro::Task<std::optional<QByteArray>> fetching = fetchFile();
    std::optional<QByteArray> bytes = co_await std::move(fetching);
    if (!self) co_return makeError(ErrorCode::Cancelled, QStringLiteral("page closed"));
    if (!bytes) {
        session.presentToast(ToastState::faild, QStringLiteral("保存失败"), QStringLiteral("无法读取文件"));
        co_return makeError(ErrorCode::Unavailable, QStringLiteral("no file"));
    }
    if (!isPdf()) {
        // A picture is saved as a JPEG, whatever form it was stored in.
        const QImage picture = QImage::fromData(*bytes);
        // Bytes that do not decode as an image end here, before the user is asked for a place to
        // save.
        if (picture.isNull())
            co_return makeError(ErrorCode::InvalidArgument, QStringLiteral("not a picture"));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG", 100);
        // Only the local copy becomes a JPEG; m_file keeps the bytes as they were downloaded, so a
        // later preview() writes those.
        bytes = jpeg;
    }
    // The dialog opens only once the bytes are ready to write, so a user who picks a place is not
    // told afterwards that the download failed.
    const std::optional<QString> path = session.panels().chooseSaveURL(
        isPdf() ? documents::savedPdfName(now) : documents::savedPictureName(now),
        isPdf() ? SaveFileType::pdf : SaveFileType::jpeg);
    if (!path) co_return makeError(ErrorCode::Cancelled, QStringLiteral("cancelled"));
    const Result<QString> written = writeFile(*path, *bytes);
    if (!written) {
        qWarning().noquote() << written.error().message;
        session.presentToast(
            ToastState::faild, QStringLiteral("保存失败"), QStringLiteral("无法写入所选位置"));
        co_return written.error();
    }
    if (!isPdf())
        session.presentToast(ToastState::ok, QStringLiteral("成功"), QStringLiteral("图片已保存至相册"));
    co_return *path;
}

#include "moc_documentediting.cpp"
