#pragma once

#include "model/documentrecords.h"
#include "model/enums.h"

#include <QList>
#include <QWidget>

class DocumentListModel;
class DocumentsData;
class QComboBox;
class QLineEdit;
class QListView;
class Session;

namespace ui {
class GenericMonthPickerView;
}

// "关联票据": the picker of existing documents, the team's "TaxDoc" invoices or receipts of one fiscal
// month (the current one to begin with) that the selection does not hold yet, narrowed by a search
// of issuer, number and amount. A click on a row chooses it.
class AddDocRelationView : public QWidget {
    Q_OBJECT
public:
    AddDocRelationView(Session &session, DocumentsData &data, const QList<Document> &selection,
        documentTaxTypes type, QWidget *parent = nullptr);

    DocumentListModel *offered() const { return m_offered; }
    void setMonth(const QString &fiscalMonth);
    void setType(documentTaxTypes type);
    void setSearchText(const QString &text);
    void choose(int row);

Q_SIGNALS:
    void chosen(const Document &document);

private:
    void load();
    void showOffered();

    DocumentsData &m_data;
    QList<Document> m_selection;
    documentTaxTypes m_type;
    QString m_month;
    QString m_search;
    QList<Document> m_results;
    DocumentListModel *m_offered;
    ui::GenericMonthPickerView *m_monthPicker;
    QComboBox *m_typePicker;
    QLineEdit *m_searchField;
    QListView *m_list;
};
