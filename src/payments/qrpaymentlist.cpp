/*
 * Paints payment rows from the model and decides their height. The row named through setEditorRow
 * is left bare except for its divider and takes its height from the widget laid over it, while the
 * others keep a fixed height. The expiry note and the symbol depend on the clock passed in, which
 * is read during painting, so a row reflects the passing of time only when it is painted again.
 */
#include "payments/qrpaymentlist.h"

#include "payments/data/paymentrules.h"
#include "ui/colors.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QPainter>

// ---- QRpaymentListRowView --------------------------------------------------------------------------

QRpaymentListRowView::QRpaymentListRowView(
    const QRpaymentListModel &model, std::function<qint64()> clock, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_clock(std::move(clock))
{
}

// Keeps the id, not the row number, so the editor's place is still found after the list changes.
// The signal makes the view lay out its rows again, which also returns the former editor row to
// its normal height.
void QRpaymentListRowView::setEditorRow(const QString &paymentId, int height)
{
    m_editorId = paymentId;
    m_editorHeight = height;
    Q_EMIT sizeHintChanged(m_model.index(m_model.rowOf(paymentId)));
}

QSize QRpaymentListRowView::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // The test for an empty id keeps a payment without an id from passing for the edited one. The
    // extra 1 is the divider's width: an editor 80 high gives a row of 81.
    const bool editing = !m_editorId.isEmpty() && m_model.paymentAt(index.row()).id == m_editorId;
    // No width of its own: the row spans the list.
    return QSize(0, editing ? m_editorHeight + 1 : kRowHeight);
}

void QRpaymentListRowView::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRpayment &payment = m_model.paymentAt(index.row());
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor ink = ui::namedColor(u"black");
    // Every entry ends in a divider, also under an editor.
    painter->setPen(QPen(ui::namedColor(u"bg2"), 1));
    painter->drawLine(row.bottomLeft(), row.bottomRight());
    if (!m_editorId.isEmpty() && payment.id == m_editorId) {
        painter->restore();
        return;
    }
    // Read once per row, so the note and the symbol are judged at the same moment.
    const qint64 now = m_clock();
    // Of the row's 78 points, 48 remain between the insets.
    const QRect inner = row.adjusted(8, 15, -8, -15);

    painter->setPen(ink);
    painter->setFont(ui::textFont(ui::TextStyle::title, true));
    const QString amount = payments::yuanText(payment.amount);
    painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, amount);

    const QFont headline = ui::textFont(ui::TextStyle::headline, true);
    const QFont footnote = ui::textFont(ui::TextStyle::footnote);
    const QString state = payments::paidText(payment);
    const QString refunded = payments::refundedText(payment);
    const QString note = payments::expiryNote(payment, now);
    const QString idLine = QStringLiteral("订单ID:") + payment.id;
    const int lineHeight = QFontMetrics(headline).height();
    const int noteHeight = QFontMetrics(footnote).height();
    const QRect stateRect(inner.left(), inner.top(), inner.width(), lineHeight);
    painter->setFont(headline);
    painter->drawText(stateRect, Qt::AlignRight | Qt::AlignVCenter,
        refunded.isEmpty() ? state : state + QLatin1Char(' ') + refunded);
    painter->setFont(footnote);
    const QRect noteRect(inner.left(), stateRect.bottom() + 2, inner.width(), noteHeight);
    painter->drawText(noteRect, Qt::AlignRight | Qt::AlignVCenter, note);
    painter->drawText(noteRect.translated(0, noteHeight), Qt::AlignRight | Qt::AlignVCenter, idLine);

    if (payments::codeShowable(payment, now)) {
        // The widest of the three lines on the right sets the symbol's place. If it is 200 wide,
        // the symbol starts 238 from the right edge and ends 212 from it, 12 clear of the text.
        const int right = qMax(QFontMetrics(headline).horizontalAdvance(state + QLatin1Char(' ') + refunded),
            qMax(QFontMetrics(footnote).horizontalAdvance(note),
                QFontMetrics(footnote).horizontalAdvance(idLine)));
        const int side = 26;
        const QRect symbol(inner.right() - right - side - 12, inner.center().y() - side / 2, side, side);
        painter->drawPixmap(symbol,
            ui::symbolPixmap(QStringLiteral("qrcode"), side, ink, painter->device()->devicePixelRatioF()));
    }
    painter->restore();
}

#include "moc_qrpaymentlist.cpp"
