#pragma once

#include <QList>
#include <QStringList>

// An in-filter takes at most this many values, so id lookups go in chunks of it.
inline constexpr qsizetype kInFilterLimit = 10;

// Runs of at most `size` consecutive values, in order; none for an empty list or a size below 1.
QList<QStringList> chunked(const QStringList &values, qsizetype size = kInFilterLimit);
