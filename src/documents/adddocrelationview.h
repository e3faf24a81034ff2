#pragma once

#include "model/documentrecords.h"
#include "model/enums.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class DocumentListModel;
class DocumentsData;
class QComboBox;
class QListView;
class Session;

namespace ui {
class GenericMonthPickerView;
class Popover;
class ZEKSearchFieldView;
} // namespace ui

// "关联票据": the picker of existing documents, the team's "TaxDoc" invoices or receipts of one fiscal
// month (the current one to begin with) that the selection does not hold yet, narrowed by a search
// of issuer, number and amount that keeps its recent searches. A row's "关联" chooses it; a click
// elsewhere on the row shows its picture larger.
class AddDocRelationView : public QWidget {
    Q_OBJECT
public:
    AddDocRelationView(Session &session, DocumentsData &data, const QList<Document> &selection,
        documentTaxTypes type, QWidget *parent = nullptr);

    DocumentListModel *offered() const { return m_offered; }
    void setMonth(const QString &fiscalMonth);
    void setType(documentTaxTypes type);
    void setSearchText(const QString &text);
    ui::ZEKSearchFieldView *searchField() const { return m_searchField; }
    QListView *list() const { return m_list; }
    void choose(int row);
    // The row's picture, 450 by 400, in a popover; a second call for the same row closes it.
    ui::Popover *togglePreview(int row);

Q_SIGNALS:
    void chosen(const Document &document);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void load();
    void showOffered();
    void rowClicked(const QModelIndex &index);

    Session &m_session;
    DocumentsData &m_data;
    QList<Document> m_selection;
    documentTaxTypes m_type;
    QString m_month;
    QString m_search;
    QList<Document> m_results;
    DocumentListModel *m_offered;
    ui::GenericMonthPickerView *m_monthPicker;
    QComboBox *m_typePicker;
    ui::ZEKSearchFieldView *m_searchField;
    QListView *m_list;
    QPointer<ui::Popover> m_preview;
    QPoint m_pressedAt;
};
