#include "ui/pickers.h"

#include "ui/buttons.h"
#include "ui/filepanels.h"
#include "ui/popover.h"
#include "ui/utilities.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace ui {

namespace {

constexpr int kPopoverWidth = 200;
constexpr int kPopoverRowHeight = 38;
constexpr int kPopoverMaxHeight = 600;

class OptionRow : public Tappable {
public:
    OptionRow(const QString &text, bool divider)
    {
        setFixedHeight(kPopoverRowHeight);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(8, 0, 8, 0);
        column->setSpacing(0);
        auto *label = new QLabel(text);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label, 1);
        if (divider) column->addWidget(new Divider(ColorRef::named(QStringLiteral("bg1"))));
    }
};

} // namespace

pickerMac::pickerMac(const QString &title, const QString &selection, const QStringList &options,
    bool styleVertical, QWidget *parent)
    : Tappable(parent)
    , m_selection(selection)
    , m_options(options)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (styleVertical) {
        m_chipVertical = new FakeButton2(title, displayValue(selection));
        layout->addWidget(m_chipVertical);
    } else {
        m_chip = new FakeButton(title, displayValue(selection));
        layout->addWidget(m_chip);
    }
    setCursor(Qt::PointingHandCursor);
    connect(this, &Tappable::clicked, this, [this] { setShowPop(!m_showPop); });
}

QString pickerMac::displayValue(const QString &selection)
{
    return selection.isEmpty() ? QStringLiteral("选择") : selection;
}

QString pickerMac::shown(const QString &selection) const
{
    return displayValue(selection.isEmpty() || !m_label ? selection : m_label(selection));
}

void pickerMac::setOptionLabel(std::function<QString(const QString &)> label)
{
    m_label = std::move(label);
    if (m_chip) m_chip->setValue(shown(m_selection));
    if (m_chipVertical) m_chipVertical->setValue(shown(m_selection));
    if (m_showPop) buildPopover();
}

void pickerMac::setSelection(const QString &selection)
{
    if (m_selection == selection) return;
    m_selection = selection;
    if (m_chip) m_chip->setValue(shown(selection));
    if (m_chipVertical) m_chipVertical->setValue(shown(selection));
    Q_EMIT selectionChanged(selection);
}

void pickerMac::setOptions(const QStringList &options)
{
    m_options = options;
    if (m_showPop) buildPopover();
}

void pickerMac::setShowPop(bool show)
{
    if (m_showPop == show) return;
    m_showPop = show;
    if (show) {
        buildPopover();
        m_popover->showAnchored();
    } else if (m_popover && m_popover->isVisible()) {
        m_popover->close();
    }
    Q_EMIT showPopChanged(show);
}

void pickerMac::buildPopover()
{
    if (!m_popover) {
        m_popover = new Popover(this);
        connect(m_popover, &Popover::closed, this, [this] { setShowPop(false); });
    }
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const QString last = m_options.isEmpty() ? QString() : m_options.last();
    for (const QString &option : m_options) {
        auto *row = new OptionRow(m_label ? m_label(option) : option, option != last);
        row->setCursor(Qt::PointingHandCursor);
        connect(row, &Tappable::clicked, this, [this, option] {
            setSelection(option);
            setShowPop(!m_showPop);
        });
        rows->addWidget(row);
    }
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFixedSize(kPopoverWidth, qMin(kPopoverRowHeight * int(m_options.size()), kPopoverMaxHeight));
    m_popover->setContent(scroll);
}

// One tab of VerticalFilterView; the label wraps to one character per line in the narrow strip.
class VerticalFilterTab : public Tappable {
public:
    VerticalFilterTab(VerticalFilterView *owner, const QString &text)
        : m_owner(owner)
        , m_text(text)
    {
        setFont(textFont(TextStyle::subheadline));
        setAccessibleName(text);
        // 80 high, or taller for a label of more characters: none is cut ("所有订单").
        const int wrapped
            = fontMetrics()
                  .boundingRect(QRect(0, 0, 21, 10000), Qt::AlignCenter | Qt::TextWrapAnywhere, text)
                  .height();
        setFixedHeight(std::max(80, wrapped + 2 * kTextInset));
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }

    QString text() const { return m_text; }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        Tappable::enterEvent(event);
        m_owner->setStatusHover(m_text);
    }

    void leaveEvent(QEvent *event) override
    {
        Tappable::leaveEvent(event);
        m_owner->setStatusHover(QString());
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_owner->isHighlighted(m_text)) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 2, 2);
            painter.fillPath(path, namedColor(u"bg1"));
        }
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(
            rect().adjusted(0, kTextInset, 0, -kTextInset), Qt::AlignCenter | Qt::TextWrapAnywhere, m_text);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), namedColor(u"bg1"));
    }

private:
    static constexpr int kTextInset = 10;

    VerticalFilterView *m_owner;
    QString m_text;
};

VerticalFilterView::VerticalFilterView(const QString &selection, const QStringList &option, QWidget *parent)
    : QWidget(parent)
    , m_selection(selection)
    , m_option(option)
{
    setFixedWidth(21);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    rebuild();
    attachEdgeBorder(this, EdgeBorder {1, {EdgeBorder::trailing}}, ColorRef::named(QStringLiteral("bg1")));
}

