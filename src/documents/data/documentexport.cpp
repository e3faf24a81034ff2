#include "documents/data/documentexport.h"

#include "model/dates.h"
#include "platform/http/http.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>
#include <optional>
#include <vector>

QString exportFileName(const Document &document, int number)
{
    QString name = document.category + QLatin1Char('-') + shortDateString(document.timeStamp)
        + QLatin1Char('-') + QString::number(number) + QLatin1Char('.') + document.meta.ext;
    name.remove(QLatin1Char('/'));
    return name;
}

QCoro::Task<std::optional<QByteArray>> downloadDocumentData(QString address)
{
    const QUrl url(address);
    if (url.isLocalFile()) {
        QFile file(url.toLocalFile());
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "export: cannot read" << address << file.errorString();
            co_return std::nullopt;
        }
        co_return file.readAll();
    }
    // Stored files live on the object store's web address; nothing else is fetched.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        qWarning().noquote() << "export: not a web address" << address;
        co_return std::nullopt;
    }
    http::Request request;
    request.url = url;
    const Result<http::Response> reply = co_await http::send(request);
    if (!reply) {
        qWarning().noquote() << "export: download failed" << address << reply.error().message;
        co_return std::nullopt;
    }
    // An error page is not the document.
    if (reply->status < 200 || reply->status > 299) {
        qWarning().noquote() << "export: download failed" << address << "status" << reply->status;
        co_return std::nullopt;
    }
    co_return reply->body;
}

QCoro::Task<ExportOutcome> exportDocuments(QList<Document> documents, QString folder)
{
    QDir dir(folder);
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
        const std::optional<QByteArray> data = co_await std::move(downloads[size_t(i)]);
        if (!data) {
            ++outcome.failed;
            continue;
        }
        const QString path = dir.filePath(exportFileName(documents.at(i), number++));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit()) {
            qWarning().noquote() << "export: cannot write" << path << file.errorString();
            ++outcome.failed;
            continue;
        }
        ++outcome.written;
    }
    co_return outcome;
}
