/*
 * Builds, applies and serialises the changes made to single documents. The make functions check
 * the caller's fields and split them into plain data, a mask of the paths to touch and transforms
 * that depend on the stored value. applyWrite() then computes the new document from the current
 * one, mask first and transforms after, without storing anything itself. A masked path that has no
 * value in the data means removal, a rule that the builders and applyWrite() must keep together.
 * encodeWrites() and decodeWrites() carry a list of writes through JSON text, where damage is
 * reported as DataLoss.
 */
#include "platform/docdb/write.h"

#include "platform/docdb/value.h"

#include <QJsonArray>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>

namespace docdb {

namespace {

Result<void> checkValue(const QString &field, const FieldValue &value)
{
    const QJsonValue &v = value.value();
    // The operand of a double increment is held beside the JSON value, so it gets a check of its
    // own.
    if (value.kind() == FieldValue::Kind::IncrementDouble && !std::isfinite(value.doubleOperand()))
        return invalid(
            QStringLiteral("Field \"%1\": NaN and infinite numbers cannot be stored").arg(shortened(field)));
    // The error is built anew so that its message names the field.
    auto ok = checkStorable(v);
    if (!ok) return invalid(QStringLiteral("Field \"%1\": %2").arg(shortened(field), ok.error().message));
    // applyTransform() reads the operand with toArray(), which gives an empty array for anything
    // else; the operation would then go through without its elements.
    if ((value.kind() == FieldValue::Kind::ArrayUnion || value.kind() == FieldValue::Kind::ArrayRemove)
        && !v.isArray())
        return invalid(
            QStringLiteral("Field \"%1\": arrayUnion and arrayRemove take an array").arg(shortened(field)));
    return {};
}

// Lists the paths that a merge has to write. {"a":{"b":1,"c":{}},"d":[1]} gives a.b, a.c and d:
// arrays are taken whole, and an empty map is a leaf because it would otherwise get no path and be
// lost. prefix is shared by the whole recursion, so each key appended is taken off again.
void collectLeaves(const QJsonObject &object, QStringList &prefix, QList<FieldPath> &out)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        prefix.append(it.key());
        if (it.value().isObject() && !it.value().toObject().isEmpty()) {
            collectLeaves(it.value().toObject(), prefix, out);
        } else {
            // Keys come from data, so they may hold characters a field path refuses; such a leaf is
            // still written, it just cannot be addressed later by a dotted path.
            auto path = FieldPath::fromSegments(prefix);
            // An empty path marks a leaf that fromSegments() refused; makeSetWrite() turns it into
            // an error for the caller.
            if (path)
                out.append(*path);
            else
                out.append(FieldPath());
        }
        prefix.removeLast();
    }
}

} // namespace

