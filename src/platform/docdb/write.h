#pragma once

#include "platform/docdb/fieldpath.h"
#include "platform/docdb/fieldvalue.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace docdb {

/** A transform applied at a field after the values are written (increment, arrayUnion, ...). */
struct FieldTransform {
    FieldPath field;
    FieldValue operation;

    bool operator==(const FieldTransform &) const = default;
};

/**
 * One write of a batch, in the form every backend applies with applyWrite():
 * - Set: the document becomes `data`, then the transforms apply;
 * - Patch (set with merge or merge fields, and update): each field of `mask` takes its value from
 *   `data` or is removed when `data` has none; then the transforms apply. With `mustExist` the
 *   write fails with NotFound when the document is missing (update);
 * - Delete: the document is removed (no error when missing);
 * - Verify (a transaction's read): nothing changes, but the commit fails with Aborted unless the
 *   document still is `data` (when `mustExist`) or still is missing (otherwise).
 */
struct Write {
    enum class Kind { Set, Patch, Delete, Verify };

    Kind kind = Kind::Set;
    QString path;
    QJsonObject data;
    QList<FieldPath> mask;
    QList<FieldTransform> transforms;
    bool mustExist = false;

    bool operator==(const Write &) const = default;
};

Result<Write> makeSetWrite(const QString &documentPath, const FieldMap &data, const SetOptions &options);
/** Keys of \a fields are dotted field paths; fails when one is a prefix of another. */
Result<Write> makeUpdateWrite(const QString &documentPath, const FieldMap &fields);
Result<Write> makeDeleteWrite(const QString &documentPath);
/** The check that a document read as \a data (nullopt: missing) is unchanged at commit. */
Write makeVerifyWrite(const QString &documentPath, const std::optional<QJsonObject> &data);

/**
 * Applies \a write to the current document (nullopt when missing) and returns the new one
 * (nullopt when deleted). Pure; every backend calls it inside its commit transaction.
 */
Result<std::optional<QJsonObject>> applyWrite(const std::optional<QJsonObject> &current, const Write &write);

/** A batch as JSON text, to keep it on disk until it can be sent; numbers keep their exact kind. */
QByteArray encodeWrites(const QList<Write> &writes);
/** The batch encodeWrites() gave; DataLoss when \a text is not such a batch. */
Result<QList<Write>> decodeWrites(const QByteArray &text);

} // namespace docdb
