#pragma once

#include "model/clientrecords.h"

#include <QList>
#include <QWidget>

class DocumentRelations;
class QLineEdit;
class QListView;
class QStandardItemModel;

namespace ui {
class Button3;
}

// "关联客户": the team's clients a document is not bound to yet, narrowed by a search of name, number,
// recipient or phone; "关联" binds the chosen one.
class ClientRelationChooser : public QWidget {
    Q_OBJECT
public:
    explicit ClientRelationChooser(DocumentRelations *relations, QWidget *parent = nullptr);

    QListView *list() const { return m_list; }
    ui::Button3 *relateButton() const { return m_relate; }
    const QList<Client> &offered() const { return m_offered; }
    void setSearchText(const QString &text);
    // Binds the client of the row; false when the write failed.
    bool relate(int row);

Q_SIGNALS:
    void related(const Client &client);
    // Closed without binding anyone.
    void dismissRequested();

private:
    void showOffered();

    DocumentRelations *m_relations; // not owned
    QLineEdit *m_search;
    QListView *m_list;
    QStandardItemModel *m_model;
    ui::Button3 *m_relate;
    QList<Client> m_offered;
};
