/*
 * Builds the modal payment sheet and picks its content from the team's QR-payment switch: the
 * order's payment view when it is on, the provider settings when it is off. Either view closes the
 * sheet through its dismissRequested signal.
 */
#include "payments/paymentsheet.h"

#include "payments/alipaysettingview.h"
#include "payments/qrpayview.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/colors.h"

#include <QDialog>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The sheet's face: "bg" clipped to a rounded rectangle of radius 10.
class SheetFace : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath face;
        face.addRoundedRect(QRectF(rect()), 10, 10);
        // The corners outside the path stay unpainted and show through, which relies on the
        // dialog's translucent background.
        painter.fillPath(face, ui::namedColor(u"bg"));
    }
};

} // namespace

namespace payments {

QDialog *openPaymentSheet(Session &session, PaymentsData &data, const Order &order, QWidget *parent)
{
    auto *sheet = new QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint);
    sheet->setObjectName(QStringLiteral("paymentSheet"));
    sheet->setModal(true);
    // Closing deletes the dialog and the views in it, so a caller must not keep a plain pointer
    // past that.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setAttribute(Qt::WA_TranslucentBackground);
    sheet->setFixedSize(400, 600);
    auto *face = new SheetFace;
    auto *outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(face);
    auto *column = new QVBoxLayout(face);
    column->setContentsMargins(0, 0, 0, 0);
    // Read once at opening: a switch changed later does not swap the view in this sheet.
    if (session.team()->team().preference.qrcodePayment) {
        auto *view = new QRpayView(session, data, order);
        QObject::connect(view, &QRpayView::dismissRequested, sheet, &QDialog::close);
        column->addWidget(view);
    } else {
        auto *view = new AlipaySettingView(session, data);
        QObject::connect(view, &AlipaySettingView::dismissRequested, sheet, &QDialog::close);
        column->addWidget(view);
    }
    // Returned without being shown; that is left to the caller.
    return sheet;
}

} // namespace payments
