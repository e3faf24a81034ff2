#pragma once

#include "store/navigatorcontrols.h"

class ClientModel;
class ClientRelatedRecords;
class DocumentPage;
class DocumentsData;
class Navigator;
class QListView;
class QMenu;
class QMessageBox;
class QStackedWidget;
class Session;

namespace ui {
class EmptyListView;
}

// The lower half of the client page: the client's line items, shipments or documents of the page's
// tab, the next page read when the last row comes into view. Every row is the compact row of the area
// that owns its record. A line item opens its order, a shipment row its shipment, a document its page;
// the delete icon beside a document deletes it after asking. Every list's menu has "刷新".
class RelatedRecordView : public ClientRecordsPanel {
    Q_OBJECT
public:
    RelatedRecordView(Session &session, DocumentsData &data, ClientModel &clients, Navigator &navigator,
        QWidget *parent = nullptr);

    void showRecords(const QString &clientId, const QString &tab) override;
    ClientRelatedRecords *records() const { return m_records; }
    // The list of the tab's line items or shipments.
    QListView *recordList() const;
    QListView *documentList() const;
    bool showsEmptyNotice() const;
    // Where a document row's delete icon lies, in the list's viewport.
    QRect deleteIconRect(int row) const;

    // The sheet a row opens; null when it opens nothing.
    QWidget *openRow(int row);
    DocumentPage *openDocument(int row);
    // The menu of every list: "刷新".
    QMenu *recordMenu();
    QMessageBox *askDelete(int row);

private:
    void showState();
    void refresh();

    Session &m_session;
    DocumentsData &m_data;
    Navigator &m_navigator;
    ClientRelatedRecords *m_records;
    QStackedWidget *m_stack;
    RelatedRows *m_lineItems;
    RelatedRows *m_manifests;
    RelatedRows *m_receipts;
    ui::EmptyListView *m_empty;
};
