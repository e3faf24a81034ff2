#pragma once

#include "model/documentrecords.h"

#include <QWidget>
#include <functional>

class QMessageBox;

class DocumentEditing;
class DocumentRelations;
class DocumentsData;
class Navigator;
class QDialog;
class ReceiptRelationView;
class Session;
class SingleReceiptView;

// One document's page as the lists open it: the viewer and editor above the records it is bound
// to. What the user edited is written when the page goes; every change is reported at once so the
// list that opened it shows it.
class DocumentPage : public QWidget {
    Q_OBJECT
public:
    DocumentPage(Session &session, DocumentsData &data, Navigator &navigator, const Document &document,
        QWidget *parent = nullptr);
    // The viewer and editor alone, as a bookkeeping entry opens its receipt: relations() and
    // relationView() are null.
    DocumentPage(Session &session, DocumentsData &data, const Document &document, QWidget *parent = nullptr);
    ~DocumentPage() override;

    DocumentEditing *editing() const { return m_editing; }
    DocumentRelations *relations() const { return m_relations; }
    SingleReceiptView *viewer() const { return m_viewer; }
    ReceiptRelationView *relationView() const { return m_relationView; }
    // Writes the edits now (the page also does when it goes).
    void save();

Q_SIGNALS:
    void documentChanged(const Document &document);
    void dismissRequested();

private:
    DocumentPage(Session &session, DocumentsData &data, Navigator *navigator, const Document &document,
        QWidget *parent);

    DocumentEditing *m_editing;
    DocumentRelations *m_relations = nullptr;
    SingleReceiptView *m_viewer;
    ReceiptRelationView *m_relationView = nullptr;
};

namespace documents {

// The page in a sheet over \a parent with a close button, opened at once; deleted when closed.
QDialog *openDocumentSheet(Session &session, DocumentsData &data, Navigator &navigator,
    const Document &document, QWidget *parent, DocumentPage **page = nullptr);
// The viewer and editor alone in a sheet over \a parent, opened at once; deleted when closed.
QDialog *openDocumentViewerSheet(Session &session, DocumentsData &data, const Document &document,
    QWidget *parent, DocumentPage **page = nullptr);
// Asks over \a parent before a document's record is deleted (its file stays); \a confirmed runs on yes.
QMessageBox *askDeleteDocument(QWidget *parent, std::function<void()> confirmed);

} // namespace documents
