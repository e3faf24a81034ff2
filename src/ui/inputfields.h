#pragma once

#include "model/decimal.h"
#include "ui/modifiers.h"

#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

class QHBoxLayout;

namespace ui {

class SymbolView;

// Captions are the grey footnote text in front of or above an input; every field commits each
// keystroke through its changed signal.

// A caption and a plain single-line input in the standard frame. A click on the caption copies the
// text (with the "复制成功" toast) where the field offers it.
class CaptionedLineField : public PickerModifier1 {
    Q_OBJECT
public:
    QString text() const;
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return m_edit; }
    QLabel *caption() const { return m_caption; }
    // The copy action of a caption click.
    void copyText();

Q_SIGNALS:
    void textChanged(const QString &text);

protected:
    CaptionedLineField(
        const QString &title, const QString &text, bool copyOnCaptionClick, bool secure, QWidget *parent);

    QHBoxLayout *row() const { return m_row; }

private:
    void fitText();

    QLabel *m_caption;
    QLineEdit *m_edit;
    QHBoxLayout *m_row;
    QString m_text;
};

// The titled text field with copy-on-click and a waybill tracking button for SF and DHL numbers.
class RealTimeTextField : public CaptionedLineField {
    Q_OBJECT
public:
    // Kept as given; only `logisticProvider` has an effect (the tracking button).
    struct Options {
        bool withScanner = false;
        QString verifyPhoneDigit;
        QString localtext;
        QString logisticProvider;
    };

    RealTimeTextField(
        const QString &title, const QString &text, const Options &options, QWidget *parent = nullptr);
    RealTimeTextField(const QString &title, const QString &text, QWidget *parent = nullptr);

    const Options &options() const { return m_options; }
    bool trackingVisible() const;
    bool openTracking() const { return m_openTracking; }
    void toggleTracking();

Q_SIGNALS:
    void openTrackingChanged(bool open);

private:
    void updateTracking();

    Options m_options;
    SymbolView *m_tracking;
    bool m_openTracking = false;
};

// The plain titled text field with copy-on-click.
class textFieldView4 : public CaptionedLineField {
    Q_OBJECT
public:
    textFieldView4(const QString &value, const QString &text, QWidget *parent = nullptr);
};

// The masked password field; its caption copies nothing.
class SecuretextFieldView4 : public CaptionedLineField {
    Q_OBJECT
public:
    SecuretextFieldView4(const QString &value, const QString &text, QWidget *parent = nullptr);
};

// Caption above a gradient-framed input.
class textFieldView1 : public QWidget {
    Q_OBJECT
public:
    textFieldView1(const QString &value, const QString &text, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return m_edit; }

Q_SIGNALS:
    void textChanged(const QString &text);

private:
    QLineEdit *m_edit;
    QString m_text;
};

// A whole number: the text commits its value on every keystroke; unreadable text commits 0.
class IntegerTextField : public PickerModifier1 {
    Q_OBJECT
public:
    IntegerTextField(const QString &title, qint64 value, QWidget *parent = nullptr);

    qint64 value() const { return m_value; }
    void setValue(qint64 value);
    QLineEdit *lineEdit() const { return m_edit; }

Q_SIGNALS:
    void valueChanged(qint64 value);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void localChanged(const QString &text);

    QLineEdit *m_edit;
    qint64 m_value;
};

// The money editor: grouped display while not editing, the filtered typed text while editing, and
// the amount (two places) committed on every keystroke.
class CurrencyField : public QLineEdit {
    Q_OBJECT
public:
    CurrencyField(const QString &title, const Decimal &value, QWidget *parent = nullptr);

    Decimal value() const { return m_value; }
    void setValue(const Decimal &value);
    bool isEditing() const { return m_isEditing; }
    QString valueWhileEditing() const { return m_valueWhileEditing; }

    // Wide enough for the whole amount: a cut one ("56.41" of 256.41) reads as another amount.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void valueChanged(const Decimal &value);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void userEdited(const QString &text);
    void setEditing(bool editing);
    void showText(const QString &text);

    Decimal m_value;
    QString m_valueWhileEditing;
    bool m_isEditing = false;
};

// Caption above a money editor, in the standard frame.
class currencyTextFieldView : public PickerModifier1 {
    Q_OBJECT
public:
    currencyTextFieldView(const QString &value, const Decimal &amount, QWidget *parent = nullptr);

    Decimal value() const;
    void setValue(const Decimal &amount);
    CurrencyField *field() const { return m_field; }

Q_SIGNALS:
    void valueChanged(const Decimal &value);

protected:
    currencyTextFieldView(const QString &value, const Decimal &amount, bool big, QWidget *parent);

private:
    CurrencyField *m_field;
};

// The large centred variant.
class currencyTextFieldViewBIG : public currencyTextFieldView {
    Q_OBJECT
public:
    currencyTextFieldViewBIG(const QString &value, const Decimal &amount, QWidget *parent = nullptr);
};

// A bold title-3 heading.
class Title3boldTextView : public QLabel {
    Q_OBJECT
public:
    explicit Title3boldTextView(const QString &title, QWidget *parent = nullptr);
};

} // namespace ui
