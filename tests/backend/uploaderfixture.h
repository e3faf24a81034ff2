#pragma once

#include "backend/uploads.h"
#include "backendfixture.h"
#include "platform/storage/objectstore.h"

#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>
#include <tuple>

namespace testsupport {

using Toasts = QList<std::tuple<ToastState, QString, QString>>;

inline const QJsonObject uploadSignature {
    {"result", "UPYUN op:sig"}, {"date", "Wed, 01 Jan 2025 00:00:00 GMT"}};
inline const QByteArray uploadSignaturePath = "/v1/compute/picUploadSignature";

// The backend and the object store on one loopback server, every toast written down ("hide" for a
// hidden toast) and every object an uploader made by `uploaderOptions` says it wrote.
struct UploaderFixture {
    testsupport::LoopbackServer server;
    QTemporaryDir dir;
    std::shared_ptr<storage::ObjectStore> objects;
    Toasts toasts;
    QStringList written;

    // Time-outs long enough for a loaded machine; the tests of a time-out pass short ones.
    Uploader::Options uploaderOptions(bool local, std::chrono::milliseconds putTimeout = std::chrono::seconds(7),
        std::chrono::milliseconds signatureTimeout = std::chrono::seconds(7))
    {
        storage::ObjectStoreConfig config;
        config.host = local ? QString() : server.origin();
        config.localRoot = dir.filePath(QStringLiteral("objects"));
        config.timeout = putTimeout;
        objects = std::make_shared<storage::ObjectStore>(config);
        Uploader::Options options;
        options.backendHost = server.origin();
        options.objectStore = objects;
        options.publicBase = QStringLiteral("https://img.test");
        options.jpegData = [](const QImage &image, int) -> std::optional<QByteArray> {
            if (image.isNull()) return std::nullopt;
            return QByteArray("JPEG") + QByteArray::number(image.width());
        };
        options.toasts.present = [this](ToastState state, const QString &title, const QString &subtitle) {
            toasts.append({state, title, subtitle});
        };
        options.toasts.hide = [this] { toasts.append({ToastState::ok, QStringLiteral("hide"), QString()}); };
        options.signatureTimeout = signatureTimeout;
        options.clock = [] { return qint64(1717200000); }; // 2024-06-01 UTC
        options.written = [this](const QString &address) { written.append(address); };
        return options;
    }

    // The backend signs everything and the object store takes every PUT with `putStatus`.
    void acceptUploads(int putStatus = 200)
    {
        server.on("GET", uploadSignaturePath, CannedReply::json(uploadSignature));
        server.onPrefix("PUT", "/vemor-erp/", CannedReply::text("", putStatus));
    }

    void routePut(const QString &path) { server.on("PUT", path.toUtf8(), CannedReply::text("")); }

    QList<RecordedRequest> puts() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &request : server.requests()) {
            if (request.method == "PUT") out.append(request);
        }
        return out;
    }

    bool hasToast(ToastState state, const QString &title, const QString &subtitle) const
    {
        return toasts.contains(std::make_tuple(state, title, subtitle));
    }

    QImage picture() const
    {
        QImage image(12, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    }

    // Empties the whole queue of events, so hiding toasts queued by the uploads is seen.
    static void settle() { QTest::qWait(0); }
};

} // namespace testsupport
