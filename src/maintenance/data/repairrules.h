#pragma once

#include "model/coding.h"
#include "model/enums.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace repair {

// The repairs bring the documents of one team up to the current layout. They commit in groups no
// larger than these, well under the database's limit of writes in one batch.
inline constexpr int kDocumentGroup = 199;
inline constexpr int kRecordGroup = 200;

// The name of the key whose absence made a decode fail: the innermost one of a nested path
// ("invoiceSetting.receiptTerm" gives "receiptTerm"); none for every other failure.
std::optional<QString> missingKeyOf(const DecodeFailure &failure);

// One entry of the team's error log.
QJsonObject errorLogEntry(FeatureType kind, const QString &text, qint64 now, const QString &teamId);

// What the user is told, once per kind of record, when a repair did not finish: the stored records
// stay in their older layout and the repair is tried again at the next start.
inline const QString kRepairFailedTitle = QStringLiteral("数据修复未完成");
QString repairFailedText(FeatureType kind);

// The teams whose data the repairs leave alone: none loaded, and the demo's built-in data.
bool isRepairableTeam(const QString &teamId);

// How the files of an older per-purpose collection map onto the current document layout.
struct OldDocumentCollection {
    QString source;
    QString target;
    QString type; // meta.type of the converted record
    QString bindList; // the list of `bind` that receives the old bindId
};
// In the order the repair visits them.
const QList<OldDocumentCollection> &oldDocumentCollections();

// The current record for an old file document, as the whole document to set; none when the old
// document lacks one of the keys read or holds another type there (it is left as it is).
std::optional<QJsonObject> convertOldDocument(const OldDocumentCollection &from, const QJsonObject &old);

// The single update that the team repair writes for a missing key; none for keys it leaves alone.
struct TeamFieldRepair {
    QString field;
    QJsonValue value;
    bool forgetCachedTeam = false;
};
std::optional<TeamFieldRepair> teamFieldRepair(const QString &missingKey);

} // namespace repair
