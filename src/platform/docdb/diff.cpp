/*
 * Compares two ordered states of a query result and reports the step from one to the other as
 * removals, additions and modifications. Positions come from binary search with one shared
 * ordering, so the lists must already be sorted by the same spec that is passed in. Both ways of
 * computing changes replay them one at a time on a list, and each index refers to the list as the
 * previous change left it. One compares two full lists on a copy, the other edits the caller's
 * list and path lookup in place.
 */
#include "platform/docdb/diff.h"

#include <QHash>
#include <algorithm>

namespace docdb {

namespace {

bool lessInOrder(const QuerySpec &spec, const DocumentSnapshot &a, const DocumentSnapshot &b)
{
    if (spec.orderBy.isEmpty()) // the common case needs no parsing
        return compareDocumentPaths(a.path(), b.path()) < 0;
    return compareInQueryOrder(spec, a.path(), a.data(), b.path(), b.data()) < 0;
}

// Binary search for the first document that does not sort before doc, which is also where doc
// would go. Returns list.size() when everything sorts earlier, and 0 for an empty list.
qsizetype insertionPoint(
    const QuerySpec &spec, const QList<DocumentSnapshot> &list, const DocumentSnapshot &doc)
{
    const auto it = std::lower_bound(list.cbegin(), list.cend(), doc,
        [&](const auto &a, const auto &b) { return lessInOrder(spec, a, b); });
    return it - list.cbegin();
}

qsizetype indexOf(const QuerySpec &spec, const QList<DocumentSnapshot> &list, const DocumentSnapshot &doc)
{
    const qsizetype at = insertionPoint(spec, list, doc);
    // The search yields a position even when doc is absent, so the path decides whether the
    // document there is really the one wanted.
    if (at < list.size() && list.at(at).path() == doc.path()) return at;
    // Only reached if the list was not in order; stay correct anyway.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).path() == doc.path()) return i;
    }
    return DocumentChange::npos;
}

} // namespace

void sortInQueryOrder(const QuerySpec &spec, QList<DocumentSnapshot> &documents)
{
    // Stable, so documents that compare equal keep the order they came in.
    std::stable_sort(documents.begin(), documents.end(),
        [&](const auto &a, const auto &b) { return lessInOrder(spec, a, b); });
}

void insertInQueryOrder(
    const QuerySpec &spec, QList<DocumentSnapshot> &documents, const DocumentSnapshot &document)
{
    documents.insert(insertionPoint(spec, documents, document), document);
}

QList<DocumentChange> initialChanges(const QList<DocumentSnapshot> &documents)
{
    QList<DocumentChange> changes;
    changes.reserve(documents.size());
    for (qsizetype i = 0; i < documents.size(); ++i)
        changes.append({DocumentChange::Type::Added, documents.at(i), DocumentChange::npos, i});
    return changes;
}

QList<DocumentChange> computeChanges(
    const QuerySpec &spec, const QList<DocumentSnapshot> &before, const QList<DocumentSnapshot> &after)
{
    // Maps each path to its position in before, so the old version of a document is found without
    // a search per document.
    QHash<QString, qsizetype> oldIndex;
    oldIndex.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        oldIndex.insert(before.at(i).path(), i);
    QSet<QString> newPaths;
    newPaths.reserve(after.size());
    for (const DocumentSnapshot &doc : after)
        newPaths.insert(doc.path());

    QList<DocumentSnapshot> removed;
    for (const DocumentSnapshot &doc : before) {
        if (!newPaths.contains(doc.path())) removed.append(doc);
    }
    QList<DocumentSnapshot> added;
    QList<std::pair<DocumentSnapshot, DocumentSnapshot>> modified; // old, new
    for (const DocumentSnapshot &doc : after) {
        const auto it = oldIndex.constFind(doc.path());
        if (it == oldIndex.constEnd())
            added.append(doc);
        else if (before.at(*it).json() != doc.json())
            modified.append({before.at(*it), doc});
    }

    // Replay on a copy of the old list so each index counts the changes before it.
    QList<DocumentSnapshot> tracker = before;
    QList<DocumentChange> changes;
    changes.reserve(removed.size() + added.size() + modified.size());
    // Removing a and b from [a, b, c] reports index 0 twice, because b has moved to 0 once a is
    // gone.
    for (const DocumentSnapshot &doc : removed) {
        const qsizetype at = indexOf(spec, tracker, doc);
        tracker.removeAt(at);
        changes.append({DocumentChange::Type::Removed, doc, at, DocumentChange::npos});
    }
    for (const DocumentSnapshot &doc : added) {
        const qsizetype at = insertionPoint(spec, tracker, doc);
        tracker.insert(at, doc);
        changes.append({DocumentChange::Type::Added, doc, DocumentChange::npos, at});
    }
    for (const auto &[old, doc] : modified) {
        // Searched with the old version, since the tracker is still sorted by the old values of
        // this document.
        const qsizetype from = indexOf(spec, tracker, old);
        tracker.removeAt(from);
        // Counted after the removal, so moving the first of three documents to the end gives from
        // 0 and to 2, not 3.
        const qsizetype to = insertionPoint(spec, tracker, doc);
        tracker.insert(to, doc);
        changes.append({DocumentChange::Type::Modified, doc, from, to});
    }
    return changes;
}

