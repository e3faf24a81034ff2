#include "backend/uploads.h"

#include "model/dates.h"
#include "model/docpaths.h"
#include "model/ids.h"
#include "platform/docdb/docdb.h"
#include "platform/storage/objectstore.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <memory>
#include <vector>

QJsonObject toJson(const uploadQueItem &item)
{
    return QJsonObject {
        {QStringLiteral("id"), item.id},
        {QStringLiteral("lineitem"), toJson(item.lineitem)},
        {QStringLiteral("image"), QString::fromLatin1(item.image.toBase64())},
        {QStringLiteral("type"), item.type},
    };
}

Result<uploadQueItem> uploadQueItemFromJson(const QJsonObject &json)
{
    const auto fail = [](const QString &why) { return makeError(ErrorCode::DataLoss, why); };
    uploadQueItem item;
    const QJsonValue id = json.value(QStringLiteral("id"));
    if (!id.isString()) return fail(QStringLiteral("key \"id\" missing or not a text"));
    item.id = id.toString();
    if (!json.contains(QStringLiteral("lineitem")))
        return fail(QStringLiteral("key not found: \"lineitem\""));
    Result<OrderLineItem> lineItem = fromJson<OrderLineItem>(json.value(QStringLiteral("lineitem")));
    if (!lineItem) return fail(QStringLiteral("lineitem: ") + lineItem.error().message);
    item.lineitem = std::move(lineItem).value();
    const QJsonValue image = json.value(QStringLiteral("image"));
    if (!image.isString()) return fail(QStringLiteral("key \"image\" missing or not a text"));
    const auto bytes = QByteArray::fromBase64Encoding(
        image.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) return fail(QStringLiteral("key \"image\" is not Base64"));
    item.image = *bytes;
    const QJsonValue type = json.value(QStringLiteral("type"));
    if (!type.isString()) return fail(QStringLiteral("key \"type\" missing or not a text"));
    item.type = type.toString();
    return item;
}

QString uploadProgressText(qint64 sent, qint64 total)
{
    // Whole numbers, so 29 of 100 reads 29.0% and not 28.0% as 0.29 * 100 would in floating point.
    const qint64 percent = total > 0 ? std::clamp<qint64>(sent * 100 / total, 0, 100) : 0;
    return QString::number(double(percent), 'f', 1) + u'%';
}

QString newUploadSecret()
{
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

http::Params signatureForm(const QString &path)
{
    return {{QStringLiteral("method"), QStringLiteral("PUT")}, {QStringLiteral("uri"), path}};
}

QString storagePath(const QString &category, const QString &name, const QString &extension)
{
    return QStringLiteral("/vemor-erp/IMAGE/") + category + u'/' + name + u'.' + extension;
}

Uploader::Uploader(Options options)
    : m_options(std::move(options))
{
    Q_ASSERT(m_options.objectStore);
    if (!m_options.clock) m_options.clock = nowSeconds;
}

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
    if (m_options.toasts.hide) QTimer::singleShot(0, &m_context, m_options.toasts.hide);
}

qint64 Uploader::now() const
{
    return m_options.clock();
}

QString Uploader::teamId() const
{
    return m_options.currentTeamId ? m_options.currentTeamId() : QString();
}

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
    Result<JsonResult> signature = decodeRecord<JsonResult>(response->body);
    if (!signature) {
        qDebug() << "upload signature:" << signature.error().message;
        co_return std::nullopt;
    }
    co_return std::move(signature).value();
}

QCoro::Task<bool> Uploader::putObject(
    QString authorization, QString date, QByteArray bytes, QString secret, QString path, QString contentType)
{
    present(ToastState::loading, QStringLiteral("上传图片"), QStringLiteral("请稍等"));
    const QString address = m_options.objectStore->publicAddress(m_options.publicBase, path, secret);
    storage::SignedPut upload;
    upload.authorization = std::move(authorization);
    upload.date = std::move(date);
    upload.contentType = std::move(contentType);
    upload.secret = std::move(secret);
    upload.path = std::move(path);
    upload.bytes = std::move(bytes);
    const auto progress = [this](qint64 sent, qint64 total) {
        present(ToastState::loading, QStringLiteral("上传图片"), uploadProgressText(sent, total));
    };
    const Result<void> stored = co_await m_options.objectStore->put(std::move(upload), progress);
    if (!stored) qDebug() << "upload:" << stored.error().message;
    if (stored && m_options.written) m_options.written(address);
    co_return bool(stored);
}

