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
    QHash<QString, DocumentSnapshot> byPath; // the same documents by path
    DocumentSnapshot document; // the same for a document listener
    // The first result is being read on another thread (Backend::startQuery); what changed meanwhile
    // is put into it when it arrives.
    bool reading = false;
    QSet<QString> changedWhileReading;
    bool everythingWhileReading = false;
    // The next first read runs on the database's own thread (the one on the side could not be used).
    bool readHere = false;

    bool alive() const { return active && (!hasContext || !context.isNull()); }
};

} // namespace docdb::detail
