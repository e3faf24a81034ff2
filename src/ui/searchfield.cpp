/*
 * Implements a line edit with a search term and a menu of recent searches, and a wrapper widget
 * that ties it to a screen's text. User edits and picked searches go through setSearchTerm(),
 * which stores the term, syncs the display and then calls the callback; the wrapper turns that
 * callback into signals. Return or a pick writes the term to the saved list, which the menu reads
 * anew each time it is built.
 */
#include "ui/searchfield.h"

#include "ui/recentsearches.h"
#include "ui/symbols.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>

namespace ui {

namespace {

// Translated once per process; the key is the text when there is no translation.
const QString &menuText(int which)
{
    static const QString texts[] = {
        QCoreApplication::translate("ZEKSearchField", "Recent", "Menu title for the recent searches menu"),
        QCoreApplication::translate("ZEKSearchField", "Recent Searches",
            "Title presented for the available recent searches menu when recent searches "
            "are available"),
        QCoreApplication::translate("ZEKSearchField", "Clear Recent Searches",
            "Menu item to clear all recent items from the search recent menu"),
        QCoreApplication::translate("ZEKSearchField", "No Recent Search",
            "Title stating that there are no recent searches in the search menu"),
    };
    return texts[which];
}

// These values index the texts array in menuText(), so both must keep the same order:
// ClearRecentSearches is 2, the third text.
enum MenuText { Recent, RecentSearches, ClearRecentSearches, NoRecentSearch };

} // namespace

ZEKSearchField::ZEKSearchField(const QString &recentsAutosaveName, QWidget *parent)
    : QLineEdit(parent)
    , m_autosaveName(recentsAutosaveName)
{
    setClearButtonEnabled(true);
    QAction *magnifier = addAction(symbolIcon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
    connect(magnifier, &QAction::triggered, this,
        [this] { searchMenu()->popup(mapToGlobal(QPoint(0, height()))); });
    // The displayed text and the term follow each other for every change the user makes.
    connect(this, &QLineEdit::textEdited, this, &ZEKSearchField::setSearchTerm);
    connect(this, &QLineEdit::returnPressed, this, &ZEKSearchField::recordRecentSearch);
}

void ZEKSearchField::setSearchTerm(const QString &term)
{
    m_searchTerm = term;
    // After typing, the text already equals the term, and setting it again would move the cursor
    // to the end. QLineEdit::setText() emits textChanged but not textEdited, so it does not lead
    // back into this method.
    if (text() != term) QLineEdit::setText(term);
    if (searchTermChangeCallback) searchTermChangeCallback(term);
}

void ZEKSearchField::setRecentsAutosaveName(const QString &name)
{
    m_autosaveName = name;
}

QStringList ZEKSearchField::recentSearches() const
{
    return loadRecentSearches(m_autosaveName);
}

void ZEKSearchField::recordRecentSearch()
{
    if (m_autosaveName.isEmpty() || m_searchTerm.isEmpty()) return;
    saveRecentSearches(m_autosaveName, addRecentSearch(recentSearches(), m_searchTerm));
}

void ZEKSearchField::chooseRecentSearch(const QString &term)
{
    // The term must be set first, because recordRecentSearch() saves m_searchTerm; the pick then
    // moves to the front of the list.
    setSearchTerm(term);
    recordRecentSearch();
}

void ZEKSearchField::clearRecentSearches()
{
    saveRecentSearches(m_autosaveName, {});
}

QMenu *ZEKSearchField::searchMenu()
{
    if (!m_menu) m_menu = new QMenu(this);
    m_menu->clear();
    m_menu->setTitle(menuText(Recent));
    const QStringList recents = recentSearches();
    if (recents.isEmpty()) {
        m_menu->addAction(menuText(NoRecentSearch))->setEnabled(false);
        return m_menu;
    }
    m_menu->addAction(menuText(RecentSearches))->setEnabled(false);
    // The lambda copies the term, since this local list is gone by the time the user picks.
    for (const QString &term : recents)
        m_menu->addAction(term, this, [this, term] { chooseRecentSearch(term); });
    m_menu->addSeparator();
    m_menu->addAction(menuText(ClearRecentSearches), this, &ZEKSearchField::clearRecentSearches);
    return m_menu;
}

ZEKSearchFieldView::ZEKSearchFieldView(
    const QString &text, const QString &placeholderText, const QString &autosaveName, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_field(new ZEKSearchField(autosaveName))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_field);
    m_field->setPlaceholderText(placeholderText);
    m_field->setText(text);
    // m_text is updated before either signal, so a slot that hands the same term back to setText()
    // finds nothing to change. An unchanged term emits searchTermChanged alone.
    m_field->searchTermChangeCallback = [this](const QString &term) {
        const bool changed = m_text != term;
        m_text = term;
        if (changed) Q_EMIT textChanged(term);
        Q_EMIT searchTermChanged(term);
    };
}

void ZEKSearchFieldView::setText(const QString &text)
{
    if (m_field->text() != text) m_field->setText(text);
    if (m_text == text) return;
    m_text = text;
    Q_EMIT textChanged(text);
}

} // namespace ui

#include "moc_searchfield.cpp"
