#pragma once

#include <QWidget>

class DocumentRelations;
class Navigator;
class QDialog;
class QListView;
class QMenu;
class QMessageBox;
class Session;

namespace ui {
class EmptyListView;
}

// The panel "关联记录" under a document: the records it is bound to, a section per kind. A click opens
// the record's page in a sheet; the row's menu "取消关联" unbinds it after asking. "关联客户" binds the
// document to a client of the team.
class ReceiptRelationView : public QWidget {
    Q_OBJECT
public:
    ReceiptRelationView(
        Session &session, DocumentRelations *relations, Navigator &navigator, QWidget *parent = nullptr);

    QListView *list() const { return m_list; }
    // The menu of a record row; null for a header.
    QMenu *rowMenu(int row);
    // Asks before the row's record and the document are unrelated; null for a header.
    // "关联客户": the chooser of the team's clients in a sheet.
    // The record's page in a sheet; null when it has none.
    QWidget *openRecord(int row);

private:
    void showState();

    Session &m_session;
    DocumentRelations *m_relations; // not owned
    Navigator &m_navigator;
    QListView *m_list;
    ui::EmptyListView *m_empty;
};
