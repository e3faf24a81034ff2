/*
 * Builds the form inputs, captions with borderless line edits, and commits what is typed in them.
 * The committed value is held beside the edit's text. Typing arrives through textEdited, which Qt
 * emits for user edits and not for setText(), so a field can rewrite its own text without looping
 * back. The setters return early on an equal value, which also ends the round trip when a listener
 * sets the same value again. The money editor adds an editing state that decides whether typed or
 * formatted text shows.
 */
#include "ui/inputfields.h"

#include "ui/feedback.h"
#include "ui/inputrules.h"
#include "ui/symbols.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

namespace ui {

namespace {

QLabel *makeCaption(const QString &text, TextStyle style = TextStyle::footnote)
{
    auto *label = new QLabel(text);
    label->setFont(textFont(style));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, systemColor(SystemColor::gray));
    label->setPalette(pal);
    return label;
}

// The plain input of every field: no frame or fill of its own, centred text.
QLineEdit *makePlainEdit(
    const QString &placeholder, const QString &text, Qt::Alignment alignment = Qt::AlignCenter)
{
    auto *edit = new QLineEdit(text);
    edit->setPlaceholderText(placeholder);
    edit->setFrame(false);
    edit->setAlignment(alignment);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    edit->setPalette(pal);
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    return edit;
}

// A plain input's own room around its text: two pixels either side and one of rounding.
constexpr int kInputMargins = 6;

} // namespace

CaptionedLineField::CaptionedLineField(
    const QString &title, const QString &text, bool copyOnCaptionClick, bool secure, QWidget *parent)
    : PickerModifier1(new QWidget, parent)
    , m_caption(makeCaption(title))
    , m_edit(makePlainEdit(title, text))
    , m_row(new QHBoxLayout(content()))
    , m_text(text)
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_caption->setContentsMargins(13, 0, 0, 0);
    if (copyOnCaptionClick) {
        auto *captionButton = new Tappable;
        auto *captionLayout = new QHBoxLayout(captionButton);
        captionLayout->setContentsMargins(0, 0, 0, 0);
        captionLayout->addWidget(m_caption);
        captionButton->setCursor(Qt::PointingHandCursor);
        connect(captionButton, &Tappable::clicked, this, &CaptionedLineField::copyText);
        m_row->addWidget(captionButton);
    } else {
        m_row->addWidget(m_caption);
    }
    // Set before fitText() runs below, which measures the mask characters on display and not the
    // hidden text.
    if (secure) m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setMinimumHeight(30);
    m_row->addWidget(m_edit, 1);
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &now) {
        fitText();
        if (now == m_text) return;
        m_text = now;
        Q_EMIT textChanged(now);
    });
    fitText();
}

void CaptionedLineField::fitText()
{
    // The input asks for the room its text needs (up to a long code or name), so a row with room
    // shows it whole instead of scrolling its start out of sight.
    constexpr int kMostRoom = 200;
    // An advance of 80.3 gives 81 + 6 = 87 pixels, while 300 gives 306 and is held at 200.
    const int needed
        = qCeil(QFontMetricsF(m_edit->font()).horizontalAdvance(m_edit->displayText())) + kInputMargins;
    m_edit->setMinimumWidth(std::min(needed, kMostRoom));
}

QString CaptionedLineField::text() const
{
    return m_text;
}

void CaptionedLineField::setText(const QString &text)
{
    if (m_text == text) return;
    // Stored before the signal, so a listener calling text() reads the new value. The edit's
    // setText() emits no textEdited, which is why the signal is sent by hand here.
    m_text = text;
    m_edit->setText(text);
    fitText();
    Q_EMIT textChanged(text);
}

void CaptionedLineField::copyText()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_text);
    presentToast(this, ToastState::ok, QStringLiteral("复制成功"), m_text);
}

RealTimeTextField::RealTimeTextField(
    const QString &title, const QString &text, const Options &options, QWidget *parent)
    : CaptionedLineField(title, text, true, false, parent)
    , m_options(options)
    , m_tracking(new SymbolView(QStringLiteral("magnifyingglass"), 15))
{
    m_tracking->setCursor(Qt::PointingHandCursor);
    row()->addWidget(m_tracking);
    row()->addSpacing(3);
    connect(m_tracking, &Tappable::clicked, this, &RealTimeTextField::toggleTracking);
    // Typing and setText() both end in textChanged, so this one connection keeps the button in
    // step. The call below covers the initial text, for which no signal is sent.
    connect(this, &CaptionedLineField::textChanged, this, &RealTimeTextField::updateTracking);
    updateTracking();
}

RealTimeTextField::RealTimeTextField(const QString &title, const QString &text, QWidget *parent)
    : RealTimeTextField(title, text, Options {}, parent)
{
}

