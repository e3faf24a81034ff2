#pragma once

#include "model/toast.h"
#include "ui/modifiers.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace ui {

class ActivityIndicator;
class SymbolView;

// The alert box of one toast: an icon by kind (a spinner for loading), the title and the subtitle.
// Shown exactly while the toast's `show` holds. A click hides it at once and emits `dismissed`, so
// the owner writes the hidden toast back.
class ToastOverlay : public Tappable {
    Q_OBJECT
public:
    explicit ToastOverlay(QWidget *parent = nullptr);

    const Toast &toast() const { return m_toast; }
    void setToast(const Toast &toast);

    // The symbol the current kind shows; empty for loading, which shows the spinner.
    static QString symbolFor(ToastState type);

    // While a sheet, dialog or popup covers the host, the overlay floats over it as a small window of
    // its own, owned by that window so that the sheet's modality does not block it; otherwise (null)
    // it is drawn inside the host it was made for.
    void floatOver(QWidget *window);
    bool isFloating() const { return isWindow(); }

Q_SIGNALS:
    void dismissed();
    void visibilityChanged(bool visible);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> m_home;
    Toast m_toast;
    SymbolView *m_icon;
    ActivityIndicator *m_spinner;
    QLabel *m_title;
    QLabel *m_subtitle;
};

// Marks \a dialog as a question that waits for the person's answer, as a message box is: toasts never
// cover it (see alertToastModifier).
void markAsQuestion(QWidget *dialog);

// Shows the store's toast and the client model's toast over `host`, each in its own box in the
// middle of the host (one above the other when both are up). While a sheet, dialog or popup of the
// host's window is in front, the boxes float above it, in the middle of the sheet or dialog. A
// question in front (a message box, an input dialog, a dialog markAsQuestion() marked) is never
// covered: a toast waits hidden until it goes, and shows again if it is still up then. The owner
// passes each toast in as it changes and writes the hidden toast when the matching `…Dismissed` signal
// arrives. Taking a toast down after its time is the store's business, not this overlay's.
class alertToastModifier : public QObject {
    Q_OBJECT
public:
    explicit alertToastModifier(QWidget *host);

    void setStoreToast(const Toast &toast);
    void setClientToast(const Toast &toast);

    ToastOverlay *storeOverlay() const { return m_store; }
    ToastOverlay *clientOverlay() const { return m_client; }

Q_SIGNALS:
    void storeToastDismissed();
    void clientToastDismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relayout();
    void watch(QWidget *window);
    // A window of the host's own that covers it now (a modal sheet or dialog first, then a popup or
    // another active window); none while the host's window is in front.
    QWidget *coveringWindow() const;

    QPointer<QWidget> m_host;
    QPointer<QWidget> m_watched;
    ToastOverlay *m_store;
    ToastOverlay *m_client;
};

} // namespace ui
