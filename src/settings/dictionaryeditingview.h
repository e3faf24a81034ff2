#pragma once

#include <QMap>
#include <QStringList>
#include <QWidget>

class QDialog;
class QListView;
class QStandardItemModel;

// Edits a two-level list in place: one row per key (a category) with its items, a new key from the
// add symbol, a key's items in a sheet, a key deleted from the row's context menu. Every change is
// reported whole through dicChanged; the owner stores it.
class DictionaryEditingView : public QWidget {
    Q_OBJECT
public:
    DictionaryEditingView(const QMap<QString, QStringList> &dic, const QString &title,
        const QString &description, QWidget *parent = nullptr);

    const QMap<QString, QStringList> &dic() const { return m_dic; }
    void setDic(const QMap<QString, QStringList> &dic);
    // The keys as the rows show them.
    QStringList rowKeys() const;
    QListView *list() const { return m_list; }

    void addKey();
    void deleteKey(const QString &key);
    // Opens the item sheet of a key; it edits the key's list as it is typed.
    QDialog *openItems(const QString &key);
    QString showingKey() const { return m_showingKey; }

Q_SIGNALS:
    void dicChanged(const QMap<QString, QStringList> &dic);

private:
    void commit(const QMap<QString, QStringList> &dic);
    void rebuildRows();

    QMap<QString, QStringList> m_dic;
    QString m_showingKey;
    QStandardItemModel *m_model;
    QListView *m_list;
};
