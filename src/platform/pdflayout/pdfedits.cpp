/*
 * Edits a finished PDF by replacing byte ranges and then correcting its cross-reference table,
 * instead of writing the document anew. readXref() finds the table and the object offsets,
 * infoEntry() uses them to build an insertion into the Info dictionary, and applySplices() carries
 * out such splices. An Xref holds positions in the bytes it was read from, so it must be read
 * again from the result before further edits.
 */
#include "platform/pdflayout/pdfedits.h"

#include <algorithm>

namespace pdflayout {

namespace {

// Looked at in place: the file may be a hundred megabytes.
bool startsAt(const QByteArray &pdf, qsizetype at, QByteArrayView text)
{
    return at >= 0 && at <= pdf.size() && QByteArrayView(pdf).sliced(at).startsWith(text);
}

} // namespace

std::optional<Xref> readXref(const QByteArray &pdf)
{
    const qsizetype keyword = pdf.lastIndexOf("startxref");
    if (keyword < 0) return std::nullopt;
    bool ok = false;
    // The number stands on the line after the 9-letter keyword: "startxref", "5120", "%%EOF" on
    // three lines gives 5120.
    const qsizetype start = pdf.mid(keyword + 9, 24).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    if (!ok || !startsAt(pdf, start, "xref")) return std::nullopt;
    Xref xref;
    xref.tableStart = start;
    qsizetype line = pdf.indexOf('\n', start) + 1;
    const qsizetype headerEnd = pdf.indexOf('\n', line);
    const QList<QByteArray> header = pdf.mid(line, headerEnd - line).trimmed().split(' ');
    // The section must start at object 0, so that an index into offsets is also the object number.
    if (header.size() != 2 || header.at(0) != "0") return std::nullopt;
    const int count = header.at(1).toInt(&ok);
    if (!ok) return std::nullopt;
    line = headerEnd + 1;
    for (int i = 0; i < count; ++i, line += 20) {
        if (line + 20 > pdf.size()) return std::nullopt;
        // An entry is 20 bytes: a 10-digit offset, a 5-digit generation, n (in use) or f as the
        // 18th byte, then the line end. Entries not in use get -1, which keeps the indexes in
        // step.
        const QByteArray entry = pdf.mid(line, 18);
        xref.entryPositions.append(line);
        xref.offsets.append(entry.endsWith('n') ? entry.left(10).toLongLong() : -1);
    }
    return xref;
}

QByteArray applySplices(const QByteArray &pdf, const Xref &xref, QList<Splice> splices)
{
    if (splices.isEmpty()) return pdf;
    std::sort(
        splices.begin(), splices.end(), [](const Splice &a, const Splice &b) { return a.start < b.start; });
    // Inserting 12 bytes at 100 moves offset 250 to 262 but leaves 100 itself, since the new bytes
    // then belong to what starts there.
    auto shifted = [&](qsizetype offset) {
        qsizetype moved = offset;
        for (const Splice &splice : splices)
            if (splice.start < offset) moved += splice.replacement.size() - splice.length;
        return moved;
    };
    // Put together in one pass: the file is several megabytes and each splice in place would move it.
    qsizetype grown = 0;
    for (const Splice &splice : splices)
        grown += splice.replacement.size() - splice.length;
    QByteArray out;
    out.reserve(pdf.size() + grown);
    qsizetype copied = 0;
    for (const Splice &splice : splices) {
        // Needs splices that neither overlap nor reach into the table; otherwise the length given
        // to sliced() would be negative.
        out.append(QByteArrayView(pdf).sliced(copied, splice.start - copied));
        out.append(splice.replacement);
        copied = splice.start + splice.length;
    }
    out.append(QByteArrayView(pdf).sliced(copied, xref.tableStart - copied));
    const qsizetype tableStart = out.size();
    QByteArray table = pdf.mid(xref.tableStart);
    for (qsizetype i = 0; i < xref.offsets.size(); ++i) {
        if (xref.offsets.at(i) < 0) continue;
        const QByteArray digits = QByteArray::number(shifted(xref.offsets.at(i))).rightJustified(10, '0');
        // The field is exactly 10 digits wide. A longer number would push the later entries out of
        // place, so the edit is dropped and the input returned unchanged.
        if (digits.size() != 10) return pdf;
        table.replace(xref.entryPositions.at(i) - xref.tableStart, 10, digits);
    }
    const qsizetype startxref = table.lastIndexOf("startxref");
    const qsizetype eof = table.indexOf("%%EOF", startxref);
    if (startxref < 0 || eof < 0) return pdf;
    table.replace(startxref, eof - startxref, "startxref\n" + QByteArray::number(tableStart) + "\n");
    out.append(table);
    return out;
}

std::optional<Splice> infoEntry(
    const QByteArray &pdf, const Xref &xref, QByteArrayView key, const QString &value)
{
    const qsizetype named = pdf.indexOf("/Info ", xref.tableStart);
    if (named < 0) return std::nullopt;
    const QList<QByteArray> reference = pdf.mid(named + 6, 24).simplified().split(' ');
    bool ok = false;
    const int object = reference.value(0).toInt(&ok);
    if (!ok || reference.value(1) != "0" || !reference.value(2).startsWith('R') || object <= 0
        || object >= xref.offsets.size() || xref.offsets.at(object) < 0)
        return std::nullopt;
    const qsizetype start = xref.offsets.at(object);
    const QByteArray head = QByteArray::number(object) + " 0 obj";
    const qsizetype dictionary = pdf.indexOf("<<", start);
    // For object 5 the head "5 0 obj" is 7 bytes, so "<<" may begin at most 9 bytes after the
    // start, which leaves room for a line end. One found further on could belong to another
    // object.
    if (!startsAt(pdf, start, head) || dictionary < 0 || dictionary - start > head.size() + 2)
        return std::nullopt;
    // A text string in UTF-16 with its byte order mark, written in hex: any character, nothing to escape.
    QByteArray text = "FEFF";
    // Each UTF-16 unit becomes four digits: "AB" gives FEFF00410042, and a character beyond 16
    // bits is written as its two surrogates.
    for (const QChar c : value)
        text += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    // Length 0 makes this a pure insertion right behind "<<", so the entries already there stay as
    // they are.
    return Splice {dictionary + 2, 0, "\n/" + key.toByteArray() + " <" + text + '>'};
}

} // namespace pdflayout