// Answers from the text and provider, not from the button's isVisible(), which stays false until
// the window is shown.
bool RealTimeTextField::trackingVisible() const
{
    return trackingButtonVisible(text(), m_options.logisticProvider);
}

void RealTimeTextField::toggleTracking()
{
    m_openTracking = !m_openTracking;
    Q_EMIT openTrackingChanged(m_openTracking);
}

void RealTimeTextField::updateTracking()
{
    m_tracking->setVisible(trackingVisible());
}

textFieldView4::textFieldView4(const QString &value, const QString &text, QWidget *parent)
    : CaptionedLineField(value, text, true, false, parent)
{
}

SecuretextFieldView4::SecuretextFieldView4(const QString &value, const QString &text, QWidget *parent)
    : CaptionedLineField(value, text, false, true, parent)
{
}

textFieldView1::textFieldView1(const QString &value, const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_edit(makePlainEdit(value, text))
    , m_text(text)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(makeCaption(value), 0, Qt::AlignLeft);
    column->addWidget(new TextFeildModifier(m_edit, 6, ColorRef::named(QStringLiteral("bg")),
        ColorRef::named(QStringLiteral("bg")), ColorRef::named(QStringLiteral("black")), 0, 10, false));
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &now) {
        if (now == m_text) return;
        m_text = now;
        Q_EMIT textChanged(now);
    });
}

QString textFieldView1::text() const
{
    return m_text;
}

void textFieldView1::setText(const QString &text)
{
    if (m_text == text) return;
    m_text = text;
    m_edit->setText(text);
    Q_EMIT textChanged(text);
}

IntegerTextField::IntegerTextField(const QString &title, qint64 value, QWidget *parent)
    : PickerModifier1(new QWidget, parent)
    , m_edit(makePlainEdit(title, QString::number(value), Qt::AlignLeft | Qt::AlignVCenter))
    , m_value(value)
{
    auto *column = new QVBoxLayout(content());
    column->setContentsMargins(12, 5, 0, 5);
    column->setSpacing(5);
    column->addWidget(makeCaption(title));
    column->addWidget(m_edit);
    connect(m_edit, &QLineEdit::textEdited, this, &IntegerTextField::localChanged);
}

void IntegerTextField::setValue(qint64 value)
{
    // An equal value leaves the text alone: with 5 held, typing "05" reads as 5 and stays "05"
    // until the field is next shown.
    if (m_value == value) return;
    m_value = value;
    // The text follows the number unless it already reads as exactly that text.
    const QString text = QString::number(value);
    // With 0 held, typing "07" commits 7 and the text becomes "7". Skipping a matching text keeps
    // the caret and the undo history.
    if (m_edit->text() != text) m_edit->setText(text);
    Q_EMIT valueChanged(value);
}

// Text left as typed, such as "05" or unreadable input over a held 0, goes back to the plain
// number when the field appears again.
void IntegerTextField::showEvent(QShowEvent *event)
{
    PickerModifier1::showEvent(event);
    const QString text = QString::number(m_value);
    if (m_edit->text() != text) m_edit->setText(text);
}

void IntegerTextField::localChanged(const QString &text)
{
    setValue(integerCommit(text));
}

CurrencyField::CurrencyField(const QString &title, const Decimal &value, QWidget *parent)
    : QLineEdit(parent)
    , m_value(value)
{
    setPlaceholderText(title);
    setFrame(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    QLineEdit::setText(formatCurrency(value));
    // setText() leaves the caret at the end, which would scroll a long amount to its tail.
    setCursorPosition(0);
    connect(this, &QLineEdit::textEdited, this, &CurrencyField::userEdited);
    // Connected after userEdited, and Qt runs slots in connection order, so the layout measures
    // the filtered text. It serves the edits that userEdited accepts unchanged, where it makes no
    // updateGeometry() call itself.
    connect(this, &QLineEdit::textEdited, this, [this] { updateGeometry(); });
}

void CurrencyField::setValue(const Decimal &value)
{
    if (m_value == value) return;
    m_value = value;
    // A value set during editing is stored and announced, but the text being typed stays. Leaving
    // the field shows it, unless another keystroke commits first.
    if (!m_isEditing) showText(formatCurrency(value));
    Q_EMIT valueChanged(value);
}

// Both directions start over from the formatted amount. Typed "1234.567" has committed 1234.57, so
// leaving the field shows "1,234.57", and entering it again starts from that grouped text.
void CurrencyField::setEditing(bool editing)
{
    if (m_isEditing == editing) return;
    m_isEditing = editing;
    m_valueWhileEditing = formatCurrency(m_value);
    showText(m_valueWhileEditing);
}

void CurrencyField::showText(const QString &text)
{
    if (QLineEdit::text() == text) return;
    QLineEdit::setText(text);
    // Shown from its first digit when the room is short after all, never from the middle.
    if (!hasFocus()) setCursorPosition(0);
    updateGeometry();
}

QSize CurrencyField::minimumSizeHint() const
{
    // QLineEdit's own minimum takes no account of the text, so it is the floor for the width and
    // gives the height.
    const QSize least = QLineEdit::minimumSizeHint();
    const QString shown = text().isEmpty() ? placeholderText() : text();
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QMargins margins = textMargins() + contentsMargins();
    // The text, the caret after it and the frame the style draws around it.
    const int content = fontMetrics().horizontalAdvance(shown) + margins.left() + margins.right() + 6;
    const int width
        = style()
              ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(content, least.height()), this)
              .width();
    return {std::max(least.width(), width), least.height()};
}