void VerticalFilterView::rebuild()
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    while (QLayoutItem *item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_tabs.clear();
    for (const QString &text : m_option) {
        auto *tab = new VerticalFilterTab(this, text);
        connect(tab, &Tappable::clicked, this, [this, text] { setSelection(text); });
        column->addWidget(tab);
        m_tabs.append(tab);
    }
    column->addStretch(1);
}

void VerticalFilterView::setSelection(const QString &selection)
{
    if (m_selection == selection) return;
    m_selection = selection;
    for (QWidget *tab : m_tabs)
        tab->update();
    Q_EMIT selectionChanged(selection);
}

void VerticalFilterView::setOption(const QStringList &option)
{
    if (m_option == option) return;
    m_option = option;
    m_statusHover.clear();
    rebuild();
}

bool VerticalFilterView::isHighlighted(const QString &text) const
{
    return text == m_selection || text == m_statusHover;
}

QWidget *VerticalFilterView::tabFor(const QString &text) const
{
    for (QWidget *tab : m_tabs) {
        if (static_cast<VerticalFilterTab *>(tab)->text() == text) return tab;
    }
    return nullptr;
}

void VerticalFilterView::setStatusHover(const QString &text)
{
    if (m_statusHover == text) return;
    m_statusHover = text;
    for (QWidget *tab : m_tabs)
        tab->update();
}

textFieldLong::textFieldLong(const QString &value, const QString &text, QWidget *parent)
    : PickerModifier1(new QWidget, parent)
    , m_editor(new QPlainTextEdit)
    , m_text(text)
{
    auto *column = new QVBoxLayout(content());
    column->setContentsMargins(0, 5, 0, 0);
    column->setSpacing(0);
    auto *caption = new QLabel(value);
    caption->setAlignment(Qt::AlignHCenter);
    caption->setFont(textFont(TextStyle::footnote));
    QPalette captionPalette = caption->palette();
    captionPalette.setColor(QPalette::WindowText, systemColor(SystemColor::gray));
    caption->setPalette(captionPalette);
    column->addWidget(caption);
    column->addSpacing(5);
    m_editor->setPlainText(text);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { border-radius: 5px; }"));
    // 5 points all round, 5 fewer at the top so the editor sits close to the caption.
    auto *editorBox = new QWidget;
    auto *editorLayout = new QVBoxLayout(editorBox);
    editorLayout->setContentsMargins(5, 0, 5, 5);
    editorLayout->addWidget(m_editor);
    column->addWidget(editorBox, 1);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        const QString now = m_editor->toPlainText();
        if (now == m_text) return;
        m_text = now;
        Q_EMIT textChanged(now);
    });
}

QString textFieldLong::text() const
{
    return m_text;
}

void textFieldLong::setText(const QString &text)
{
    if (m_text == text) return;
    m_text = text;
    m_editor->setPlainText(text);
    Q_EMIT textChanged(text);
}

GenericOptionTextView::GenericOptionTextView(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GenericOptionTextView::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(m_text) + 20, metrics.height() + 6);
}

void GenericOptionTextView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const qreal radius = qMin<qreal>(10, height() / 2.0);
    path.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(path, namedColor(u"bg5"));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(10, 3, -10, -3), Qt::AlignCenter, m_text);
}

QString pictureFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir(pictures).exists()) return pictures;
    return QDir::homePath();
}

void pickImageFile(QWidget *parent, std::function<void(std::optional<QImage>)> done)
{
    QFileDialog *dialog = makeOpenPanel(panelParent(parent), OpenFileType::picture, false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Answered from the panel's own signals, before it closes and goes.
    auto finished = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, finished](const QString &file) {
        *finished = true;
        QImageReader reader(file);
        reader.setAutoTransform(true);
        const QImage image = QFileInfo(file).isFile() ? reader.read() : QImage();
        done(image.isNull() ? std::nullopt : std::optional<QImage>(image));
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [done, finished](int) {
        if (!*finished) done(std::nullopt);
    });
    dialog->open();
}

FilePickerView::FilePickerView(const QImage &image, QWidget *parent)
    : QWidget(parent)
    , m_image(image)
    , m_picker(&pickImageFile)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *button = new Button3(
        QStringLiteral("选择图片"), ColorRef::named(QStringLiteral("bg")), 12, QIcon(), 30, true);
    button->setFixedSize(120, 50);
    button->setCursor(Qt::PointingHandCursor);
    column->addWidget(button, 0, Qt::AlignCenter);
    connect(button, &Tappable::clicked, this, &FilePickerView::pick);
}

void FilePickerView::setImage(const QImage &image)
{
    m_image = image;
    Q_EMIT imageChanged(image);
}

void FilePickerView::setPicker(ImagePicker picker)
{
    m_picker = std::move(picker);
}

void FilePickerView::pick()
{
    // The panel may outlive the view; its answer is then dropped.
    QPointer<FilePickerView> self(this);
    m_picker(window(), [self](std::optional<QImage> image) {
        if (self && image) self->setImage(*image);
    });
}

} // namespace ui

#include "moc_pickers.cpp"
