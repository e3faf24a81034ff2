#pragma once

#include "platform/docdb/query.h"
#include "platform/docdb/queryspec.h"
#include "platform/docdb/snapshot.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <optional>

namespace docdb::detail {

// What the database keeps per listener; shared with every copy of its registration.
struct ListenerState {
    bool active = true;
    bool delivered = false;
    bool isDocument = false;
    QString documentPath;
    QuerySpec spec;
    std::optional<Error> setupError;
    bool hasContext = false;
    QPointer<QObject> context;
    QueryCallback onQuery;
    FirstSnapshotWork firstWork;
    DocumentCallback onDocument;
    QList<DocumentSnapshot> documents; // the last result handed out, in query order
    // The same documents by path; made when a change first needs it (a large first result is often
    // long unchanged, and a rerun replaces it whole).
    std::optional<QHash<QString, DocumentSnapshot>> byPath;
    DocumentSnapshot document; // the same for a document listener
    // The first result is being read on another thread (Backend::startQuery); what changed meanwhile
    // is put into it when it arrives.
    bool reading = false;
    QSet<QString> changedWhileReading;
    bool everythingWhileReading = false;
    // The next first read runs on the database's own thread (the one on the side could not be used).
    bool readHere = false;

    bool alive() const { return active && (!hasContext || !context.isNull()); }

    QHash<QString, DocumentSnapshot> &documentsByPath()
    {
        if (!byPath) byPath = indexByPath(documents);
        return *byPath;
    }

    static QHash<QString, DocumentSnapshot> indexByPath(const QList<DocumentSnapshot> &documents)
    {
        QHash<QString, DocumentSnapshot> index;
        index.reserve(documents.size());
        for (const DocumentSnapshot &document : documents)
            index.insert(document.path(), document);
        return index;
    }
};

} // namespace docdb::detail
