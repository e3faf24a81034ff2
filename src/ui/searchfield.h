#pragma once

#include <QLineEdit>
#include <QStringList>
#include <functional>

class QMenu;

namespace ui {

// A search field that keeps its term in `searchTerm`, reports every assignment of it through
// `searchTermChangeCallback`, and offers a menu of recent searches saved under an autosave name.
// Typing, picking a recent search and the clear button all assign the term; setText() only changes
// what is displayed.
class ZEKSearchField : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString searchTerm READ searchTerm WRITE setSearchTerm)
public:
    explicit ZEKSearchField(const QString &recentsAutosaveName = QString(), QWidget *parent = nullptr);

    QString searchTerm() const { return m_searchTerm; }
    // Stores the term, then calls the callback, also when the term is unchanged.
    void setSearchTerm(const QString &term);
    std::function<void(const QString &)> searchTermChangeCallback;

    QString recentsAutosaveName() const { return m_autosaveName; }
    void setRecentsAutosaveName(const QString &name);
    QStringList recentSearches() const;
    // Records the current term (Return does this).
    void recordRecentSearch();
    void chooseRecentSearch(const QString &term);
    void clearRecentSearches();

    // The menu the magnifier opens, built anew from the saved recent searches.
    QMenu *searchMenu();

private:
    QString m_searchTerm;
    QString m_autosaveName;
    QMenu *m_menu = nullptr;
};

// Places a ZEKSearchField in a screen and connects it to the screen's search text: user changes
// update `text` and emit `searchTermChanged`; setText() from code only updates the display.
class ZEKSearchFieldView : public QWidget {
    Q_OBJECT
public:
    explicit ZEKSearchFieldView(const QString &text = QString(), const QString &placeholderText = QString(),
        const QString &autosaveName = QString(), QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    ZEKSearchField *field() const { return m_field; }

Q_SIGNALS:
    void textChanged(const QString &text);
    void searchTermChanged(const QString &term);

private:
    QString m_text;
    ZEKSearchField *m_field;
};

} // namespace ui