QCoro::Task<std::optional<QString>> Uploader::uploadDocumentData(QByteArray bytes, Document document)
{
    present(ToastState::loading, QStringLiteral("上传中"), QStringLiteral("请稍等"));
    const bool remote = !m_options.objectStore->isLocal();
    const QString secret = document.url.split(u'!', Qt::SkipEmptyParts).value(1);

    JsonResult signature;
    if (remote) {
        // Without a secret the file would be readable by anyone who guesses its path.
        if (secret.isEmpty()) {
            qDebug() << "upload refused: address without secret" << document.url;
            present(ToastState::faild, QStringLiteral("请重试传图"), QStringLiteral("无法获得签名"));
            co_return std::nullopt;
        }
        const std::optional<JsonResult> answer
            = co_await requestUploadSignature(signatureForm(document.path));
        if (!answer) {
            present(ToastState::faild, QStringLiteral("请重试传图"), QStringLiteral("无法获得签名"));
            co_return std::nullopt;
        }
        signature = *answer;
    }

    const QString contentType
        = document.meta.ext == u"pdf" ? QStringLiteral("application/pdf") : QStringLiteral("image/jpeg");
    const bool uploaded = co_await putObject(
        signature.result, signature.date, std::move(bytes), secret, document.path, contentType);
    if (!uploaded) {
        present(ToastState::faild, QStringLiteral("请重试传图"), QStringLiteral("网络不佳"));
        co_return std::nullopt;
    }
    hide();

    const Result<void> written = saveRecord(document);
    if (!written) {
        // The file is stored, but without its record nothing lists it: the upload has not succeeded.
        qDebug().noquote() << "Error writing document record: " + written.error().message;
        present(ToastState::faild, QStringLiteral("请重试传图"), QStringLiteral("无法保存记录"));
        co_return std::nullopt;
    }
    co_return document.url;
}

Result<void> Uploader::saveRecord(const Document &document) const
{
    if (!m_options.db) return makeError(ErrorCode::FailedPrecondition, QStringLiteral("no database"));
    // The record goes under the current team, whatever the document's own TeamId says.
    const QString path = docpath::document(teamId(), document.category, document.id);
    return m_options.db->document(path).set(toJson(document), docdb::SetOptions::merge());
}

void Uploader::writeAddress(const QString &category, const Product &product, const OrderLineItem &lineItem,
    const QString &url, const QString &path) const
{
    // The owning record may not exist yet (a line item still being entered): its update may fail
    // and the address is returned all the same.
    if (!m_options.db) return;
    if (category == DocumentCategory::orderPic) {
        const QString document = docpath::lineItem(teamId(), lineItem.bindOrder, lineItem.id);
        (void)m_options.db->document(document).update(
            {{QStringLiteral("image"), url}, {QStringLiteral("imageRef"), path}});
    } else if (category == DocumentCategory::productPic) {
        const QString document = docpath::product(product.teamId, product.id);
        (void)m_options.db->document(document).update({{QStringLiteral("meta.image"), url}});
    }
}

QCoro::Task<std::optional<QString>> Uploader::uploadCounted(
    QByteArray bytes, Document document, std::shared_ptr<int> finished, int total)
{
    std::optional<QString> url = co_await uploadDocumentData(std::move(bytes), std::move(document));
    ++*finished;
    present(
        ToastState::loading, QStringLiteral("上传图片"), QStringLiteral("%1/%2").arg(*finished).arg(total));
    co_return url;
}

