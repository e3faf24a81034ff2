#pragma once

#include "model/brandrecords.h"
#include "model/coding.h"
#include "model/documentrecords.h"
#include "model/enums.h"
#include "model/orderrecords.h"
#include "model/productrecords.h"
#include "platform/http/http.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace docdb {
class Database;
}
namespace storage {
class ObjectStore;
}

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

// Pictures and documents to the object store with a signature from the backend, and their
// Document records. The store delegates its upload operations here.
class Uploader {
public:
    static constexpr std::chrono::milliseconds defaultSignatureTimeout {5000};
    static constexpr int pictureLimit = 1800;
    static constexpr int avatarLimit = 500;

    struct Options {
        // Base URL of the backend (see backendsettings.h).
        QString backendHost;
        storage::ObjectStore *objectStore = nullptr; // not owned
        // Public base address of stored files ("pictureHost").
        QString publicBase;
        docdb::Database *db = nullptr; // not owned
        std::function<QString()> currentTeamId;
        std::function<QList<Brand>()> brandList;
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

    // The PUT with its progress toasts; true exactly on HTTP status 200 (or a local write).
    QCoro::Task<bool> putObject(QString authorization, QString date, QByteArray bytes, QString secret,
        QString path, QString contentType);

    // Signature, PUT and the Document record under DOCUMENTS/<current team>/<category>/<id>, with
    // the user's toasts. The record's address on success; absent when any step failed, the record
    // write included.
    QCoro::Task<std::optional<QString>> uploadDocumentData(QByteArray bytes, Document document);

    // Files picked on disk as Documents of one category, uploaded in parallel with a "k/n" toast.
    // Unreadable files are skipped. A caller's document id names the first file; further files get
    // new ids so that none overwrites another. Gives the records that were stored.
    QCoro::Task<QList<Document>> uploadFile(QList<QUrl> files, documentTaxTypes taxType, QString category,
        DocumentBindRelation bind, QString documentId, qint64 date, DocumentMeta meta);

    // A line-item ("OrderPic") or product ("ProductPic") picture, or one of another category; writes
    // the address into the line item or product. The public address, or absent.
    QCoro::Task<std::optional<QString>> uploadImage(
        QImage picture, Product product, OrderLineItem lineItem, QString category);

    // The user's picture under "/vemor-erp/IMAGE/User/<user id>.jpeg"; writes no record.
    QCoro::Task<std::optional<QString>> uploadAvatar(QString userId, QImage picture);

private:
    QCoro::Task<std::optional<QString>> uploadCounted(
        QByteArray bytes, Document document, std::shared_ptr<int> finished, int total);
    Result<void> saveRecord(const Document &document) const;
    void writeAddress(const QString &category, const Product &product, const OrderLineItem &lineItem,
        const QString &url, const QString &path) const;
    void present(ToastState state, const QString &title, const QString &subtitle) const;
    void hide() const;
    void hideLater() const;
    qint64 now() const;
    QString teamId() const;

    Options m_options;
    // Owns the queued toast hidings, so none runs after the uploader is gone.
    QObject m_context;
};
