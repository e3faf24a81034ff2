#pragma once

#include "model/coding.h"
#include "model/enums.h"
#include "model/teamrecords.h"

#include <QString>
#include <qcoro/qcorotask.h>

// The schema repair of stored records of older layouts. The maintenance area implements it; the store
// only hands failures over, so a store without one just prints them.
class SchemaRepair {
public:
    virtual ~SchemaRepair() = default;

    // A stored record of `kind` did not decode: repairs documents of that kind when a key is missing
    // and logs the error in the team's error log. Starts its work without waiting.
    virtual void handleDecodeError(const AppTeam &team, const DecodeFailure &failure, FeatureType kind) = 0;

    // Rewrites the team's document records kept in the older layout. True only when every older
    // document was read and every batch committed: then, and only then, the team counts as current.
    virtual QCoro::Task<bool> repairDocuments(AppTeam team, QString missingKey) = 0;

    // Repairs one key of the stored team document (for example "preference.shippingStatus").
    virtual void repairMissingKey(const AppTeam &team, const QString &key, FeatureType kind) = 0;
};
