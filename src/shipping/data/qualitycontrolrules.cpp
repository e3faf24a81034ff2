/*
 * Works out what the gallery shows from plain values, without keeping any state. The picture
 * functions filter a list of documents by line item, the label functions shape the text of a tile,
 * and toggleDeletion edits the caller's selection in place.
 */
#include "shipping/data/qualitycontrolrules.h"

#include <algorithm>

qint64 retentionDaysLeft(qint64 timeStamp, qint64 now)
{
    // 365 in the very second of the upload; 90000 seconds later 31446000 / 86400 gives 363.
    return (timeStamp + kPictureRetentionSeconds - now) / kDaySeconds;
}

QList<Document> picturesOfLineItem(const QList<Document> &documents, const QString &lineItemId)
{
    QList<Document> shown;
    for (const Document &document : documents)
        if (document.bind.lineItem.contains(lineItemId)) shown.append(document);
    std::stable_sort(shown.begin(), shown.end(),
        [](const Document &a, const Document &b) { return a.timeStamp > b.timeStamp; });
    return shown;
}

int pictureCountOfLineItem(const QList<Document> &documents, const QString &lineItemId)
{
    // The same test as in picturesOfLineItem, so the count on a tile matches the grid. A picture
    // bound to two line items counts for both.
    return int(std::count_if(documents.cbegin(), documents.cend(),
        [&](const Document &document) { return document.bind.lineItem.contains(lineItemId); }));
}

QString firstSizeNotation(const QString &size)
{
    // Skipping empty parts makes "/M/38" give "M" rather than an empty text.
    const QStringList parts = size.split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.first();
}

QString clientLabel(const Client &client)
{
    const QString number = client.clientId != 0 ? QString::number(client.clientId) : QStringLiteral("无客户");
    return number + QLatin1Char(' ') + client.name;
}

Client clientOfLineItem(const QList<Client> &clients, const QString &bindContact, const Client &current)
{
    const auto found = std::find_if(
        clients.cbegin(), clients.cend(), [&](const Client &client) { return client.id == bindContact; });
    return found != clients.cend() ? *found : current;
}

void toggleDeletion(QList<Document> &selection, const Document &picture)
{
    if (selection.contains(picture)) {
        selection.removeIf([&](const Document &entry) { return entry.id == picture.id; });
        return;
    }
    selection.append(picture);
}

int lineItemStripRows(qsizetype lineItems)
{
    // An empty gallery still gets one row.
    return lineItems <= 2 ? 1 : 2;
}
