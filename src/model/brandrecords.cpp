/*
 * Instantiates the coding of Brand and cuts a brand name down to its initial.
 */
#include "model/brandrecords.h"

#include <QTextBoundaryFinder>

QString brandInitial(const QString &brand)
{
    if (brand.isEmpty()) return QString();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, brand);
    const qsizetype end = graphemes.toNextBoundary();
    // A letter with a combining accent spans several QChars and is kept whole; without a boundary
    // one QChar is taken.
    return brand.left(end > 0 ? end : 1);
}

VEMOR_INSTANTIATE_CODING(Brand)
