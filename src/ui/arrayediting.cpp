/*
 * Edits a list of strings as a column of text fields. m_array holds the current texts, and m_edits
 * holds one field for each entry at the same index. Adding, deleting and outside changes go
 * through setArray, which stores the list, refreshes or rebuilds the rows and then emits
 * arrayChanged. Typing takes a shorter path: the field writes its own entry and emits, without
 * touching the rows. Rows know their entry only by index, so a change in the number of entries
 * must end in rebuildRows.
 */
#include "ui/arrayediting.h"

#include "ui/modifiers.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ui {

QStringList removeAllEqual(const QStringList &array, const QString &text)
{
    QStringList result;
    for (const QString &entry : array) {
        if (entry != text) result.append(entry);
    }
    return result;
}

SubheaderTitleView::SubheaderTitleView(const QString &title, const QFont &font, QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(title))
{
    QFont bold = font;
    bold.setBold(true);
    m_title->setFont(bold);
    // An empty title keeps its line height.
    m_title->setMinimumHeight(QFontMetrics(bold).height());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->addWidget(m_title);
    row->addStretch(1);
}

QString SubheaderTitleView::title() const
{
    return m_title->text();
}

void SubheaderTitleView::setTitle(const QString &title)
{
    m_title->setText(title);
}

namespace {

// The rows' list, clipped to a rounded rectangle of radius 10.
class RoundedList : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { paintRoundedFill(this, 10, namedColor(u"bg")); }
};

} // namespace

ArrayEditingView::ArrayEditingView(const QStringList &array, const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_array(array)
    , m_add(new SymbolView(QStringLiteral("note.text.badge.plus"), textFont(TextStyle::title2).pixelSize()))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    header->addWidget(new SubheaderTitleView(title, textFont(TextStyle::title3)));
    header->addStretch(1);
    header->addWidget(m_add);
    m_add->setCursor(Qt::PointingHandCursor);
    connect(m_add, &Tappable::clicked, this, &ArrayEditingView::addEntry);
    column->addLayout(header);

    auto *list = new RoundedList;
    list->setFont(textFont(TextStyle::footnote));
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(8, 0, 8, 0);
    m_rows->setSpacing(0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    rebuildRows();
}

void ArrayEditingView::setArray(const QStringList &array)
{
    // An equal list ends here without a signal, so a listener that hands the emitted array
    // straight back does not start a loop.
    if (m_array == array) return;
    const bool sameCount = array.size() == m_array.size();
    m_array = array;
    if (sameCount) {
        // Same rows: only the texts move, so a row being typed into keeps its focus.
        for (int i = 0; i < m_edits.size(); ++i) {
            // setText does not emit textEdited, so the typing handler stays quiet and one
            // arrayChanged covers the whole update. Skipping equal texts also leaves the cursor
            // alone in the field being typed into.
            if (m_edits[i]->text() != array[i]) m_edits[i]->setText(array[i]);
        }
    } else {
        rebuildRows();
    }
    Q_EMIT arrayChanged(m_array);
}

void ArrayEditingView::commit(const QStringList &array)
{
    setArray(array);
}

void ArrayEditingView::addEntry()
{
    // A new entry goes to the top, where the header's add symbol is.
    QStringList next = m_array;
    next.prepend(QString());
    commit(next);
}

void ArrayEditingView::deleteEntry(int index)
{
    if (index < 0 || index >= m_array.size()) return;
    // Deleting row 0 of [a, b, a] leaves [b], and deleting one blank row removes all blank rows.
    // At least the chosen entry goes, so the count changes and setArray rebuilds the rows.
    commit(removeAllEqual(m_array, m_array[index]));
}

QLineEdit *ArrayEditingView::rowEdit(int index) const
{
    return index >= 0 && index < m_edits.size() ? m_edits[index] : nullptr;
}

QMenu *ArrayEditingView::rowMenu(int index)
{
    // One menu serves all rows. Clearing it deletes the previous action along with its captured
    // index, so a returned menu is valid for its row only until the next call.
    if (!m_menu) m_menu = new QMenu(this);
    m_menu->clear();
    QAction *remove = m_menu->addAction(
        symbolIcon(QStringLiteral("xmark.bin"), ColorRef::system(SystemColor::red)), QStringLiteral("删除"));
    connect(remove, &QAction::triggered, this, [this, index] { deleteEntry(index); });
    return m_menu;
}

void ArrayEditingView::rebuildRows()
{
    // Deleting a layout item does not delete its widget, so both are deleted here. The trailing
    // stretch has no widget, and deleting null does nothing. Each row takes its field and
    // connections with it.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_edits.clear();
    for (int i = 0; i < m_array.size(); ++i) {
        auto *row = new QWidget;
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        auto *rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(0);
        auto *edit = new QLineEdit(m_array[i]);
        edit->setFrame(false);
        edit->setFixedHeight(44);
        QPalette pal = edit->palette();
        // A transparent base lets the list's rounded fill show through the field.
        pal.setColor(QPalette::Base, Qt::transparent);
        edit->setPalette(pal);
        // Replaces the line edit's standard menu, so a right click on the text opens the row's
        // menu just as one beside it does.
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        rowColumn->addWidget(edit);
        rowColumn->addWidget(new Divider(ColorRef::named(QStringLiteral("bg2"))));
        m_rows->addWidget(row);
        m_edits.append(edit);
        // Rows are bound by position: after a deletion the rows below move up.
        connect(edit, &QLineEdit::textEdited, this, [this, i](const QString &text) {
            // The index was captured when the row was built; the bounds check comes first so that
            // m_array[i] is never read past the end.
            if (i >= m_array.size() || m_array[i] == text) return;
            m_array[i] = text;
            Q_EMIT arrayChanged(m_array);
        });
        const auto showMenu
            = [this, i](QWidget *source, const QPoint &pos) { rowMenu(i)->popup(source->mapToGlobal(pos)); };
        connect(edit, &QWidget::customContextMenuRequested, this,
            [edit, showMenu](const QPoint &pos) { showMenu(edit, pos); });
        connect(row, &QWidget::customContextMenuRequested, this,
            [row, showMenu](const QPoint &pos) { showMenu(row, pos); });
    }
    // Takes up the spare height, so a few rows stay at the top instead of spreading out.
    m_rows->addStretch(1);
}

} // namespace ui

#include "moc_arrayediting.cpp"
