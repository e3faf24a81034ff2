/*
 * Builds a frameless modal dialog around given content and finds its painted face again. The
 * dialog itself is translucent, so the rounded fill of SheetFace is what gives the sheet its
 * shape.
 */
#include "ui/sheet.h"

#include "ui/colors.h"
#include "ui/modifiers.h"

#include <QDialog>
#include <QVBoxLayout>

namespace ui {

namespace {

const QString kFaceName = QStringLiteral("sheetFace");

class SheetFace : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { paintRoundedFill(this, 12, namedColor(u"bg")); }
};

} // namespace

QDialog *makeSheet(QWidget *parent, QWidget *content, QSize size, const QString &name)
{
    auto *sheet = new QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint);
    sheet->setObjectName(name);
    sheet->setModal(true);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setAttribute(Qt::WA_TranslucentBackground);
    sheet->setFixedSize(size);
    auto *face = new SheetFace;
    face->setObjectName(kFaceName);
    auto *outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(face);
    auto *column = new QVBoxLayout(face);
    column->setContentsMargins(16, 12, 16, 12);
    column->addWidget(content);
    return sheet;
}

QWidget *sheetFace(QDialog *sheet)
{
    // The outer layout makes the face a direct child of the sheet, so content deeper down with the
    // same object name is not matched.
    return sheet ? sheet->findChild<QWidget *>(kFaceName, Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace ui
