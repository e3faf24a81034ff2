/*
 * Holds the rules of the data repairs as functions that touch no database; reading and writing are
 * the caller's work. missingKeyOf reduces a decode failure to one key name, and teamFieldRepair
 * turns such a name into a single field update. Old file documents take another path: an entry of
 * oldDocumentCollections tells convertOldDocument which category, type and bind list the converted
 * record gets. Where a function here returns an optional, an empty one means there is nothing to
 * repair or convert.
 */
#include "maintenance/data/repairrules.h"

#include "model/appset.h"
#include "model/dates.h"
#include "model/documentrecords.h"
#include "model/teamrecords.h"

#include <QJsonArray>

namespace repair {

std::optional<QString> missingKeyOf(const DecodeFailure &failure)
{
    if (failure.kind != DecodeFailure::Kind::KeyNotFound || failure.path.isEmpty()) return std::nullopt;
    // Only the part after the last dot is kept, so the parent is lost here and teamFieldRepair has
    // to put it back: "receiptTerm" becomes "invoiceSetting.receiptTerm" again.
    QString last = failure.path.section(u'.', -1);
    // A key inside a list element reads "items[2].name"; the element's index is no key.
    const qsizetype bracket = last.indexOf(u'[');
    // "items[2]" is cut to "items"; a bare "[0]" is cut to nothing, which the next check turns
    // into no key.
    if (bracket >= 0) last = last.left(bracket);
    if (last.isEmpty()) return std::nullopt;
    return last;
}

QJsonObject errorLogEntry(FeatureType kind, const QString &text, qint64 now, const QString &teamId)
{
    // The date text is derived from the same now as timeStamp, so the two cannot disagree.
    return QJsonObject {
        {QStringLiteral("type"), rawValue(kind)},
        {QStringLiteral("error"), text},
        {QStringLiteral("timeStamp"), now},
        {QStringLiteral("date"), shortDateString(now)},
        {QStringLiteral("teamId"), teamId},
    };
}

// Puts the word for the kind of record before one fixed sentence. Finance and transaction share a
// word, and a kind without a case of its own gets the general "数据", so a new FeatureType still
// yields a readable message.
QString repairFailedText(FeatureType kind)
{
    QString records;
    switch (kind) {
    case FeatureType::order:
        records = QStringLiteral("订单");
        break;
    case FeatureType::lineItem:
        records = QStringLiteral("子订单");
        break;
    case FeatureType::shipping:
        records = QStringLiteral("运单");
        break;
    case FeatureType::finance:
    case FeatureType::transaction:
        records = QStringLiteral("财务");
        break;
    case FeatureType::team:
        records = QStringLiteral("团队设置");
        break;
    case FeatureType::user:
        records = QStringLiteral("用户资料");
        break;
    case FeatureType::document:
        records = QStringLiteral("票据文档");
        break;
    default:
        records = QStringLiteral("数据");
        break;
    }
    return records + QStringLiteral("记录的旧格式未能修复，下次启动时将再试");
}

bool isRepairableTeam(const QString &teamId)
{
    return !teamId.isEmpty() && teamId != QLatin1String("demo");
}

const QList<OldDocumentCollection> &oldDocumentCollections()
{
    static const QList<OldDocumentCollection> collections {
        {QStringLiteral("Purchase"), DocumentCategory::taxDoc, QStringLiteral("Receipt"),
            QStringLiteral("purchase")},
        {QStringLiteral("Product"), DocumentCategory::productPic, QStringLiteral("none"),
            QStringLiteral("product")},
        {QStringLiteral("Receipt"), DocumentCategory::taxDoc, QStringLiteral("Receipt"),
            QStringLiteral("lineItem")},
        {QStringLiteral("OrderPic"), DocumentCategory::orderPic, QStringLiteral("none"),
            QStringLiteral("lineItem")},
        {QStringLiteral("Transaction"), DocumentCategory::taxDoc, QStringLiteral("Receipt"),
            QStringLiteral("transaction")},
    };
    return collections;
}

std::optional<QJsonObject> convertOldDocument(const OldDocumentCollection &from, const QJsonObject &old)
{
    // An absent key reads as Undefined and fails isString() just like a wrong type, so both are
    // refused before anything is converted. An empty string passes.
    for (const char *key : {"id", "url", "path", "TeamId", "bindId", "bindClientId"}) {
        if (!old.value(QLatin1String(key)).isString()) return std::nullopt;
    }
    const QJsonValue stamp = old.value(QLatin1String("timeStamp"));
    // JSON numbers are doubles, so the round trip through qint64 tests for a whole number:
    // 1650000000 is accepted, 1650000000.5 is refused rather than cut short.
    if (!stamp.isDouble() || stamp.toDouble() != double(qint64(stamp.toDouble()))) return std::nullopt;
    const qint64 timeStamp = qint64(stamp.toDouble());

    Document document;
    document.id = old.value(QLatin1String("id")).toString();
    document.url = old.value(QLatin1String("url")).toString();
    document.path = old.value(QLatin1String("path")).toString();
    document.category = from.target;
    document.timeStamp = timeStamp;
    document.TeamId = old.value(QLatin1String("TeamId")).toString();
    // The old record has one time only; it also supplies the document's date and, through
    // fiscalMonthString, its month.
    document.meta.date = timeStamp;
    document.meta.physicalMonth = fiscalMonthString(timeStamp);
    // From here to the amount nothing is read from the old document: each converted record gets
    // these same values.
    document.meta.validForTax = false;
    document.meta.ext = QStringLiteral("jpeg");
    document.meta.docNum.clear();
    document.meta.issuer.clear();
    document.meta.amount = Decimal();
    document.meta.type = from.type;
    const QString bindId = old.value(QLatin1String("bindId")).toString();
    // The words compared here must match the bindList entries of oldDocumentCollections().
    // Whatever is not one of the first three goes to bind.transaction, so a new list needs its own
    // branch.
    if (from.bindList == QLatin1String("purchase"))
        document.bind.purchase = {bindId};
    else if (from.bindList == QLatin1String("product"))
        document.bind.product = {bindId};
    else if (from.bindList == QLatin1String("lineItem"))
        document.bind.lineItem = {bindId};
    else
        document.bind.transaction = {bindId};
    const QString clientId = old.value(QLatin1String("bindClientId")).toString();
    // Without a client the list keeps its default instead of gaining an empty id.
    if (!clientId.isEmpty()) document.bind.client = {clientId};
    return toJson(document);
}

std::optional<TeamFieldRepair> teamFieldRepair(const QString &missingKey)
{
    // A top-level key is its own field name; nested ones below are given with their parent, so
    // that the update reaches the one field inside it.
    if (missingKey == QLatin1String("teamVersion")) return TeamFieldRepair {missingKey, 2.23};
    if (missingKey == QLatin1String("receiptTerm"))
        return TeamFieldRepair {QStringLiteral("invoiceSetting.receiptTerm"), QString()};
    if (missingKey == QLatin1String("fashionSeason"))
        return TeamFieldRepair {QStringLiteral("preference.fashionSeason"),
            QJsonArray {QStringLiteral("22SS"), QStringLiteral("22FW")}};
    // A team document without the list at all fails to decode on "shippingStatus"; it gets the same
    // defaults as a list that still holds the retired status.
    if (missingKey == QLatin1String("preference.shippingStatus")
        || missingKey == QLatin1String("shippingStatus"))
        return TeamFieldRepair {QStringLiteral("preference.shippingStatus"),
            QJsonArray::fromStringList(AppSet::shippingStatus())};
    // The whole block is missing, so a default InvoiceSetting is written in one piece. This is the
    // only repair that sets forgetCachedTeam.
    if (missingKey == QLatin1String("invoiceSetting"))
        return TeamFieldRepair {missingKey, toDictionary(InvoiceSetting {}), true};
    // The false is the value to store, not the forgetCachedTeam flag, which stays at its default.
    if (missingKey == QLatin1String("qrcodePayment"))
        return TeamFieldRepair {QStringLiteral("preference.qrcodePayment"), false};
    return std::nullopt;
}

} // namespace repair
