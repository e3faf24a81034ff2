#pragma once

#include "ui/colors.h"

#include <QByteArray>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace ui {

// The 16-byte digest (MD5) of the text's UTF-8 bytes as 32 lowercase hexadecimal characters; the
// backend transport signs its requests with it.
QString digestHex(const QString &text);

// Digest by algorithm number: 1 SHA-1, 2 SHA-224, 3 SHA-256, 4 SHA-384, 5 SHA-512; any other number
// gives 16 zero bytes.
QByteArray digest(const QByteArray &data, int algorithm);

// Each byte as two lowercase hexadecimal digits, no separators.
QString hexString(const QByteArray &data);

// A line of `width` along chosen edges of a rectangle. Each listed edge adds its own strip (an edge
// listed twice adds it twice); strips of neighbouring edges overlap at the corners.
struct EdgeBorder {
    enum Edge { top, leading, bottom, trailing };

    qreal width = 1;
    QList<Edge> edges;

    QPainterPath path(const QRectF &rect) const;
    bool operator==(const EdgeBorder &) const = default;
};

// Draws `border` over `target` in `color`, following its size; the line never takes clicks.
// The returned overlay is a child of `target`.
QWidget *attachEdgeBorder(QWidget *target, const EdgeBorder &border, const ColorRef &color);

// The program's own scratch folder for picked and exported files (created, private to the user).
// The system temporary folder is shared with every other program, so it is never emptied as a whole.
QString appTemporaryDirectory();

// The folder `name` inside `base`, made private to this user. A folder of that name that is a link,
// or that another user made first, is never used: a fresh folder of this run takes its place.
QString privateFolderIn(const QString &base, const QString &name);

// Removes every entry of `directory`, files and folders alike, in listing order. The first failure
// stops and is printed on one line to standard output; entries already removed stay removed.
// Returns whether the folder was emptied.
bool clearTemporaryDirectory(const QString &directory = appTemporaryDirectory());

} // namespace ui
