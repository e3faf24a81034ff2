#pragma once

#include "ui/modifiers.h"

#include <QImage>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QPlainTextEdit;

namespace ui {

class FakeButton;
class FakeButton2;
class Popover;

// A titled chip showing the current choice ("选择" while none); a click opens a popover list of the
// options above it, and a click on an option chooses it and closes the list.
class pickerMac : public Tappable {
    Q_OBJECT
public:
    pickerMac(const QString &title, const QString &selection, const QStringList &options, bool styleVertical,
        QWidget *parent = nullptr);

    QString selection() const { return m_selection; }
    void setSelection(const QString &selection);
    QStringList options() const { return m_options; }
    void setOptions(const QStringList &options);

    bool showPop() const { return m_showPop; }
    void setShowPop(bool show);
    Popover *popover() const { return m_popover; }

    // The text the chip shows for a selection.
    static QString displayValue(const QString &selection);
    // Shows each option (and the selection) as \a label gives it, the stored value unchanged: a
    // value kept in English shown in Chinese.
    void setOptionLabel(std::function<QString(const QString &)> label);

Q_SIGNALS:
    void selectionChanged(const QString &selection);
    void showPopChanged(bool show);

private:
    void buildPopover();
    QString shown(const QString &selection) const;

    std::function<QString(const QString &)> m_label;
    QString m_selection;
    QStringList m_options;
    bool m_showPop = false;
    FakeButton *m_chip = nullptr;
    FakeButton2 *m_chipVertical = nullptr;
    Popover *m_popover = nullptr;
};

// A 21-wide strip of tall tabs, one per option, top to bottom; the selected and the hovered tab are
// highlighted, a click selects.
class VerticalFilterView : public QWidget {
    Q_OBJECT
public:
    VerticalFilterView(const QString &selection, const QStringList &option, QWidget *parent = nullptr);

    QString selection() const { return m_selection; }
    void setSelection(const QString &selection);
    QStringList option() const { return m_option; }
    void setOption(const QStringList &option);
    QString statusHover() const { return m_statusHover; }

    // Whether the tab of `text` is drawn highlighted now.
    bool isHighlighted(const QString &text) const;
    QWidget *tabFor(const QString &text) const;

Q_SIGNALS:
    void selectionChanged(const QString &selection);

private:
    friend class VerticalFilterTab;
    void setStatusHover(const QString &text);
    void rebuild();

    QString m_selection;
    QStringList m_option;
    QString m_statusHover;
    QList<QWidget *> m_tabs;
};

// A caption above a multi-line text editor, in the standard frame.
class textFieldLong : public PickerModifier1 {
    Q_OBJECT
public:
    textFieldLong(const QString &value, const QString &text, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QPlainTextEdit *editor() const { return m_editor; }

Q_SIGNALS:
    void textChanged(const QString &text);

private:
    QPlainTextEdit *m_editor;
    QString m_text;
};

// One option text on a rounded "bg5" label.
class GenericOptionTextView : public QWidget {
    Q_OBJECT
public:
    explicit GenericOptionTextView(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// Shows the picture open panel (one picture file) and reports the chosen picture, or nothing when the
// user cancels or the file does not load.
using ImagePicker = std::function<void(QWidget *parent, std::function<void(std::optional<QImage>)> done)>;
void pickImageFile(QWidget *parent, std::function<void(std::optional<QImage>)> done);
// Where the picture chooser opens: the user's Pictures folder, else the home folder.
QString pictureFolder();

// "选择图片": lets the user choose one picture; cancelling keeps the previous one.
class FilePickerView : public QWidget {
    Q_OBJECT
public:
    explicit FilePickerView(const QImage &image = QImage(), QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    // Replaces the open panel, for example in tests.
    void setPicker(ImagePicker picker);
    // Starts the panel, as a click on the button does.
    void pick();

Q_SIGNALS:
    void imageChanged(const QImage &image);

private:
    QImage m_image;
    ImagePicker m_picker;
};

} // namespace ui
