#pragma once

#include "model/result.h"

#include <QString>
#include <QStringList>

namespace docdb {

/** A refusal of a caller's path, query or value. */
inline Error invalid(const QString &message)
{
    return makeError(ErrorCode::InvalidArgument, message);
}

/**
 * A path to a field inside a document, such as "bind.bindProductSizeId".
 *
 * Every segment is checked against a strict grammar when the path is made: 1 to 1500 UTF-8 bytes, no
 * control characters, none of . " ` \ [ ] * ~ /, and not of the reserved form __name__. At most 20
 * segments. A FieldPath that exists is always valid, so backends may embed it in their own path
 * syntax (quoted) without further checks; values and paths still travel as bound parameters.
 */
class FieldPath {
public:
    FieldPath() = default;

    /** Parses a dot-separated path; fails with InvalidArgument on an empty or malformed segment. */
    static Result<FieldPath> fromDotted(const QString &dotted);
    /** Builds a path from single segments, each checked as in fromDotted. */
    static Result<FieldPath> fromSegments(const QStringList &segments);

    const QStringList &segments() const { return m_segments; }
    qsizetype size() const { return m_segments.size(); }
    bool isEmpty() const { return m_segments.isEmpty(); }
    /** The dotted form; parses back to the same path. */
    QString toString() const { return m_segments.join(u'.'); }
    /** True when this path equals \a other or is one of its ancestors. */
    bool isPrefixOf(const FieldPath &other) const;

    bool operator==(const FieldPath &) const = default;

private:
    QStringList m_segments;
};

/** Checks one document id or collection id (a single path segment). */
Result<void> validateSegment(const QString &segment);
/** A document path has an even, non-zero number of segments ("ORDER/t1/Order/o1"). */
Result<void> validateDocumentPath(const QString &path);
/** A collection path has an odd number of segments ("ORDER/t1/Order"). */
Result<void> validateCollectionPath(const QString &path);

/**
 * \a text as a message shows it: at most 100 characters, longer text cut in the middle with "…",
 * so that a huge id or value never makes a huge message.
 */
QString shortened(const QString &text);

/** "a/b/c/d" -> "a/b/c"; empty for a single segment. */
QString parentPath(const QString &path);
/** "a/b/c" -> "c". */
QString lastSegment(const QString &path);

/**
 * Orders document paths segment by segment, each segment by Unicode code point (which is also
 * UTF-8 byte order). This is the order of document ids in results.
 */
int compareDocumentPaths(const QString &a, const QString &b);

/** Code point order of two strings (UTF-16 surrogates sorted above the BMP). */
int compareStrings(const QString &a, const QString &b);

} // namespace docdb
