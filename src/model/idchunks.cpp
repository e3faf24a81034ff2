/*
 * Splits id lists into query-sized runs and drops repeats while keeping order.
 */
#include "model/idchunks.h"

#include <QSet>

QList<QStringList> chunked(const QStringList &values, qsizetype size)
{
    QList<QStringList> chunks;
    // A step of 0 would never end the loop below.
    if (size <= 0) return chunks;
    // With 25 values and size 10 the runs hold 10, 10 and 5.
    for (qsizetype at = 0; at < values.size(); at += size)
        chunks.append(values.mid(at, size));
    return chunks;
}

QStringList uniqueStrings(const QStringList &values)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString &value : values) {
        if (seen.contains(value)) continue;
        seen.insert(value);
        unique.append(value);
    }
    return unique;
}
