/*
 * Checks document, collection and field paths, and defines the order in which strings and document
 * paths sort. Slash-separated paths go through one scan that checks and counts segments, and the
 * parity of that count tells documents from collections. Field paths are held as a list of
 * segments, with stricter character rules that keep the dotted form unambiguous. Failures come
 * back as error results with a message that quotes a shortened form of the input. The comparisons
 * work on UTF-16 units but give code point order.
 */
#include "platform/docdb/fieldpath.h"

#include <cstring>

namespace docdb {

namespace {

// Both byte limits are measured in UTF-8, not in QString units: 500 characters of three bytes each
// already fill a segment.
constexpr qsizetype MaxSegmentBytes = 1500;
constexpr qsizetype MaxPathBytes = 6144;
constexpr qsizetype MaxFieldDepth = 20;

bool isReserved(const QString &segment)
{
    // The length test leaves "____" allowed, where the two pairs of underscores have nothing
    // between them, while "__a__" is reserved.
    return segment.size() > 4 && segment.startsWith(u"__") && segment.endsWith(u"__");
}

// Common to document paths and field paths: no control characters, no lone surrogates.
QString checkCharacters(const QString &segment)
{
    for (qsizetype i = 0; i < segment.size(); ++i) {
        const char16_t c = segment.at(i).unicode();
        if (c < 0x20 || c == 0x7f) return QStringLiteral("control characters are not allowed");
        // A high surrogate must be followed directly by a low one. The pair is then skipped as a
        // unit, so a low surrogate met on its own is an error.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= segment.size() || !QChar::isLowSurrogate(segment.at(i + 1).unicode()))
                return QStringLiteral("invalid UTF-16");
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return QStringLiteral("invalid UTF-16");
        }
    }
    // Measured after the surrogate check, so the conversion works on well-formed UTF-16.
    if (segment.toUtf8().size() > MaxSegmentBytes)
        return QStringLiteral("longer than %1 bytes").arg(MaxSegmentBytes);
    return {};
}

// Counts the segments of a path, checking each as validateSegment() would, without allocating
// while the path is fine (every read and write checks its path).
Result<qsizetype> countSegments(const QString &path)
{
    if (path.isEmpty()) return invalid(QStringLiteral("Path must not be empty"));
    qsizetype segments = 0;
    qsizetype pathBytes = 0;
    qsizetype start = 0;
    const qsizetype n = path.size();
    // Runs one step past the end so that the last segment is closed like the others. A leading,
    // trailing or doubled slash therefore produces an empty segment and is rejected.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && path.at(i) != u'/') continue;
        const QStringView segment = QStringView(path).mid(start, i - start);
        qsizetype bytes = 0;
        bool bad = segment.isEmpty() || segment == u"." || segment == u".."
            || (segment.size() > 4 && segment.startsWith(u"__") && segment.endsWith(u"__"));
        for (qsizetype j = 0; j < segment.size() && !bad; ++j) {
            const char16_t c = segment.at(j).unicode();
            if (c < 0x20 || c == 0x7f) {
                bad = true;
            } else if (c < 0x80) {
                bytes += 1;
            } else if (c < 0x800) {
                bytes += 2;
            } else if (QChar::isHighSurrogate(c)) {
                bad = j + 1 >= segment.size() || !QChar::isLowSurrogate(segment.at(j + 1).unicode());
                // The four bytes cover the whole surrogate pair, so the low half is skipped and
                // not counted again.
                bytes += 4;
                ++j;
            } else {
                bad = QChar::isLowSurrogate(c);
                bytes += 3;
            }
        }
        if (bad || bytes > MaxSegmentBytes) {
            // The slow path runs only on failure, to find the wording of the error. The quick
            // checks above and validateSegment() must reject the same segments, or the message
            // falls back to the one about length.
            auto detail = validateSegment(segment.toString());
            return invalid(QStringLiteral("Invalid path \"%1\": %2")
                               .arg(shortened(path),
                                   detail ? QStringLiteral("segment is too long") : detail.error().message));
        }
        // One byte is added for the slash after each segment. The last has none, hence the minus
        // one below: "users/al" gives 6 + 3 - 1 = 8.
        pathBytes += bytes + 1;
        ++segments;
        start = i + 1;
    }
    if (pathBytes - 1 > MaxPathBytes)
        return invalid(QStringLiteral("Path is longer than %1 bytes").arg(MaxPathBytes));
    return segments;
}

} // namespace

QString shortened(const QString &text)
{
    constexpr qsizetype Max = 100;
    if (text.size() <= Max) return text;
    // 50 units from the start, the ellipsis and 49 from the end make exactly 100.
    return text.left(Max / 2) + QStringLiteral("…") + text.right(Max / 2 - 1);
}

Result<void> validateSegment(const QString &segment)
{
    if (segment.isEmpty()) return invalid(QStringLiteral("empty segment"));
    if (segment.contains(u'/'))
        return invalid(QStringLiteral("segment \"%1\" contains '/'").arg(shortened(segment)));
    if (segment == u"." || segment == u"..")
        return invalid(QStringLiteral("segment \"%1\" is not allowed").arg(shortened(segment)));
    if (isReserved(segment))
        return invalid(QStringLiteral("segment \"%1\" is reserved").arg(shortened(segment)));
    const QString problem = checkCharacters(segment);
    if (!problem.isEmpty())
        return invalid(QStringLiteral("segment \"%1\": %2").arg(shortened(segment), problem));
    return {};
}

