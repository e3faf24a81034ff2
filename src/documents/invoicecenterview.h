#pragma once

#include <QWidget>

class DocumentCentre;
class DocumentPage;
class DocumentsData;
class Navigator;
class QCheckBox;
class QComboBox;
class QListView;
class QMenu;
class QMessageBox;
class Session;

namespace ui {
class EmptyListView;
class GenericMonthPickerView;
} // namespace ui

// "票据中心": the team's invoices or receipts of one fiscal month, newest first. Adds files as
// documents of the shown month and type, exports the listed ones, deletes one after asking, and
// opens a document's page from its row.
class InvoiceCenterView : public QWidget {
    Q_OBJECT
public:
    InvoiceCenterView(Session &session, DocumentsData &data, Navigator &navigator, QWidget *parent = nullptr);

    DocumentCentre *centre() const { return m_centre; }
    QListView *list() const { return m_list; }
    ui::GenericMonthPickerView *monthPicker() const { return m_month; }
    QComboBox *typePicker() const { return m_type; }
    QCheckBox *taxSwitch() const { return m_tax; }
    bool showsEmptyNotice() const;

    // The row's page in a sheet; the row follows its edits.
    DocumentPage *openDocument(int row);
    // The row's menu: "删除".
    QMenu *rowMenu(int row);
    // "删除" asks first; the document goes only when the user confirms.
    QMessageBox *askDelete(int row);
    void addDocuments();
    void exportDocuments();

Q_SIGNALS:
    void dismissRequested();

private:
    void showState();

    Session &m_session;
    DocumentsData &m_data;
    Navigator &m_navigator;
    DocumentCentre *m_centre;
    ui::GenericMonthPickerView *m_month;
    QComboBox *m_type;
    QCheckBox *m_tax;
    QListView *m_list;
    ui::EmptyListView *m_empty;
};
