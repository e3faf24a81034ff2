/*
 * Fetches the stored files behind documents and writes them into a folder under generated names.
 * exportDocuments() starts one downloadDocumentData() per document, then awaits and writes them
 * one at a time, with exportFileName() giving each its name. A failure is printed and counted
 * instead of ending the run, so one bad document does not stop the others.
 */
#include "documents/data/documentexport.h"

#include "model/dates.h"
#include "platform/http/http.h"
#include "platform/storage/addresses.h"
#include "platform/storage/objectstore.h"

#include <QDebug>
#include <QDir>
#include <QSaveFile>
#include <QUrl>
#include <optional>
#include <vector>

QString exportFileName(const Document &document, int number)
{
    QString name = document.category + QLatin1Char('-') + shortDateString(document.timeStamp)
        + QLatin1Char('-') + QString::number(number) + QLatin1Char('.') + document.meta.ext;
    // Slashes can come in with any part, such as the date: category c, short date 2024/05/06,
    // number 0 and extension pdf give "c-20240506-0.pdf".
    name.remove(QLatin1Char('/'));
    return name;
}

QCoro::Task<std::optional<QByteArray>> downloadDocumentData(QString address, QString objectFolder)
{
    // Any team mate writes the address: never a file of this machine outside the object folder.
    switch (storage::addressSource(address, objectFolder)) {
    case storage::AddressSource::Refused:
        // Only the scheme of a refused address is printed, not the address itself.
        qWarning().noquote() << "document: refused address" << QUrl(address).scheme();
        co_return std::nullopt;
    case storage::AddressSource::LocalObject: {
        // A local file is held to the same size limit that web responses have by default.
        std::optional<QByteArray> bytes
            = storage::readLocalObject(address, objectFolder, http::defaultMaxResponseBytes);
        if (!bytes) qWarning().noquote() << "document: cannot read the local object" << address;
        co_return bytes;
    }
    case storage::AddressSource::Web:
        break;
    }
    http::Request request;
    request.url = QUrl(address);
    const Result<http::Response> reply = co_await http::send(request);
    // This covers requests that got no response at all; a server's error status arrives as a valid
    // reply and is tested separately below.
    if (!reply) {
        qWarning().noquote() << "document: download failed" << QUrl(address).host() << reply.error().message;
        co_return std::nullopt;
    }
    // An error page is not the document.
    if (reply->status < 200 || reply->status > 299) {
        qWarning().noquote() << "document: download failed" << QUrl(address).host() << "status"
                             << reply->status;
        co_return std::nullopt;
    }
    co_return reply->body;
}

QCoro::Task<ExportOutcome> exportDocuments(QList<Document> documents, QString folder)
{
    QDir dir(folder);
    // A folder that cannot be created does not end the export: each file then fails to open below
    // and is counted as failed.
    if (!dir.exists() && !QDir().mkpath(folder))
        qWarning().noquote() << "export: cannot create folder" << folder;

    // Tasks start eagerly, so every download runs at once; they are awaited in list order.
    std::vector<QCoro::Task<std::optional<QByteArray>>> downloads;
    downloads.reserve(documents.size());
    for (const Document &document : documents)
        downloads.push_back(downloadDocumentData(document.url));

    ExportOutcome outcome;
    int number = 0;
    for (qsizetype i = 0; i < documents.size(); ++i) {
        // Awaiting in list order keeps the numbering independent of which download finishes first.
        const std::optional<QByteArray> data = co_await std::move(downloads[size_t(i)]);
        if (!data) {
            ++outcome.failed;
            continue;
        }
        // The number moves on only for documents that arrived. If the second of three fails to
        // download, the other two get 0 and 1; a document that arrives but cannot be written still
        // uses up its number.
        const QString path = dir.filePath(exportFileName(documents.at(i), number++));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit()) {
            qWarning().noquote() << "export: cannot write" << path << file.errorString();
            ++outcome.failed;
            continue;
        }
        ++outcome.written;
    }
    // Each document adds to exactly one counter, so written plus failed equals the length of the
    // list.
    co_return outcome;
}