Result<void> validateDocumentPath(const QString &path)
{
    auto segments = countSegments(path);
    if (!segments) return segments.error();
    // Collections and documents alternate, so "users/al" with two segments is a document and
    // "users/al/notes" with three is a collection.
    if (*segments % 2 != 0)
        return invalid(QStringLiteral("Invalid document path \"%1\": a document path has an even number of "
                                      "segments")
                           .arg(shortened(path)));
    return {};
}

Result<void> validateCollectionPath(const QString &path)
{
    auto segments = countSegments(path);
    if (!segments) return segments.error();
    if (*segments % 2 != 1)
        return invalid(QStringLiteral("Invalid collection path \"%1\": a collection path has an odd number "
                                      "of segments")
                           .arg(shortened(path)));
    return {};
}

Result<FieldPath> FieldPath::fromSegments(const QStringList &segments)
{
    if (segments.isEmpty()) return invalid(QStringLiteral("Field path must not be empty"));
    if (segments.size() > MaxFieldDepth)
        return invalid(QStringLiteral("Field path has more than %1 segments").arg(MaxFieldDepth));
    // The dot is in this set so that joining segments with dots and splitting them again gives the
    // same list.
    static const QString forbidden = QStringLiteral(".\"`\\[]*~/");
    for (const QString &segment : segments) {
        const QString shown = shortened(segments.join(u'.'));
        if (segment.isEmpty())
            return invalid(QStringLiteral("Invalid field path \"%1\": empty segment").arg(shown));
        for (QChar c : segment) {
            if (forbidden.contains(c))
                return invalid(
                    QStringLiteral("Invalid field path \"%1\": '%2' is not allowed").arg(shown, c));
        }
        if (isReserved(segment))
            return invalid(QStringLiteral("Invalid field path \"%1\": \"%2\" is reserved")
                               .arg(shown, shortened(segment)));
        const QString problem = checkCharacters(segment);
        if (!problem.isEmpty())
            return invalid(QStringLiteral("Invalid field path \"%1\": %2").arg(shown, problem));
    }
    FieldPath path;
    path.m_segments = segments;
    return path;
}

Result<FieldPath> FieldPath::fromDotted(const QString &dotted)
{
    if (dotted.isEmpty()) return invalid(QStringLiteral("Field path must not be empty"));
    // Splitting keeps empty parts, so "a..b" or a trailing dot reaches the empty segment check and
    // is refused.
    return fromSegments(dotted.split(u'.'));
}

bool FieldPath::isPrefixOf(const FieldPath &other) const
{
    // Whole segments are compared, so a.b is a prefix of a.b.c and of itself, but not of a.bc.
    if (m_segments.size() > other.m_segments.size()) return false;
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        if (m_segments.at(i) != other.m_segments.at(i)) return false;
    }
    return true;
}

QString parentPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // "users/al" gives "users"; a path without a slash has no parent and gives an empty string.
    return slash < 0 ? QString() : path.left(slash);
}

QString lastSegment(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// Returns -1, 0 or 1 by code point order. When one string is the beginning of the other, the
// shorter sorts first.
int compareStrings(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x == y) continue;
        // Lift surrogates (U+D800..DFFF) above U+E000..FFFF so UTF-16 units sort like code points.
        auto fix = [](char16_t c) -> int { return c >= 0xE000 ? c - 0x800 : (c >= 0xD800 ? c + 0x2000 : c); };
        // U+FF5E against U+1F600 compares the units FF5E and D83D, which become F75E and F83D, so
        // the lower code point sorts first as it should.
        return fix(x) < fix(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compareDocumentPaths(const QString &a, const QString &b)
{
    // '/' ends a segment, so it must sort below every character a segment may hold; the rest in
    // code point order, surrogates (above the BMP) after every other unit. No copies: large
    // results are sorted with it.
    const auto weight = [](char16_t unit) -> char32_t {
        // In plain character order '-' comes before '/', which would put "users/a-b" ahead of
        // "users/a/x/1". With the slash at 0, everything under "users/a" stays together, directly
        // after it.
        if (unit == u'/') return 0;
        const char32_t point = unit < 0xD800 ? unit : (unit >= 0xE000 ? unit - 0x800 : unit + 0x2000);
        // The added one reserves 0 for the slash, so even a zero unit sorts above it.
        return point + 1;
    };
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t *x = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *y = reinterpret_cast<const char16_t *>(b.constData());
    // Paths share long prefixes: the first difference is looked for four units at a time.
    qsizetype i = 0;
    // Blocks are only tested for equality, so byte order does not matter, and memcpy avoids any
    // alignment demand. On a difference i stays at the start of the block, and the loop below
    // finds the exact unit. That loop also handles the up to three units left at the end.
    for (; i + 4 <= n; i += 4) {
        quint64 u, v;
        std::memcpy(&u, x + i, sizeof u);
        std::memcpy(&v, y + i, sizeof v);
        if (u != v) break;
    }
    for (; i < n; ++i) {
        if (x[i] != y[i]) return weight(x[i]) < weight(y[i]) ? -1 : 1;
    }
    // No difference within the common length: a document's path sorts before the paths beneath it.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace docdb
