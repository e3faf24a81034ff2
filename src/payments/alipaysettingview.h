#pragma once

#include "model/teamrecords.h"
#include "ui/popover.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class PaymentsData;
class QLabel;
class QStackedWidget;
class Session;
namespace ui {
class Button3;
class CaptionedLineField;
class SymbolView;
} // namespace ui

// The team's payment-provider settings: the application id and key pair of its own merchant
// application, saved whole, and the test that has a payment code made and so switches QR payment on.
// Saving or clearing switches it off until the next test. Three popovers explain how to apply at the
// provider, why no one-click authorisation is used, and the terms. The form always opens empty: the
// stored credentials are never read back, and the private key is never shown in the clear.
class AlipaySettingView : public QWidget {
    Q_OBJECT
public:
    AlipaySettingView(Session &session, PaymentsData &data, QWidget *parent = nullptr);

    bool showSetting() const { return m_showSetting; }
    void toggleSetting();
    bool agreeTerms() const { return m_agreeTerms; }
    const std::optional<QImage> &testCode() const { return m_testCode; }
    const AlipaySetting &conf() const { return m_conf; }
    void setConf(const AlipaySetting &conf);

    // Validates (or empties) the form and writes it whole; switches QR payment off. True when the
    // write was started.
    bool saveSetting(bool clear);
    QCoro::Task<void> runPaymentTest();
    void copyText(const QString &text);
    void copyNotifyAddress();

    // The buttons of the form and of the page, as their taps run them.
    void clearTapped();
    void saveTapped();

    void toggleTutorial();
    void togglePrivacy();
    void toggleTerms();
    ui::Popover *tutorialPopover() const { return m_tutorial; }
    ui::Popover *privacyPopover() const { return m_privacy; }
    ui::Popover *termsPopover() const { return m_terms; }

Q_SIGNALS:
    void dismissRequested();

private:
    QWidget *buildForm();
    QWidget *buildActions();
    ui::Popover *buildTutorial();
    ui::Popover *buildPrivacy();
    ui::Popover *buildTerms();
    ui::Popover *popover(QWidget *content);
    void setPopoverShown(
        QPointer<ui::Popover> &popover, ui::Popover *(AlipaySettingView::*build)(), bool shown);
    void refresh();

    Session &m_session;
    PaymentsData &m_data;
    bool m_showSetting = false;
    bool m_agreeTerms = true;
    std::optional<QImage> m_testCode;
    AlipaySetting m_conf;

    QLabel *m_status;
    QStackedWidget *m_area;
    QWidget *m_demoNote;
    QWidget *m_form;
    QWidget *m_actions;
    ui::CaptionedLineField *m_publicKey = nullptr;
    ui::CaptionedLineField *m_appId = nullptr;
    ui::CaptionedLineField *m_privateKey = nullptr;
    ui::SymbolView *m_agreeMark = nullptr;
    ui::Button3 *m_testButton = nullptr;
    QWidget *m_testRow = nullptr;
    QLabel *m_testImage = nullptr;
    QPointer<ui::Popover> m_tutorial;
    QPointer<ui::Popover> m_privacy;
    QPointer<ui::Popover> m_terms;
};
