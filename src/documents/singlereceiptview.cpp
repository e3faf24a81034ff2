/*
 * Lays out the page for one stored document, with the picture and save button on the left and the
 * editing fields on the right. The fields are filled from the DocumentEditing working copy first
 * and connected to its setters last, so building the page changes nothing in it. After that each
 * user edit goes straight to a setter. Preview and saving are coroutines of the same
 * DocumentEditing, tied to this widget so that their callbacks do not run once it is gone.
 */
#include "documents/singlereceiptview.h"

#include "documents/data/documentediting.h"
#include "platform/imagecache/imagecache.h"
#include "store/session.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/inputfields.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/thumbnailview.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {

// The stored picture fitted into the column, or the PDF mark on white.
class DocumentPicture : public QWidget {
public:
    // Neither pointer is owned. The cache may be null, but the editing object is used at every
    // paint and must outlive this widget.
    DocumentPicture(imagecache::ImageCache *images, DocumentEditing *editing)
        : m_images(images)
        , m_editing(editing)
    {
        setMinimumSize(180, 180);
        // The signal is not filtered by picture: whichever image becomes ready causes a repaint,
        // and paintEvent then asks the cache again for this document's own.
        if (m_images) connect(m_images, &imagecache::ImageCache::imageReady, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(rect()).adjusted(4, 4, -4, -4);
        // A PDF is drawn and done with here, so its url is never handed to the image cache.
        if (m_editing->isPdf()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(frame, 10, 10);
            // The mark takes 40 percent of the shorter side. At the minimum of 180 the frame is
            // 172, and 172 * 0.4 = 68.8 is cut to 68.
            const int side = int(qMin(frame.width(), frame.height()) * 0.4);
            const QPixmap mark = ui::symbolPixmap(
                QStringLiteral("doc.richtext"), side, ui::namedColor(u"black"), devicePixelRatioF());
            // The source rectangle is in the pixmap's own pixels, so the whole mark is scaled into
            // the square even on a screen with a higher pixel ratio.
            painter.drawPixmap(
                QRectF(frame.center().x() - side / 2.0, frame.center().y() - side / 2.0, side, side), mark,
                mark.rect());
            return;
        }
        // The size asked for follows the frame, so a resized page requests a fitting image at its
        // next paint. Without a cache a null image goes to paintThumbnail.
        const QImage image = m_images
            ? m_images->image(m_editing->document().url, ui::thumbnailTarget(frame.size()))
            : QImage();
        ui::paintThumbnail(painter, frame, image, false, 10);
    }

private:
    imagecache::ImageCache *m_images;
    DocumentEditing *m_editing;
};

// The stretch puts the symbol at the leading edge and the title at the trailing one. The row has
// no parent until the caller adds it to a layout.
QWidget *headerRow(const QString &symbol, const QString &title)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *mark = new QLabel;
    mark->setPixmap(ui::symbolPixmap(symbol, 20, ui::namedColor(u"black"), row->devicePixelRatioF()));
    layout->addWidget(mark);
    layout->addStretch();
    auto *label = new QLabel(title);
    label->setFont(ui::textFont(ui::TextStyle::footnote));
    layout->addWidget(label);
    return row;
}

} // namespace

