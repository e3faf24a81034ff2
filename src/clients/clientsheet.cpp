#include "clients/clientsheet.h"

#include "pdf/pdfviewerview.h"
#include "store/firestoremanager.h"
#include "store/storetoasts.h"
#include "ui/buttons.h"
#include "ui/modifiers.h"

#include <QLabel>
#include <QVBoxLayout>

namespace clients {

namespace {

class SheetFace : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { ui::paintRoundedFill(this, 12, ui::namedColor(u"bg")); }
};

NewOrderFormFactory &factoryStore()
{
    static NewOrderFormFactory factory;
    return factory;
}

} // namespace

QDialog *makeSheet(
    FirestoreManager &store, QWidget *parent, QWidget *content, QSize size, const QString &name)
{
    auto *sheet = new QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint);
    sheet->setObjectName(name);
    sheet->setModal(true);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setAttribute(Qt::WA_TranslucentBackground);
    sheet->setFixedSize(size);
    auto *face = new SheetFace;
    auto *outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(face);
    auto *column = new QVBoxLayout(face);
    column->setContentsMargins(16, 12, 16, 12);
    column->addWidget(content);

    followStoreToasts(store, face);
    return sheet;
}

void setNewOrderFormFactory(NewOrderFormFactory factory)
{
    factoryStore() = std::move(factory);
}

const NewOrderFormFactory &newOrderFormFactory()
{
    return factoryStore();
}

QDialog *showPdfPreview(FirestoreManager &store, QWidget *parent, const QString &filePath)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    column->addWidget(close);
    if (filePath.isEmpty()) {
        auto *none = new QLabel(QStringLiteral("没有生成账单"));
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none, 1);
    } else {
        auto *viewer = new PdfViewerView(*store.session(), receiptType::clientBalance, {}, {}, {}, filePath);
        viewer->setObjectName(QStringLiteral("receiptPreview"));
        column->addWidget(viewer, 1);
    }
    QDialog *sheet
        = makeSheet(store, parent, content, QSize(320, 240), QStringLiteral("receiptPreviewSheet"));
    QObject::connect(close, &ui::Tappable::clicked, sheet, &QDialog::close);
    sheet->open();
    return sheet;
}

} // namespace clients