Result<Write> makeSetWrite(const QString &documentPath, const FieldMap &data, const SetOptions &options)
{
    auto pathOk = validateDocumentPath(documentPath);
    if (!pathOk) return pathOk.error();

    Write write;
    write.path = documentPath;
    QList<std::pair<QString, FieldValue>> sentinels;
    QSet<QString> seen;
    // A plain object is checked and taken over whole. The loop below then runs over an empty list,
    // and no sentinels are collected.
    if (const QJsonObject *object = data.plainObject()) {
        auto ok = checkStorableFields(*object);
        if (!ok) return invalid(ok.error().message);
        write.data = *object;
    }
    for (const auto &[key, value] : data.plainObject() ? QList<FieldMap::Entry>() : data.entries()) {
        if (key.isEmpty()) return invalid(QStringLiteral("Field names must not be empty"));
        // Entries come as a list and may repeat a key. Inserting both would silently keep the
        // later one.
        if (seen.contains(key))
            return invalid(QStringLiteral("Field \"%1\" is given twice").arg(shortened(key)));
        seen.insert(key);
        auto ok = checkValue(key, value);
        if (!ok) return ok.error();
        // What a sentinel does is settled when the write is applied, so it stays out of
        // write.data; the switch below turns it into a transform, a mask entry or an error.
        if (value.isSentinel())
            sentinels.append({key, value});
        else
            write.data.insert(key, value.value());
    }

    // Takes the path without looking at the result, so the key must be known to be valid: either
    // checkSentinelKey() has passed it or it comes from a parsed FieldPath. The key is one segment
    // and is not split at dots.
    auto transformOf = [](const QString &key, const FieldValue &value) {
        return FieldTransform {*FieldPath::fromSegments({key}), value};
    };
    auto checkSentinelKey = [](const QString &key) -> Result<void> {
        auto path = FieldPath::fromSegments({key});
        if (!path) return path.error();
        return {};
    };

    switch (options.type()) {
    // The whole document is replaced, so no mask is needed, and plain keys are not turned into
    // field paths here. Just the keys of sentinels must be valid paths.
    case SetOptions::Type::Overwrite:
        write.kind = Write::Kind::Set;
        for (const auto &[key, value] : sentinels) {
            if (value.kind() == FieldValue::Kind::Delete)
                return invalid(
                    QStringLiteral("Field \"%1\": deleteField() needs set() with merge, or update()")
                        .arg(key));
            auto ok = checkSentinelKey(key);
            if (!ok) return ok.error();
            write.transforms.append(transformOf(key, value));
        }
        return write;

    // Masking the leaves rather than the top-level keys keeps their siblings: merging
    // {"a":{"b":1}} into {"a":{"c":2}} gives a map a with both b and c.
    case SetOptions::Type::MergeAll: {
        write.kind = Write::Kind::Patch;
        QStringList prefix;
        QList<FieldPath> leaves;
        collectLeaves(write.data, prefix, leaves);
        for (const FieldPath &leaf : leaves) {
            if (leaf.isEmpty())
                return invalid(
                    QStringLiteral("set() with merge cannot address a field name holding . \" ` \\ [ ] * ~ "
                                   "/ or a control character"));
            write.mask.append(leaf);
        }
        for (const auto &[key, value] : sentinels) {
            auto ok = checkSentinelKey(key);
            if (!ok) return ok.error();
            // The key was kept out of write.data, so this mask entry finds no value there and
            // applyWrite() removes the field.
            if (value.kind() == FieldValue::Kind::Delete)
                write.mask.append(*FieldPath::fromSegments({key}));
            else
                write.transforms.append(transformOf(key, value));
        }
        return write;
    }

    case SetOptions::Type::MergeSpecific: {
        write.kind = Write::Kind::Patch;
        QList<FieldPath> fields;
        for (const QString &dotted : options.fields()) {
            auto field = FieldPath::fromDotted(dotted);
            if (!field) return field.error();
            // Neither field may lie inside the other, as a.b does in a, so that each mask entry
            // covers a part of its own.
            for (const FieldPath &other : fields) {
                if (other.isPrefixOf(*field) || field->isPrefixOf(other))
                    return invalid(QStringLiteral("Merge fields \"%1\" and \"%2\" overlap")
                                       .arg(shortened(other.toString()), shortened(field->toString())));
            }
            fields.append(*field);
        }
        // A field to be deleted must be named: set() never removes what the merge fields leave out.
        for (const auto &[key, value] : sentinels) {
            if (value.kind() != FieldValue::Kind::Delete) continue;
            const bool named = std::any_of(fields.cbegin(), fields.cend(), [&](const FieldPath &field) {
                return field.size() == 1 && field.segments().constFirst() == key;
            });
            if (!named)
                return invalid(
                    QStringLiteral("Field \"%1\" has deleteField() but is not named in mergeFields")
                        .arg(shortened(key)));
        }
        // Holds just the named parts of the data. With {"a":{"b":1,"c":2},"d":3} and the merge
        // field a.b it becomes {"a":{"b":1}}, and c and d are not written.
        QJsonObject masked;
        for (const FieldPath &field : fields) {
            const QString head = field.segments().constFirst();
            const auto sentinel = std::find_if(
                sentinels.cbegin(), sentinels.cend(), [&](const auto &entry) { return entry.first == head; });
            // Sentinels sit at top-level keys, so a path of one segment is needed to name one. A
            // longer path such as a.b below a sentinel a finds nothing in write.data and is
            // refused further down.
            if (sentinel != sentinels.cend() && field.size() == 1) {
                // A merge field names a value to write; removing a field is update()'s or merge's job.
                if (sentinel->second.kind() == FieldValue::Kind::Delete)
                    return invalid(QStringLiteral(
                        "Field \"%1\" is named in mergeFields but has only deleteField() in the data")
                                       .arg(shortened(head)));
                write.transforms.append(transformOf(head, sentinel->second));
                continue;
            }
            // A missing value must be an error here: masked without one, the path would be taken
            // as a removal.
            const auto value = valueAt(write.data, field);
            if (!value)
                return invalid(
                    QStringLiteral("Field \"%1\" is named in mergeFields but has no value in the data")
                        .arg(shortened(field.toString())));
            setValueAt(masked, field, *value);
            write.mask.append(field);
        }
        write.data = masked;
        return write;
    }
    }
    return write;
}

