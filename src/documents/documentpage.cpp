/*
 * Shows one document's editor and, when a navigator is given, its relations on one page, and opens
 * that page in sheets. The two halves keep each other current through their documentChanged
 * signals, and the page's own signal is driven by the editor's. Edits are written by save, which
 * the destructor also calls.
 */
#include "documents/documentpage.h"

#include "documents/data/documentediting.h"
#include "documents/data/documentrelations.h"
#include "documents/receiptrelationview.h"
#include "documents/singlereceiptview.h"
#include "store/storetoasts.h"
#include "ui/buttons.h"
#include "ui/style.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

DocumentPage::DocumentPage(
    Session &session, DocumentsData &data, Navigator &navigator, const Document &document, QWidget *parent)
    : DocumentPage(session, data, &navigator, document, parent)
{
}

DocumentPage::DocumentPage(Session &session, DocumentsData &data, const Document &document, QWidget *parent)
    : DocumentPage(session, data, nullptr, document, parent)
{
}

// Both public constructors end here, and a null navigator selects the viewer-only form. m_editing
// is declared before m_viewer, so it exists when the viewer is given it.
DocumentPage::DocumentPage(
    Session &session, DocumentsData &data, Navigator *navigator, const Document &document, QWidget *parent)
    : QWidget(parent)
    , m_editing(new DocumentEditing(data, document, this))
    , m_viewer(new SingleReceiptView(session, m_editing))
{
    setObjectName(QStringLiteral("DocumentPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    close->setObjectName(QStringLiteral("closePage"));
    layout->addWidget(close);
    m_viewer->setFixedHeight(400);
    layout->addWidget(m_viewer);
    connect(close, &ui::Tappable::clicked, this, &DocumentPage::dismissRequested);
    connect(m_viewer, &SingleReceiptView::dismissRequested, this, &DocumentPage::dismissRequested);
    if (!navigator) {
        connect(m_editing, &DocumentEditing::documentChanged, this, &DocumentPage::documentChanged);
        return;
    }
    m_relations = new DocumentRelations(data, document, this);
    m_relationView = new ReceiptRelationView(session, m_relations, *navigator);
    layout->addWidget(m_relationView, 1);
    // The relations get the edited document before the signal goes out, so a listener that looks
    // at them finds the new state.
    connect(m_editing, &DocumentEditing::documentChanged, this, [this](const Document &changed) {
        m_relations->setDocument(changed);
        Q_EMIT documentChanged(changed);
    });
    // The relations panel stored its change already; the editor keeps its own edits.
    connect(m_relations, &DocumentRelations::documentChanged, m_editing, &DocumentEditing::adoptDocument);
    // Loading comes last, with the view and both connections in place to receive what it brings.
    m_relations->load();
}

DocumentPage::~DocumentPage()
{
    // Must run in this body: m_editing is a child of the page, and the QWidget destructor that
    // follows deletes the children.
    save();
}

void DocumentPage::save()
{
    (void)m_editing->save();
}

namespace documents {

QDialog *openDocumentSheet(Session &session, DocumentsData &data, Navigator &navigator,
    const Document &document, QWidget *parent, DocumentPage **page)
{
    auto *content = new DocumentPage(session, data, navigator, document);
    // As tall as the smallest window leaves room for.
    QDialog *sheet = makeSheet(session, parent, content, QSize(560, 700), QStringLiteral("documentSheet"));
    QObject::connect(content, &DocumentPage::dismissRequested, sheet, &QDialog::close);
    // The page lives inside the sheet, so the caller's pointer is good only as long as the sheet
    // is.
    if (page) *page = content;
    sheet->open();
    return sheet;
}

QDialog *openDocumentViewerSheet(
    Session &session, DocumentsData &data, const Document &document, QWidget *parent, DocumentPage **page)
{
    auto *content = new DocumentPage(session, data, document);
    QDialog *sheet
        = makeSheet(session, parent, content, QSize(560, 460), QStringLiteral("documentViewerSheet"));
    QObject::connect(content, &DocumentPage::dismissRequested, sheet, &QDialog::close);
    // Written before whoever waits for the sheet to finish reads the document again.
    QObject::connect(sheet, &QDialog::finished, content, &DocumentPage::save);
    if (page) *page = content;
    sheet->open();
    return sheet;
}

QMessageBox *askDeleteDocument(QWidget *parent, std::function<void()> confirmed)
{
    auto *ask = new QMessageBox(QMessageBox::Question, QStringLiteral("删除票据？"),
        QStringLiteral("票据记录将被删除，已上传的文件保留。"), QMessageBox::NoButton, parent);
    ask->setObjectName(QStringLiteral("askDelete"));
    // The box deletes itself on closing, so the returned pointer must not be used after the
    // answer.
    ask->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *remove = ask->addButton(QStringLiteral("删除"), QMessageBox::DestructiveRole);
    ask->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // The parent is the connection's context: `confirmed` cannot run once the parent is gone, and
    // a null parent would leave the button unconnected. The cancel button has no handler, so
    // declining just closes the box.
    QObject::connect(remove, &QPushButton::clicked, parent, std::move(confirmed));
    ask->open();
    return ask;
}

} // namespace documents

#include "moc_documentpage.cpp"
