#pragma once

#include "model/documentrecords.h"
#include "platform/storage/objectstore.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The file name of an exported document: category, "-", the short date of its time stamp, "-", the
// number, ".", its extension, with every "/" removed so the name stays one path component.
QString exportFileName(const Document &document, int number);

// The stored file behind a document address: an http(s) one fetched (a status outside 2xx is no
// file), a "file:" address read only inside the program's object folder, any other refused. None when
// it cannot be had (printed).
QCoro::Task<std::optional<QByteArray>> downloadDocumentData(
    QString address, QString objectFolder = storage::ObjectStore::defaultLocalRoot());

struct ExportOutcome {
    int written = 0;
    // Documents that could not be downloaded (no reply, a status outside 2xx, an unreadable local file)
    // or written.
    int failed = 0;

    bool operator==(const ExportOutcome &) const = default;
};

// Downloads every document at once and writes the ones that arrived into `folder` (created when it
// does not exist), numbered from 0 in the order of the list. Files of the same name are replaced.
QCoro::Task<ExportOutcome> exportDocuments(QList<Document> documents, QString folder);