QSize CurrencyField::sizeHint() const
{
    const QSize hint = QLineEdit::sizeHint();
    return {std::max(hint.width(), minimumSizeHint().width()), hint.height()};
}

void CurrencyField::focusInEvent(QFocusEvent *event)
{
    // Comes before the base handler, which may select the whole text when focus arrives by Tab; a
    // later setText() would drop that selection.
    setEditing(true);
    QLineEdit::focusInEvent(event);
}

void CurrencyField::focusOutEvent(QFocusEvent *event)
{
    // The base handler can emit editingFinished, so its listeners still find the editing state and
    // the typed text. Formatting follows.
    QLineEdit::focusOutEvent(event);
    setEditing(false);
}

void CurrencyField::userEdited(const QString &text)
{
    // Typing without a focus change (a test, an input method) still counts as editing.
    if (!m_isEditing) {
        m_isEditing = true;
        m_valueWhileEditing = formatCurrency(m_value);
    }
    // Read now, because setText() below moves the caret to the end.
    const int cursor = cursorPosition();
    const CurrencyEdit edit = applyCurrencyEdit(m_valueWhileEditing, text);
    // True when the text falls back to what it was: a second point typed after "12.5" gives
    // "12.5.", which returns to "12.5". The caret then steps back by the surplus, from 5 to 4.
    const bool keptPrevious = edit.editingText == m_valueWhileEditing && text != m_valueWhileEditing;
    m_valueWhileEditing = edit.editingText;
    if (text != edit.editingText) {
        // Keep the caret after the characters that survived in front of it.
        int kept = 0;
        // Counts the characters the filter lets through. Typing 6 at the end of "1,234.5" gives
        // "1,234.56" with the caret at 8; seven characters survive, so it lands at 7, the end of
        // "1234.56".
        for (int i = 0; i < cursor && i < text.size(); ++i) {
            if ((text[i] >= u'0' && text[i] <= u'9') || text[i] == u'.') ++kept;
        }
        QLineEdit::setText(edit.editingText);
        updateGeometry();
        setCursorPosition(keptPrevious ? qMax(0, cursor - int(text.size() - edit.editingText.size()))
                                       : qMin(kept, int(edit.editingText.size())));
    }
    // Typing a point after "12" changes the text but not the amount, so no signal is sent.
    if (!(m_value == edit.amount)) {
        m_value = edit.amount;
        Q_EMIT valueChanged(m_value);
    }
}

currencyTextFieldView::currencyTextFieldView(const QString &value, const Decimal &amount, QWidget *parent)
    : currencyTextFieldView(value, amount, false, parent)
{
}

currencyTextFieldView::currencyTextFieldView(
    const QString &value, const Decimal &amount, bool big, QWidget *parent)
    : PickerModifier1(new QWidget, parent)
    , m_field(new CurrencyField(value, amount))
{
    auto *column = new QVBoxLayout(content());
    column->setContentsMargins(12, 5, 0, 5);
    column->setSpacing(5);
    if (big) {
        column->addWidget(makeCaption(value, TextStyle::title3), 0, Qt::AlignHCenter);
        m_field->setAlignment(Qt::AlignCenter);
        m_field->setFont(textFont(TextStyle::largeTitle, true));
    } else {
        column->addWidget(makeCaption(value), 0, Qt::AlignLeft);
    }
    column->addWidget(m_field);
    // The amount lives in the CurrencyField alone; this view reads and sets it there and passes
    // its signal on.
    connect(m_field, &CurrencyField::valueChanged, this, &currencyTextFieldView::valueChanged);
}

Decimal currencyTextFieldView::value() const
{
    return m_field->value();
}

void currencyTextFieldView::setValue(const Decimal &amount)
{
    m_field->setValue(amount);
}

currencyTextFieldViewBIG::currencyTextFieldViewBIG(
    const QString &value, const Decimal &amount, QWidget *parent)
    : currencyTextFieldView(value, amount, true, parent)
{
}

Title3boldTextView::Title3boldTextView(const QString &title, QWidget *parent)
    : QLabel(title, parent)
{
    setFont(textFont(TextStyle::title3, true));
}

} // namespace ui

#include "moc_inputfields.cpp"
