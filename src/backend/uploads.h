#pragma once

#include "model/coding.h"
#include "model/enums.h"
#include "model/orderrecords.h"
#include "platform/http/http.h"
#include "platform/storage/objectstore.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The backend's signature of one object-storage PUT: `result` is the whole "Authorization" value
// and `date` the "Date" value, both relayed unchanged.
struct JsonResult {
    QString result;
    QString date;

    bool operator==(const JsonResult &) const = default;

    template<class V> void fields(V &v)
    {
        v("result", result);
        v("date", date);
    }
};

// An entry of the store's upload queue.
struct uploadQueItem {
    QString id;
    OrderLineItem lineitem;
    QByteArray image;
    QString type;

    bool operator==(const uploadQueItem &) const = default;
};

// Coded by hand because the record coder has no bytes type: "image" is standard Base64 text. All
// four keys are required; "lineitem" decodes strictly like every record.
QJsonObject toJson(const uploadQueItem &item);
Result<uploadQueItem> uploadQueItemFromJson(const QJsonObject &json);

// "37.0%": the completed share times 100, rounded down, with one (always zero) fractional digit.
QString uploadProgressText(qint64 sent, qint64 total);

// A new UUID's text without "-": 32 characters. Upload secrets and new document ids.
QString newUploadSecret();

// The form the backend signs: {"method": "PUT", "uri": path}.
http::Params signatureForm(const QString &path);

// "/vemor-erp/IMAGE/" + category + "/" + name + "." + extension.
QString storagePath(const QString &category, const QString &name, const QString &extension);

// The store's toast, as the uploads use it.
struct ToastSink {
    // FirestoreManager::presentToast: queued, so it may be called from anywhere.
    std::function<void(ToastState, const QString &title, const QString &subtitle)> present;
    // Sets the hidden toast at once.
    std::function<void()> hide;
};

// The one road of bytes to the object store: a signature from the backend, the PUT with its
// toasts, and the image cache told of every object written. It writes no record: the Document
// records are the documents area's, and each area writes the address into its own records.
class Uploader {
public:
    static constexpr std::chrono::milliseconds defaultSignatureTimeout {5000};
    static constexpr int pictureLimit = 1800;
    static constexpr int avatarLimit = 500;

    struct Options {
        // Base URL of the backend (see backendsettings.h).
        QString backendHost;
        std::shared_ptr<storage::ObjectStore> objectStore;
        // Public base address of stored files ("pictureHost").
        QString publicBase;
        // FirestoreManager::jpegDataForUpload.
        std::function<std::optional<QByteArray>(const QImage &, int limit)> jpegData;
        ToastSink toasts;
        std::chrono::milliseconds signatureTimeout = defaultSignatureTimeout;
        // Seconds since 1970.
        std::function<qint64()> clock;
        // Told the address of each object written: a local object keeps its address when replaced,
        // so what shows the old picture must let it go.
        std::function<void(const QString &address)> written;
    };

    explicit Uploader(Options options);

    // GET <backend>/v1/compute/picUploadSignature?method=PUT&uri=<path>, without the signed
    // headers. Absent for any failure (printed); the status is not judged.
    QCoro::Task<std::optional<JsonResult>> requestUploadSignature(http::Params form);

    // One signed PUT as it is, without toasts; the object written is told.
    QCoro::Task<Result<void>> put(
        storage::SignedPut upload, std::function<void(qint64 sent, qint64 total)> progress = nullptr);

    // The PUT with its progress toasts; true exactly on HTTP status 200 (or a local write).
    QCoro::Task<bool> putObject(QString authorization, QString date, QByteArray bytes, QString secret,
        QString path, QString contentType);

    // The bytes to `path` under `secret`: the signature when the store is remote (refused without a
    // secret), the PUT, and the user's toasts ("上传中" first, hidden once stored, "请重试传图" with
    // the reason on failure). True once stored.
    QCoro::Task<bool> storeObject(QByteArray bytes, QString path, QString secret, QString contentType);

    // The user's picture under "/vemor-erp/IMAGE/User/<user id>.jpeg"; writes no record.
    QCoro::Task<std::optional<QString>> uploadAvatar(QString userId, QImage picture);

    // Files go to the local object folder: nothing to sign.
    bool isLocal() const { return m_options.objectStore->isLocal(); }
    // Where the object at `path` is read from with `secret`.
    QString publicAddress(const QString &path, const QString &secret) const;
    // A picture as JPEG bytes scaled to `limit`; none for a picture that gives none.
    std::optional<QByteArray> pictureBytes(const QImage &picture, int limit) const;
    // Seconds since 1970 by the uploader's clock.
    qint64 now() const;

    void present(ToastState state, const QString &title, const QString &subtitle) const;
    void hide() const;
    // Hides the toast on the next turn, after the queued progress toasts; not after the uploader is gone.
    void hideLater() const;

private:
    Options m_options;
    // Owns the queued toast hidings, so none runs after the uploader is gone.
    QObject m_context;
};
