#pragma once

#include <QSize>
#include <QString>

class QDialog;
class QWidget;

namespace ui {

// A modal sheet over \a parent: a frameless dialog of \a size whose rounded "bg" face holds
// \a content. Deleted when closed; not opened yet. Toasts over it are the caller's to add, on
// sheetFace().
QDialog *makeSheet(QWidget *parent, QWidget *content, QSize size, const QString &name);

// The face of a sheet made by makeSheet, the host for overlays drawn inside the sheet.
QWidget *sheetFace(QDialog *sheet);

} // namespace ui