QList<DocumentChange> applyChangedDocuments(const QuerySpec &spec, QList<DocumentSnapshot> &documents,
    QHash<QString, DocumentSnapshot> &byPath, const QList<std::pair<DocumentSnapshot, bool>> &changed)
{
    // The same order of changes as a full comparison gives: removals in old order, then additions,
    // then modifications, both in new order.
    QList<DocumentSnapshot> removed;
    QList<DocumentSnapshot> added;
    QList<DocumentSnapshot> modified;
    // Sorts each entry into one of three groups against the state before the call. The lookup is
    // not updated until later, so a path should occur only once in changed. A document that was
    // not in the result and does not match now yields nothing.
    for (const auto &[doc, matches] : changed) {
        const auto old = byPath.constFind(doc.path());
        if (old == byPath.constEnd()) {
            if (matches) added.append(doc);
        } else if (!matches) {
            // Keeps the old version, because its values are what locate it in the list.
            removed.append(*old);
        } else if (old->json() != doc.json()) {
            modified.append(doc);
        }
    }
    const auto inOrder
        = [&](const DocumentSnapshot &a, const DocumentSnapshot &b) { return lessInOrder(spec, a, b); };
    // The entries of changed may come in any order. Sorting each group makes the reported sequence
    // independent of it.
    std::sort(removed.begin(), removed.end(), inOrder);
    std::sort(added.begin(), added.end(), inOrder);
    std::sort(modified.begin(), modified.end(), inOrder);

    QList<DocumentChange> changes;
    changes.reserve(removed.size() + added.size() + modified.size());
    for (const DocumentSnapshot &doc : removed) {
        const qsizetype at = indexOf(spec, documents, doc);
        documents.removeAt(at);
        byPath.remove(doc.path());
        changes.append({DocumentChange::Type::Removed, doc, at, DocumentChange::npos});
    }
    for (const DocumentSnapshot &doc : added) {
        const qsizetype at = insertionPoint(spec, documents, doc);
        documents.insert(at, doc);
        byPath.insert(doc.path(), doc);
        changes.append({DocumentChange::Type::Added, doc, DocumentChange::npos, at});
    }
    for (const DocumentSnapshot &doc : modified) {
        // The old document finds its own place: the list is in order of the old values.
        DocumentSnapshot &old = byPath[doc.path()];
        const qsizetype from = indexOf(spec, documents, old);
        // Most changes leave a document between the same neighbours: replaced where it is, the rest
        // of a long list stays where it was.
        qsizetype to = from;
        // With values 1, 3, 5, 7 in ascending order, changing 5 to 6 still fits between 3 and 7
        // and is replaced in place. Changing 5 to 8 fails the check against 7, so the document is
        // taken out and inserted again, giving from 2 and to 3.
        if ((from > 0 && !lessInOrder(spec, documents.at(from - 1), doc))
            || (from + 1 < documents.size() && !lessInOrder(spec, doc, documents.at(from + 1)))) {
            documents.removeAt(from);
            to = insertionPoint(spec, documents, doc);
            documents.insert(to, doc);
        } else {
            documents[from] = doc;
        }
        // Updates the lookup entry through the reference, and only now, because the search above
        // needed the old values.
        old = doc;
        changes.append({DocumentChange::Type::Modified, doc, from, to});
    }
    return changes;
}

} // namespace docdb