QCoro::Task<QList<Document>> Uploader::uploadFile(QList<QUrl> files, documentTaxTypes taxType,
    QString category, DocumentBindRelation bind, QString documentId, qint64 date, DocumentMeta meta)
{
    if (files.isEmpty()) co_return QList<Document>();
    present(ToastState::loading, QStringLiteral("上传中"), QStringLiteral("请稍等"));

    QList<std::pair<Document, QByteArray>> pending;
    for (const QUrl &file : std::as_const(files)) {
        QFile in(file.toLocalFile());
        if (!in.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = in.readAll();
        if (in.error() != QFileDevice::NoError) continue;
        Document document;
        document.id = pending.isEmpty() && !documentId.isEmpty() ? documentId : newUploadSecret();
        const QString extension = QFileInfo(file.path()).suffix();
        document.path = storagePath(category, document.id, extension);
        document.url
            = m_options.objectStore->publicAddress(m_options.publicBase, document.path, newUploadSecret());
        document.category = category;
        document.timeStamp = now();
        document.TeamId = teamId();
        document.meta.date = date;
        document.meta.physicalMonth = fiscalMonthString(date);
        document.meta.validForTax = meta.validForTax;
        document.meta.docNum = meta.docNum;
        document.meta.issuer = meta.issuer;
        document.meta.amount = meta.amount;
        document.meta.ext = extension;
        document.meta.type
            = taxType == documentTaxTypes::Receipt ? QStringLiteral("Receipt") : QStringLiteral("Invoice");
        document.bind = bind;
        pending.append({std::move(document), bytes});
    }

    // Every upload starts at once; each one counts itself when it ends, in the order they end.
    const int total = int(pending.size());
    auto finished = std::make_shared<int>(0);
    std::vector<QCoro::Task<std::optional<QString>>> running;
    running.reserve(pending.size());
    for (const auto &[document, bytes] : std::as_const(pending))
        running.push_back(uploadCounted(bytes, document, finished, total));

    QList<Document> stored;
    for (qsizetype i = 0; i < qsizetype(running.size()); ++i) {
        const std::optional<QString> url = co_await std::move(running[i]);
        if (url) stored.append(pending[i].first);
    }
    // The last progress count would hide each failure's own toast: a file not stored is told last.
    if (const qsizetype missing = files.size() - stored.size(); missing > 0)
        present(ToastState::faild, QStringLiteral("上传失败"),
            QStringLiteral("%1 个文件未上传，请重试").arg(missing));
    else
        hideLater();
    co_return stored;
}

QCoro::Task<std::optional<QString>> Uploader::uploadImage(
    QImage picture, Product product, OrderLineItem lineItem, QString category)
{
    const std::optional<QByteArray> jpeg
        = m_options.jpegData ? m_options.jpegData(picture, pictureLimit) : std::nullopt;
    if (!jpeg) co_return std::nullopt;

    const QString secret = newUploadSecret();
    const qint64 time = now();
    Document document;
    if (category == DocumentCategory::orderPic) {
        document.id = lineItem.id;
        document.bind.order = {lineItem.bindOrder};
        document.bind.lineItem = {lineItem.id};
        document.bind.client = {lineItem.bindContact};
        document.bind.brand = {lineItem.brand};
    } else if (category == DocumentCategory::productPic) {
        document.id = product.id;
        document.bind.product = {product.id};
        const QList<Brand> brands = m_options.brandList ? m_options.brandList() : QList<Brand>();
        const bool known = std::any_of(brands.cbegin(), brands.cend(),
            [&](const Brand &brand) { return brand.name == product.meta.bindBrand; });
        // An unknown brand still binds one (empty) id, as older records do.
        document.bind.brand = {known ? product.meta.bindBrand : QString()};
    } else {
        document.id = secret;
    }
    document.path = storagePath(category, document.id, QStringLiteral("jpeg"));
    document.url = m_options.objectStore->publicAddress(m_options.publicBase, document.path, secret);
    document.category = category;
    document.timeStamp = time;
    document.TeamId = teamId();
    document.meta.date = time;
    document.meta.physicalMonth = fiscalMonthString(time);
    document.meta.validForTax = false;
    document.meta.ext = QStringLiteral("jpeg");
    document.meta.docNum.clear();
    document.meta.issuer.clear();
    document.meta.amount = Decimal();
    document.meta.type = QStringLiteral("none");

    const std::optional<QString> url = co_await uploadDocumentData(*jpeg, document);
    if (!url) co_return std::nullopt;

    writeAddress(category, product, lineItem, *url, document.path);
    hideLater();
    co_return url;
}

QCoro::Task<std::optional<QString>> Uploader::uploadAvatar(QString userId, QImage picture)
{
    present(ToastState::loading, QStringLiteral("上传头像中"), QStringLiteral("请稍等"));
    const QString secret = newUploadSecret();
    const QString path = QStringLiteral("/vemor-erp/IMAGE/User/") + userId + QStringLiteral(".jpeg");
    const std::optional<QByteArray> jpeg
        = m_options.jpegData ? m_options.jpegData(picture, avatarLimit) : std::nullopt;

    std::optional<JsonResult> signature = JsonResult {};
    if (!m_options.objectStore->isLocal()) signature = co_await requestUploadSignature(signatureForm(path));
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
    co_return m_options.objectStore->publicAddress(m_options.publicBase, path, secret);
}
