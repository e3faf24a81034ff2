#pragma once

#include "model/clientrecords.h"
#include "model/documentrecords.h"

#include <QList>
#include <QString>

// The pure rules of the quality-control gallery: which pictures a line item shows, how long they
// are kept, and what its tile reads. No clock: callers pass the time.

inline constexpr qint64 kPictureRetentionSeconds = 31536000; // 365 days
inline constexpr qint64 kDaySeconds = 86400;

// Whole days of a picture's one-year retention left at `now` (seconds), truncated toward zero: 364
// just after the upload, 0 from a day before the end until a day after it, negative from then on.
qint64 retentionDaysLeft(qint64 timeStamp, qint64 now);

// The pictures bound to the line item, newest first; pictures of equal time keep their order.
QList<Document> picturesOfLineItem(const QList<Document> &documents, const QString &lineItemId);
int pictureCountOfLineItem(const QList<Document> &documents, const QString &lineItemId);

// The first non-empty notation of a size that holds several separated by "/"; empty when none.
QString firstSizeNotation(const QString &size);

// The client number, or "无客户" when it is 0, then a space and the name.
QString clientLabel(const Client &client);
// The client a line item names among `clients`; `current` when none has that id.
Client clientOfLineItem(const QList<Client> &clients, const QString &bindContact, const Client &current);

// Selects the picture, or, when an equal one is selected, deselects every entry with its id.
void toggleDeletion(QList<Document> &selection, const Document &picture);

// Rows of the line-item strip: one for up to two line items, two for more.
int lineItemStripRows(qsizetype lineItems);