// Keys are read as dotted paths, unlike those of makeSetWrite(): a.b changes b inside the map a
// and leaves the rest of a alone.
Result<Write> makeUpdateWrite(const QString &documentPath, const FieldMap &fields)
{
    auto pathOk = validateDocumentPath(documentPath);
    if (!pathOk) return pathOk.error();

    Write write;
    write.kind = Write::Kind::Patch;
    write.path = documentPath;
    // Makes applyWrite() answer NotFound instead of creating the document.
    write.mustExist = true;
    if (fields.isEmpty()) return invalid(QStringLiteral("update() needs at least one field"));
    QList<FieldPath> all;
    for (const auto &[key, value] : fields.entries()) {
        auto field = FieldPath::fromDotted(key);
        if (!field) return field.error();
        // With both a and a.b in one update the outcome would depend on the order of the entries,
        // so the pair is refused.
        for (const FieldPath &other : all) {
            if (other.isPrefixOf(*field) || field->isPrefixOf(other))
                return invalid(QStringLiteral("Field \"%1\" and field \"%2\" overlap in one update")
                                   .arg(shortened(other.toString()), shortened(field->toString())));
        }
        all.append(*field);
        auto ok = checkValue(key, value);
        if (!ok) return ok.error();
        // A value goes into the data and the mask, a deletion into the mask alone, and the
        // remaining kinds become transforms without a mask entry, which would remove the field
        // before the transform could read it.
        switch (value.kind()) {
        case FieldValue::Kind::Value:
            setValueAt(write.data, *field, value.value());
            write.mask.append(*field);
            break;
        case FieldValue::Kind::Delete:
            write.mask.append(*field);
            break;
        default:
            write.transforms.append({*field, value});
            break;
        }
    }
    return write;
}

// applyWrite() does not look at the current document for this kind, so deleting one that does not
// exist succeeds.
Result<Write> makeDeleteWrite(const QString &documentPath)
{
    auto pathOk = validateDocumentPath(documentPath);
    if (!pathOk) return pathOk.error();
    Write write;
    write.kind = Write::Kind::Delete;
    write.path = documentPath;
    return write;
}

// Records what a read returned, for a later comparison in applyWrite(). An absent document is kept
// as an empty object, so mustExist is what tells it from a document without fields.
Write makeVerifyWrite(const QString &documentPath, const std::optional<QJsonObject> &data)
{
    Write write;
    write.kind = Write::Kind::Verify;
    write.path = documentPath;
    write.data = data.value_or(QJsonObject());
    write.mustExist = data.has_value();
    return write;
}

namespace {

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum;
    // The builtin returns true on overflow. That takes two operands of the same sign, so the sign
    // of b tells which end was passed: the largest qint64 plus 1 stays the largest.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// Computes the new value of one field; current is nullopt when the field is missing. A value of
// the wrong type is not an error but is treated like a missing one.
Result<QJsonValue> applyTransform(
    const std::optional<QJsonValue> &current, const FieldValue &op, const FieldPath &field)
{
    switch (op.kind()) {
    case FieldValue::Kind::IncrementInteger:
    case FieldValue::Kind::IncrementDouble: {
        const bool isDouble = op.kind() == FieldValue::Kind::IncrementDouble;
        // Without a number to add to, the operand becomes the value, as if counting from zero.
        if (!current || !current->isDouble()) return op.value();
        // Integer plus integer stays exact and stops at the ends of the range. As soon as one side
        // is a double the sum is made in doubles, so 1 plus 0.5 gives 1.5.
        if (!isDouble && isIntegerValue(*current))
            return QJsonValue(saturatingAdd(current->toInteger(), op.integerOperand()));
        const double base = isIntegerValue(*current) ? double(current->toInteger()) : current->toDouble();
        const double sum = base + (isDouble ? op.doubleOperand() : double(op.integerOperand()));
        // Two finite doubles can still add up to infinity, such as 1.7e308 and 1.7e308, and JSON
        // cannot hold that.
        if (!std::isfinite(sum))
            return makeError(ErrorCode::OutOfRange,
                QStringLiteral("Increment of \"%1\" gives a number that cannot be stored")
                    .arg(shortened(field.toString())));
        return QJsonValue(sum);
    }
    case FieldValue::Kind::ArrayUnion: {
        QJsonArray result = current && current->isArray() ? current->toArray() : QJsonArray();
        // Each element is compared with the result so far, so a repeat in the operand is added
        // once: [1] with [2, 2, 1] gives [1, 2]. Repeats that the stored array already had are
        // kept.
        for (const QJsonValue &element : op.value().toArray()) {
            const bool present = std::any_of(
                result.cbegin(), result.cend(), [&](const QJsonValue &v) { return valuesEqual(v, element); });
            if (!present) result.append(element);
        }
        return QJsonValue(result);
    }
    case FieldValue::Kind::ArrayRemove: {
        QJsonArray result;
        if (current && current->isArray()) {
            const QJsonArray remove = op.value().toArray();
            // Drops each occurrence, not just the first: [1, 2, 1] without [1] gives [2].
            // valuesEqual() compares numbers by value, across integer and double.
            for (const QJsonValue &v : current->toArray()) {
                const bool drop = std::any_of(
                    remove.cbegin(), remove.cend(), [&](const QJsonValue &r) { return valuesEqual(v, r); });
                if (!drop) result.append(v);
            }
        }
        return QJsonValue(result);
    }
    case FieldValue::Kind::Value:
    case FieldValue::Kind::Delete:
        break;
    }
    return op.value();
}

} // namespace

