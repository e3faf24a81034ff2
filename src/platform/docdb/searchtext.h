#pragma once

#include "platform/docdb/fieldpath.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

/**
 * What a full-text search matches, shared by the backends. A document's search text is the text
 * values of its indexed fields; a query is split at blanks into terms, and a document matches when
 * its text holds every term as a substring. Both sides are compared after NFKC normalisation and
 * case folding, so "gucci" finds "GUCCI" and a full-width "ＡＢ" finds "AB". A term of one character
 * matches too; the empty query matches every document.
 *
 * The SQLite backend finds candidates through a token index (every character and every pair of
 * neighbouring characters within a run of non-blank characters, plus a token for the collection)
 * and then checks the substrings; PostgreSQL keeps the same characters and pairs in an array column.
 */
namespace docdb::searchtext {

/** Bumped whenever anything below changes what is stored; indexes of another version are rebuilt. */
inline constexpr int Version = 1;

/**
 * The text values of \a fields in \a document, in field order, joined by line breaks. A field holds
 * text or an array of texts (other values are left out); a step into an array applies to each of its
 * elements ("size.sku" takes the sku of every size).
 */
QString documentText(const QJsonObject &document, const QList<FieldPath> &fields);

/** NFKC normalised and case folded. */
QString fold(const QString &text);

/** The terms of a query: folded, split at blanks, empty pieces dropped. */
QStringList terms(const QString &query);

/** True when \a foldedText holds every one of \a terms. */
bool matches(const QString &foldedText, const QStringList &terms);

/** The index tokens of a folded text in the collection \a collectionPath: distinct, sorted, space-separated.
 */
QByteArray indexTokens(const QString &foldedText, const QString &collectionPath);

/**
 * The tokens every document matching \a terms in \a collectionPath has, space-separated (FTS5
 * implicit AND). At most MaxQueryTokens, as a prefilter; the terms are still checked on the text.
 */
QByteArray queryTokens(const QStringList &terms, const QString &collectionPath);
inline constexpr int MaxQueryTokens = 48;

} // namespace docdb::searchtext
