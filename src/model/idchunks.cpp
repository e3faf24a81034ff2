#include "model/idchunks.h"

QList<QStringList> chunked(const QStringList &values, qsizetype size)
{
    QList<QStringList> chunks;
    if (size <= 0) return chunks;
    for (qsizetype at = 0; at < values.size(); at += size)
        chunks.append(values.mid(at, size));
    return chunks;
}