// Three outcomes: an error, a document, or a success holding nullopt, which says that the document
// does not exist afterwards. current is not changed, so on an error the caller still has the old
// state.
Result<std::optional<QJsonObject>> applyWrite(const std::optional<QJsonObject> &current, const Write &write)
{
    QJsonObject document;
    switch (write.kind) {
    case Write::Kind::Delete:
        return std::optional<QJsonObject>();
    case Write::Kind::Verify:
        // Presence is compared first, then content. A document that was absent when read and
        // exists now fails on the first test, even if it has no fields.
        if (current.has_value() != write.mustExist || (current && *current != write.data))
            return makeError(ErrorCode::Aborted,
                QStringLiteral("Document \"%1\" changed since the transaction read it")
                    .arg(shortened(write.path)));
        return current;
    // The old content is not consulted, so transforms of a Set see the new data alone: an
    // increment yields its operand, whatever was stored before.
    case Write::Kind::Set:
        document = write.data;
        break;
    case Write::Kind::Patch:
        if (write.mustExist && !current)
            return makeError(
                ErrorCode::NotFound, QStringLiteral("No document to update: %1").arg(shortened(write.path)));
        // A patch that does not require the document starts from an empty one and so creates it.
        document = current.value_or(QJsonObject());
        for (const FieldPath &field : write.mask) {
            // Absence in the data means removal, while a null in the data is written as null.
            const auto value = valueAt(write.data, field);
            if (value)
                setValueAt(document, field, *value);
            else
                removeValueAt(document, field);
        }
        break;
    }
    // Transforms run after the mask and in list order, each on the result of the one before. The
    // first failure ends the write, and the half-changed copy is dropped.
    for (const FieldTransform &transform : write.transforms) {
        auto value = applyTransform(valueAt(document, transform.field), transform.operation, transform.field);
        if (!value) return value.error();
        setValueAt(document, transform.field, *value);
    }
    return std::optional<QJsonObject>(document);
}

namespace {

// Document data goes through toJsonText(), which keeps integers and doubles apart; the operand of
// an increment is kept as text for the same reason.
QJsonArray encodeFieldPath(const FieldPath &field)
{
    // The segments are kept as a list, so no separator has to be escaped or parsed when they are
    // read back.
    return QJsonArray::fromStringList(field.segments());
}

Result<FieldPath> decodeFieldPath(const QJsonValue &value)
{
    if (!value.isArray()) return makeError(ErrorCode::DataLoss, QStringLiteral("A field path is not a list"));
    QStringList segments;
    for (const QJsonValue &segment : value.toArray())
        segments.append(segment.toString());
    // An empty list is taken back as the empty path, without asking fromSegments().
    if (segments.isEmpty()) return FieldPath();
    return FieldPath::fromSegments(segments);
}

} // namespace

