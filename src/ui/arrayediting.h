#pragma once

#include <QFont>
#include <QLabel>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QMenu;
class QVBoxLayout;

namespace ui {

class SymbolView;

// All entries that differ from `text`, in order: deleting a row takes every equal entry with it.
QStringList removeAllEqual(const QStringList &array, const QString &text);

// The section header: a bold title at the leading edge, 10 points above and below.
class SubheaderTitleView : public QWidget {
    Q_OBJECT
public:
    SubheaderTitleView(const QString &title, const QFont &font, QWidget *parent = nullptr);

    QString title() const;
    void setTitle(const QString &title);

private:
    QLabel *m_title;
};

// Edits a list of texts in place: a header with an add symbol and one text row per entry, each with a
// context-menu command "删除".
class ArrayEditingView : public QWidget {
    Q_OBJECT
public:
    ArrayEditingView(const QStringList &array, const QString &title, QWidget *parent = nullptr);

    QStringList array() const { return m_array; }
    void setArray(const QStringList &array);

    void addEntry();
    void deleteEntry(int index);
    QLineEdit *rowEdit(int index) const;
    SymbolView *addButton() const { return m_add; }
    // The context menu of a row, as a right click shows it.
    QMenu *rowMenu(int index);

Q_SIGNALS:
    void arrayChanged(const QStringList &array);

private:
    void rebuildRows();
    void commit(const QStringList &array);

    QStringList m_array;
    SymbolView *m_add;
    QVBoxLayout *m_rows;
    QList<QLineEdit *> m_edits;
    QMenu *m_menu = nullptr;
};

} // namespace ui
