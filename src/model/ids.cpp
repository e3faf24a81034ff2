/*
 * Makes record ids from random UUIDs and reads the system clock.
 */
#include "model/ids.h"

#include <QDateTime>
#include <QUuid>

QString newUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString newLabelId()
{
    // Id128 text has 32 hex digits without hyphens, so 20 remain.
    return QUuid::createUuid().toString(QUuid::Id128).left(20).toUpper();
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}