QByteArray encodeWrites(const QList<Write> &writes)
{
    QJsonArray list;
    for (const Write &write : writes) {
        QJsonObject item;
        // The numbers of the enums are part of the kept text, here and for op below. Renumbering
        // the kinds would make batches already kept read as something else.
        item.insert(QStringLiteral("kind"), int(write.kind));
        item.insert(QStringLiteral("path"), write.path);
        item.insert(QStringLiteral("data"), write.data);
        QJsonArray mask;
        for (const FieldPath &field : write.mask)
            mask.append(encodeFieldPath(field));
        item.insert(QStringLiteral("mask"), mask);
        QJsonArray transforms;
        for (const FieldTransform &transform : write.transforms) {
            const FieldValue &op = transform.operation;
            QJsonObject t {{QStringLiteral("field"), encodeFieldPath(transform.field)},
                {QStringLiteral("op"), int(op.kind())}, {QStringLiteral("value"), op.value()}};
            // QString::number() writes all digits of the qint64, and decodeWrites() reads them
            // back with toLongLong().
            if (op.kind() == FieldValue::Kind::IncrementInteger)
                t.insert(QStringLiteral("operand"), QString::number(op.integerOperand()));
            // 17 significant digits are enough for any double to read back as the same value: 0.1
            // is kept as 0.10000000000000001.
            if (op.kind() == FieldValue::Kind::IncrementDouble)
                t.insert(QStringLiteral("operand"), QString::number(op.doubleOperand(), 'g', 17));
            transforms.append(t);
        }
        item.insert(QStringLiteral("transforms"), transforms);
        item.insert(QStringLiteral("mustExist"), write.mustExist);
        list.append(item);
    }
    // toJsonText() takes an object, so the list is wrapped in one under a single key.
    return toJsonText(QJsonObject {{QStringLiteral("writes"), list}});
}

// All or nothing: the first damaged write ends the decoding with DataLoss, and the writes decoded
// before it are not returned.
Result<QList<Write>> decodeWrites(const QByteArray &text)
{
    auto parsed = parseJsonObject(text);
    if (!parsed) return parsed.error();
    const auto bad = [](const QString &what) {
        return makeError(ErrorCode::DataLoss, QStringLiteral("A kept batch is damaged: %1").arg(what));
    };
    QList<Write> writes;
    for (const QJsonValue &value : parsed->value(QStringLiteral("writes")).toArray()) {
        const QJsonObject item = value.toObject();
        Write write;
        const int kind = item.value(QStringLiteral("kind")).toInt(-1);
        // Set and Verify serve as the two ends of the range, so a kind added outside them would be
        // refused here until the bounds are changed.
        if (kind < int(Write::Kind::Set) || kind > int(Write::Kind::Verify))
            return bad(QStringLiteral("kind"));
        write.kind = Write::Kind(kind);
        write.path = item.value(QStringLiteral("path")).toString();
        // The path is checked again because the text may have been damaged since the make
        // functions checked it.
        if (!validateDocumentPath(write.path)) return bad(QStringLiteral("path"));
        write.data = item.value(QStringLiteral("data")).toObject();
        for (const QJsonValue &field : item.value(QStringLiteral("mask")).toArray()) {
            auto path = decodeFieldPath(field);
            if (!path) return bad(QStringLiteral("mask"));
            write.mask.append(*path);
        }
        for (const QJsonValue &t : item.value(QStringLiteral("transforms")).toArray()) {
            const QJsonObject transform = t.toObject();
            auto field = decodeFieldPath(transform.value(QStringLiteral("field")));
            if (!field) return bad(QStringLiteral("transform field"));
            const QJsonValue operand = transform.value(QStringLiteral("value"));
            const QString number = transform.value(QStringLiteral("operand")).toString();
            FieldValue op;
            // A missing or non-numeric op reads as -1 and ends in the default branch.
            switch (FieldValue::Kind(transform.value(QStringLiteral("op")).toInt(-1))) {
            case FieldValue::Kind::Value:
                op = FieldValue(operand);
                break;
            case FieldValue::Kind::Delete:
                op = FieldValue::deleteField();
                break;
            case FieldValue::Kind::IncrementInteger:
                op = FieldValue::increment(number.toLongLong());
                break;
            case FieldValue::Kind::IncrementDouble:
                op = FieldValue::increment(number.toDouble());
                break;
            case FieldValue::Kind::ArrayUnion:
                op = FieldValue::arrayUnion(operand.toArray());
                break;
            case FieldValue::Kind::ArrayRemove:
                op = FieldValue::arrayRemove(operand.toArray());
                break;
            // An unknown operation fails the whole batch, as skipping it would apply the write
            // without one of its changes.
            default:
                return bad(QStringLiteral("transform"));
            }
            write.transforms.append({*field, op});
        }
        write.mustExist = item.value(QStringLiteral("mustExist")).toBool();
        writes.append(std::move(write));
    }
    return writes;
}

} // namespace docdb
