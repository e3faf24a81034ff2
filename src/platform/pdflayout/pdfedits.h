#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

/// Edits of a written PDF laid out as QPdfWriter writes it: every object in place, one
/// cross-reference table at the end. Byte ranges are replaced and the table and "startxref" are
/// moved to match, so the file stays valid without being written again.
namespace pdflayout {

struct Xref {
    qsizetype tableStart = 0; // where the "xref" keyword stands
    QList<qsizetype> offsets; // per object number; -1 for a free entry
    QList<qsizetype> entryPositions; // where each entry's ten offset digits stand
};

/// None when the file does not end in one table as QPdfWriter writes it.
std::optional<Xref> readXref(const QByteArray &pdf);

struct Splice {
    qsizetype start = 0;
    qsizetype length = 0;
    QByteArray replacement;
};

/// The file with the splices (non-overlapping, in any order) made and every object's offset moved;
/// \a pdf unchanged when there are none or the table cannot take the new offsets.
QByteArray applySplices(const QByteArray &pdf, const Xref &xref, QList<Splice> splices);

/// An entry \a key (a name without its "/") with the text \a value added at the start of the
/// document information dictionary (the one QPdfWriter fills with the title and creator); none when
/// the trailer names no such dictionary.
std::optional<Splice> infoEntry(
    const QByteArray &pdf, const Xref &xref, QByteArrayView key, const QString &value);

} // namespace pdflayout