SingleReceiptView::SingleReceiptView(Session &session, DocumentEditing *editing, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_editing(editing)
    , m_picture(new DocumentPicture(session.imageCache(), editing))
    , m_date(new QCalendarWidget)
    , m_amount(new ui::currencyTextFieldView(QStringLiteral("金额"), editing->document().meta.amount))
    , m_tax(new QCheckBox)
    , m_issuer(new ui::RealTimeTextField(QStringLiteral("开票商家"), editing->document().meta.issuer))
    , m_number(new ui::RealTimeTextField(QStringLiteral("票号#"), editing->document().meta.docNum))
{
    setObjectName(QStringLiteral("SingleReceiptView"));
    // Used only while the fields are filled; the handlers below go through m_editing instead of
    // keeping this reference.
    const Document &document = editing->document();
    auto *row = new QHBoxLayout(this);

    auto *pictureColumn = new QVBoxLayout;
    pictureColumn->addWidget(m_picture, 1);
    auto *save = new ui::Button3(QStringLiteral("保存至本地"), ui::ColorRef::named(QStringLiteral("bg")), 12);
    save->setObjectName(QStringLiteral("saveToDisk"));
    save->setFixedHeight(50);
    pictureColumn->addSpacing(30);
    pictureColumn->addWidget(save);
    row->addLayout(pictureColumn, 1);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(ui::namedColor(u"bg").name()));
    row->addWidget(divider);

    auto *editor = new QVBoxLayout;
    editor->addWidget(headerRow(QStringLiteral("calendar"), QStringLiteral("日期")));
    m_date->setObjectName(QStringLiteral("datePicker"));
    m_date->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The date is stored as seconds since 1970 and shown as a day in local time: 0 is 1 January
    // 1970 in UTC but 31 December 1969 in a zone west of it.
    m_date->setSelectedDate(QDateTime::fromSecsSinceEpoch(document.meta.date).date());
    editor->addWidget(m_date);
    editor->addStretch();
    editor->addWidget(headerRow(QStringLiteral("note.text"), QStringLiteral("票据信息")));
    auto *amountRow = new QHBoxLayout;
    amountRow->addWidget(m_amount, 1);
    auto *taxColumn = new QVBoxLayout;
    auto *taxLabel = new QLabel(QStringLiteral("税用凭证"));
    taxLabel->setFont(ui::textFont(ui::TextStyle::footnote));
    taxColumn->addWidget(taxLabel);
    m_tax->setObjectName(QStringLiteral("taxSwitch"));
    // Must come before toggled is connected below, since QCheckBox emits that signal for changes
    // made in code as well. In the other order, opening a document valid for tax would already
    // call setValidForTax.
    m_tax->setChecked(document.meta.validForTax);
    taxColumn->addWidget(m_tax);
    amountRow->addLayout(taxColumn);
    editor->addLayout(amountRow);
    editor->addWidget(m_issuer);
    editor->addWidget(m_number);
    row->addLayout(editor, 1);

    // Only what the user does moves the document: showing it never does.
    connect(m_date, &QCalendarWidget::clicked, this, [this](QDate day) { m_editing->setDay(day); });
    // clicked covers the mouse and activated the Enter key. A double click emits both, so setDay
    // must bear getting the same day twice. selectionChanged is not used because setSelectedDate
    // would fire it too.
    connect(m_date, &QCalendarWidget::activated, this, [this](QDate day) { m_editing->setDay(day); });
    connect(m_amount, &ui::currencyTextFieldView::valueChanged, this,
        [this](const Decimal &amount) { m_editing->setAmount(amount); });
    connect(m_tax, &QCheckBox::toggled, this, [this](bool on) { m_editing->setValidForTax(on); });
    connect(m_issuer, &ui::CaptionedLineField::textChanged, this,
        [this](const QString &text) { m_editing->setIssuer(text); });
    connect(m_number, &ui::CaptionedLineField::textChanged, this,
        [this](const QString &text) { m_editing->setDocNum(text); });
    connect(save, &ui::Tappable::clicked, this, &SingleReceiptView::saveToDisk);
}

void SingleReceiptView::paintEvent(QPaintEvent *)
{
    // Paints the ground itself, so that what lies behind the page does not show between the
    // fields.
    QPainter painter(this);
    painter.fillRect(rect(), ui::namedColor(u"white"));
}

void SingleReceiptView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The picture does not handle mouse events, so its double clicks arrive here. Its geometry and
    // the event's position are both in this widget's coordinates; a double click elsewhere does
    // nothing.
    if (m_picture->geometry().contains(event->position().toPoint())) preview();
}

void SingleReceiptView::preview()
{
    // The result is ignored, so a failed preview is not reported from here.
    QCoro::connect(m_editing->preview(), this, [](const Result<QString> &) {});
}

void SingleReceiptView::saveToDisk()
{
    QCoro::connect(m_editing->saveToDisk(), this, [this](const Result<QString> &saved) {
        // Only a saved picture ends the page. After a failure, or after saving a PDF, it stays
        // open.
        if (saved && !m_editing->isPdf()) Q_EMIT dismissRequested();
    });
}

#include "moc_singlereceiptview.cpp"
