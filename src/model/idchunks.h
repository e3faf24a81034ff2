#pragma once

#include <QList>
#include <QStringList>

// An in-filter takes at most this many values, so id lookups go in chunks of it.
inline constexpr qsizetype kInFilterLimit = 10;
// Our databases take in-filters of any length, each one statement whatever its length: reads of
// records by id go in chunks this large, so hundreds of ids cost a few statements, not dozens.
inline constexpr qsizetype kIdReadChunk = 500;

// Runs of at most `size` consecutive values, in order; none for an empty list or a size below 1.
QList<QStringList> chunked(const QStringList &values, qsizetype size = kInFilterLimit);

// The list without later repeats; first occurrences keep their order.
QStringList uniqueStrings(const QStringList &values);
