#include "finance/ledgerrow.h"

#include "finance/data/ledgermodel.h"
#include "model/dates.h"
#include "model/moneyformat.h"
#include "ui/colors.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/textfit.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

// Column widths from the leading edge, after a padding of 10; the default spacing between.
constexpr qreal kIcon = 20;
constexpr qreal kAmount = 75;
constexpr qreal kCategory = 56.25;
constexpr qreal kNote = 112.5;
constexpr qreal kDate = 56.25;
constexpr qreal kSpacing = 8;
constexpr int kHeight = 50;

} // namespace

TransactionRowItemView::TransactionRowItemView(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QStringList TransactionRowItemView::columnTexts(
    const QModelIndex &index, const QString &currency, qint64 precision)
{
    const Transaction entry = index.data(LedgerModel::EntryRole).value<Transaction>();
    return {moneyText(currency, entry.amount, precision), entry.category, entry.note,
        shortDateString(entry.timestamp)};
}

void TransactionRowItemView::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Transaction entry = index.data(LedgerModel::EntryRole).value<Transaction>();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(option.rect).adjusted(0, 2, 0, -2);
    QColor tint = ui::systemColor(entry.isExpense ? ui::SystemColor::red : ui::SystemColor::green);
    tint.setAlphaF(0.2);
    QPainterPath clip;
    clip.addRoundedRect(face, 10, 10);
    painter->fillPath(clip, tint);
    painter->setClipPath(clip);
    const QColor ink = ui::namedColor(u"black");
    qreal x = face.left() + 10;
    const QRectF icon(x, face.center().y() - 10, kIcon, 20);
    painter->drawPixmap(icon.toRect(),
        ui::symbolPixmap(entry.isExpense ? QStringLiteral("minus.square") : QStringLiteral("plus.app"), 20,
            ink, painter->device()->devicePixelRatioF()));
    x += kIcon + kSpacing;
    painter->setPen(ink);
    painter->setFont(ui::textFont(ui::TextStyle::subheadline));
    const QStringList texts = columnTexts(index, m_currency, m_precision);
    // A date and an amount are read whole: when the font needs more than their columns, the note
    // gives way (up to half of it each); an amount longer still is set smaller.
    const auto wanted = [&](const QString &text, qreal column) {
        return std::min<qreal>(
            std::max<qreal>(column, QFontMetricsF(painter->font()).horizontalAdvance(text) + 2),
            column + kNote / 2);
    };
    const qreal amount = wanted(texts.at(0), kAmount);
    const qreal date = wanted(texts.at(3), kDate);
    // A list with a scroll bar is narrower than the row's columns: the note gives way again.
    const qreal room = face.right() - 10 - x - amount - kCategory - date - 3 * kSpacing;
    const qreal note = std::max<qreal>(0, std::min(kNote - (amount - kAmount) - (date - kDate), room));
    const qreal widths[] = {amount, kCategory, note, date};
    for (int column = 0; column < 4; ++column) {
        const QRectF cell(x, face.top(), widths[column], face.height());
        ui::drawTextLine(*painter, cell, Qt::AlignCenter, texts.at(column), painter->font());
        x += widths[column] + kSpacing;
    }
    painter->restore();
}

QSize TransactionRowItemView::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The list gives each row its width; one that asked for all its columns scrolled sideways as soon
    // as a month's entries brought the scroll bar.
    return QSize(0, kHeight + 4);
}

#include "moc_ledgerrow.cpp"
