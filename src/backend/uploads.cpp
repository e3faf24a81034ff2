/*
 * Brings bytes or a picture into the object store and keeps the user informed through toasts.
 * storeObject() and uploadAvatar() drive a whole upload: they fetch a signature from the backend
 * unless the store is local, pass it to putObject(), and choose the toast that ends the run.
 * putObject() adds the progress toasts and goes through put(), which reports the public address of
 * a stored object. Running uploads come back to the uploader's members after a wait, so the
 * uploader must outlive them. The free functions code queue items and build the texts, secrets and
 * paths.
 */
#include "backend/uploads.h"

#include "model/dates.h"
#include "platform/storage/objectstore.h"

#include <QDebug>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>
#include <algorithm>

QJsonObject toJson(const uploadQueItem &item)
{
    return QJsonObject {
        {QStringLiteral("id"), item.id},
        {QStringLiteral("lineitem"), toJson(item.lineitem)},
        {QStringLiteral("image"), QString::fromLatin1(item.image.toBase64())},
        {QStringLiteral("type"), item.type},
    };
}

// Stops at the first key that is missing or wrong and names it in a DataLoss error, so a caller
// gets either a complete item or none.
Result<uploadQueItem> uploadQueItemFromJson(const QJsonObject &json)
{
    const auto fail = [](const QString &why) { return makeError(ErrorCode::DataLoss, why); };
    uploadQueItem item;
    const QJsonValue id = json.value(QStringLiteral("id"));
    if (!id.isString()) return fail(QStringLiteral("key \"id\" missing or not a text"));
    item.id = id.toString();
    // Checked apart from the decoding so that an absent key is reported as such and not as a
    // malformed line item.
    if (!json.contains(QStringLiteral("lineitem")))
        return fail(QStringLiteral("key not found: \"lineitem\""));
    Result<OrderLineItem> lineItem = fromJson<OrderLineItem>(json.value(QStringLiteral("lineitem")));
    if (!lineItem) return fail(QStringLiteral("lineitem: ") + lineItem.error().message);
    item.lineitem = std::move(lineItem).value();
    const QJsonValue image = json.value(QStringLiteral("image"));
    if (!image.isString()) return fail(QStringLiteral("key \"image\" missing or not a text"));
    // The aborting option matters: by default Qt skips characters outside the Base64 alphabet and
    // would return damaged image bytes as a success. An empty text is still valid and gives an
    // empty image.
    const auto bytes = QByteArray::fromBase64Encoding(
        image.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) return fail(QStringLiteral("key \"image\" is not Base64"));
    item.image = *bytes;
    const QJsonValue type = json.value(QStringLiteral("type"));
    if (!type.isString()) return fail(QStringLiteral("key \"type\" missing or not a text"));
    item.type = type.toString();
    return item;
}

// For 1 of 3 the integer division 100 / 3 gives 33, shown as "33.0%". A total of zero or below, as
// when the size is unknown, gives "0.0%", and a count beyond the total stays at "100.0%".
QString uploadProgressText(qint64 sent, qint64 total)
{
    // Whole numbers, so 29 of 100 reads 29.0% and not 28.0% as 0.29 * 100 would in floating point.
    const qint64 percent = total > 0 ? std::clamp<qint64>(sent * 100 / total, 0, 100) : 0;
    return QString::number(double(percent), 'f', 1) + u'%';
}

