#pragma once

#include "model/documentrecords.h"
#include "model/enums.h"

#include <QList>
#include <QWidget>

class DocumentListModel;
class DocumentsData;
class QListView;
class Session;

namespace ui {
class GenericMonthPickerView;
}

// The picker of existing documents: the team's "TaxDoc" invoices or receipts of one fiscal month
// (the current one to begin with) that the selection does not hold yet. A click on a row chooses it.
class AddDocRelationView : public QWidget {
    Q_OBJECT
public:
    AddDocRelationView(Session &session, DocumentsData &data, const QList<Document> &selection,
        documentTaxTypes type, QWidget *parent = nullptr);

    DocumentListModel *offered() const { return m_offered; }
    void setMonth(const QString &fiscalMonth);
    void choose(int row);

Q_SIGNALS:
    void chosen(const Document &document);

private:
    void load();

    DocumentsData &m_data;
    QList<Document> m_selection;
    documentTaxTypes m_type;
    QString m_month;
    DocumentListModel *m_offered;
    ui::GenericMonthPickerView *m_monthPicker;
    QListView *m_list;
};