// Id128 is the form without braces and hyphens, leaving hexadecimal digits, whose letters are then
// put in upper case.
QString newUploadSecret()
{
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

http::Params signatureForm(const QString &path)
{
    return {{QStringLiteral("method"), QStringLiteral("PUT")}, {QStringLiteral("uri"), path}};
}

// The parts are joined as given, so the extension comes without its dot: "A", "b" and "pdf" give
// "/vemor-erp/IMAGE/A/b.pdf".
QString storagePath(const QString &category, const QString &name, const QString &extension)
{
    return QStringLiteral("/vemor-erp/IMAGE/") + category + u'/' + name + u'.' + extension;
}

Uploader::Uploader(Options options)
    : m_options(std::move(options))
{
    // The store is used without a null check everywhere below, so it is a precondition; the
    // assertion is active in debug builds only. The clock is optional and gets a default here,
    // because calling an empty std::function throws.
    Q_ASSERT(m_options.objectStore);
    if (!m_options.clock) m_options.clock = nowSeconds;
}

// Without a sink the call does nothing, so uploads also run where no toast can be shown.
void Uploader::present(ToastState state, const QString &title, const QString &subtitle) const
{
    if (m_options.toasts.present) m_options.toasts.present(state, title, subtitle);
}

void Uploader::hide() const
{
    if (m_options.toasts.hide) m_options.toasts.hide();
}

void Uploader::hideLater() const
{
    // The timer holds its own copy of the function and is bound to m_context, whose destruction
    // cancels a call still pending.
    if (m_options.toasts.hide) QTimer::singleShot(0, &m_context, m_options.toasts.hide);
}

qint64 Uploader::now() const
{
    return m_options.clock();
}

QString Uploader::publicAddress(const QString &path, const QString &secret) const
{
    return m_options.objectStore->publicAddress(m_options.publicBase, path, secret);
}

std::optional<QByteArray> Uploader::pictureBytes(const QImage &picture, int limit) const
{
    return m_options.jpegData ? m_options.jpegData(picture, limit) : std::nullopt;
}

// Sends directly through http::send() and not through Network, with a timeout of its own. A bad
// address, a transport failure and an undecodable body all end in the same empty result; the
// printed line tells them apart.
QCoro::Task<std::optional<JsonResult>> Uploader::requestUploadSignature(http::Params form)
{
    const QString address
        = http::appendQuery(m_options.backendHost + QStringLiteral("/v1/compute/picUploadSignature"), form);
    const auto url = http::parseUrl(address);
    if (!url) {
        qDebug() << "upload signature: no backend address" << address;
        co_return std::nullopt;
    }
    http::Request request;
    request.method = http::Method::Get;
    request.url = *url;
    request.timeout = m_options.signatureTimeout;
    const Result<http::Response> response = co_await http::send(std::move(request));
    if (!response) {
        qDebug() << "upload signature:" << response.error().message;
        co_return std::nullopt;
    }
    // Since the status is not looked at, this decoding is what turns an error page into a failure.
    Result<JsonResult> signature = decodeRecord<JsonResult>(response->body);
    if (!signature) {
        qDebug() << "upload signature:" << signature.error().message;
        co_return std::nullopt;
    }
    co_return std::move(signature).value();
}

QCoro::Task<Result<void>> Uploader::put(
    storage::SignedPut upload, std::function<void(qint64 sent, qint64 total)> progress)
{
    // Worked out before the PUT, because the upload, with its path and secret, is moved away in
    // the next statement.
    const QString address = publicAddress(upload.path, upload.secret);
    const Result<void> stored = co_await m_options.objectStore->put(std::move(upload), std::move(progress));
    if (stored && m_options.written) m_options.written(address);
    co_return stored;
}

// Shows the start and the progress but no final toast: after either outcome the last progress
// toast is left for the caller to replace or hide. The reason for a failure is only printed, as
// the caller just gets false.
QCoro::Task<bool> Uploader::putObject(
    QString authorization, QString date, QByteArray bytes, QString secret, QString path, QString contentType)
{
    present(ToastState::loading, QStringLiteral("上传图片"), QStringLiteral("请稍等"));
    storage::SignedPut upload;
    upload.authorization = std::move(authorization);
    upload.date = std::move(date);
    upload.contentType = std::move(contentType);
    upload.secret = std::move(secret);
    upload.path = std::move(path);
    upload.bytes = std::move(bytes);
    // Captures the uploader by pointer and may be called as long as the PUT runs.
    const auto progress = [this](qint64 sent, qint64 total) {
        present(ToastState::loading, QStringLiteral("上传图片"), uploadProgressText(sent, total));
    };
    const Result<void> stored = co_await put(std::move(upload), progress);
    if (!stored) qDebug() << "upload:" << stored.error().message;
    co_return bool(stored);
}

QCoro::Task<bool> Uploader::storeObject(QByteArray bytes, QString path, QString secret, QString contentType)
{
    present(ToastState::loading, QStringLiteral("上传中"), QStringLiteral("请稍等"));
    // Stays empty for a local store, which therefore receives an empty authorization and date.
    JsonResult signature;
    if (!m_options.objectStore->isLocal()) {
        // Without a secret the file would be readable by anyone who guesses its path.
        if (secret.isEmpty()) {
            qDebug() << "upload refused: address without secret" << path;
            present(ToastState::faild, QStringLiteral("请重试传图"), QStringLiteral("无法获得签名"));
            co_return false;
        }
        // Asked for the same path that the PUT uses below, since the signature covers the path.
        const std::optional<JsonResult> answer = co_await requestUploadSignature(signatureForm(path));
        if (!answer) {
            present(ToastState::faild, QStringLiteral("请重试传图"), QStringLiteral("无法获得签名"));
            co_return false;
        }
        signature = *answer;
    }
    const bool uploaded = co_await putObject(
        signature.result, signature.date, std::move(bytes), std::move(secret), std::move(path), contentType);
    if (!uploaded) {
        present(ToastState::faild, QStringLiteral("请重试传图"), QStringLiteral("网络不佳"));
        co_return false;
    }
    hide();
    co_return true;
}

// The path depends on the user id alone, so a new picture goes to the same path as the one before,
// under a fresh secret. The secret is not handed out separately; the caller must keep the returned
// address.
QCoro::Task<std::optional<QString>> Uploader::uploadAvatar(QString userId, QImage picture)
{
    present(ToastState::loading, QStringLiteral("上传头像中"), QStringLiteral("请稍等"));
    const QString secret = newUploadSecret();
    const QString path = QStringLiteral("/vemor-erp/IMAGE/User/") + userId + QStringLiteral(".jpeg");
    const std::optional<QByteArray> jpeg = pictureBytes(picture, avatarLimit);

    // Starts as a present but empty signature so that a local store passes the check below; for a
    // remote store the answer replaces it and may be absent.
    std::optional<JsonResult> signature = JsonResult {};
    if (!m_options.objectStore->isLocal()) signature = co_await requestUploadSignature(signatureForm(path));
    // Tested before the signature, so when both are missing the user reads that the picture is
    // wrong and not that signing failed.
    if (!jpeg) {
        present(ToastState::faild, QStringLiteral("请重试传图"), QStringLiteral("图片不正确"));
        co_return std::nullopt;
    }
    if (!signature) {
        present(ToastState::faild, QStringLiteral("请重试传图"), QStringLiteral("无法获得签名"));
        co_return std::nullopt;
    }
    const bool uploaded = co_await putObject(
        signature->result, signature->date, *jpeg, secret, path, QStringLiteral("image/jpeg"));
    if (!uploaded) {
        present(ToastState::faild, QStringLiteral("请重试传图"), QStringLiteral("网络不佳"));
        co_return std::nullopt;
    }
    hide();
    co_return publicAddress(path, secret);
}
