/*
 * Drives the shared controls (buttons, toasts, pickers, text fields, labels, grids) with synthetic
 * clicks and keys, then checks their state, signals and geometry. The free helpers show a window,
 * move the focus, click and type; a window has to be shown before it is clicked, since clicks go
 * to its native handle. The slots share a temporary configuration folder and the list of reported
 * toasts, which init() empties and hearToasts() connects to a control's surroundings. Signal
 * counts matter as much as values here, as they show whether a change by the user and a change
 * from code are told apart.
 */
#include "model/dates.h"
#include "support/layoutcheck.h"
#include "support/testmain.h"
#include "ui/activityindicator.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/columngrid.h"
#include "ui/controlcontext.h"
#include "ui/elidedlabel.h"
#include "ui/figurelabel.h"
#include "ui/helpermodifier.h"
#include "ui/inputfields.h"
#include "ui/monthpickers.h"
#include "ui/pickers.h"
#include "ui/popover.h"
#include "ui/predictingtextfield.h"
#include "ui/searchfield.h"
#include "ui/smallviews.h"
#include "ui/symbols.h"
#include "ui/textfit.h"
#include "ui/textlinedelegate.h"
#include "ui/toastoverlay.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHash>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

namespace tst_ui_controls {

namespace {

// Clicks through the window, so the click lands on whatever is on top at that point.
void click(QWidget *widget, QPoint pos = QPoint(-1, -1))
{
    // QPoint(-1, -1) marks that no position was given and stands for the middle of the widget.
    if (pos == QPoint(-1, -1)) pos = widget->rect().center();
    QWidget *top = widget->window();
    // windowHandle() is null until the window has been created, so showWindow() has to come first.
    // The position is mapped because the event is sent in the window's coordinates.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, pos));
}

// Replaces a size the caller set with resize(): the window gets its size hint, but at least
// 420x200. A fixed width still holds, and the tests for narrow rows depend on that. Returns false
// if the window is not exposed in time, so callers wrap it in QVERIFY.
bool showWindow(QWidget *window)
{
    window->resize(window->sizeHint().expandedTo(QSize(420, 200)));
    // Away from the pointer, so no hover starts by itself.
    window->move(200, 200);
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

// A widget gets the keyboard focus only in the active window, so the window is activated and
// waited for first. The result tells whether the widget really took the focus.
bool focusInWindow(QWidget *widget)
{
    widget->window()->activateWindow();
    if (!QTest::qWaitForWindowActive(widget->window())) return false;
    widget->setFocus();
    return widget->hasFocus();
}

// Types any text, Chinese included, one key event per character.
void typeText(QWidget *widget, const QString &text)
{
    // The events carry a character but no key code, and go straight to the widget, so neither
    // focus nor an input method is needed. The loop goes by UTF-16 unit, so a character made of
    // two units would arrive as two events.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Types over the selected text, so the field passes through every prefix of the new text. Empty
// text has no key to type, so Backspace removes the selection instead.
void retype(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        typeText(edit, text);
}

// One toast as a control reported it through its ControlContext.
struct ToastCall {
    ToastState kind;
    QString title;
    QString subtitle;
};

// Counts the paints of the widgets it watches.
class PaintCounter : public QObject {
public:
    // A widget that has not painted since the last clear has no entry, and value() then reads as
    // 0.
    QHash<QObject *, int> paints;

    void watch(QWidget *widget) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning false below lets the event go on to the widget; returning true would swallow
        // the paint and leave the widget undrawn.
        if (event->type() == QEvent::Paint) ++paints[watched];
        return false;
    }
};

// Leaves street and city empty: a name alone is enough for a card that can be picked in
// addressPickerPicksValidCards().
ClientAddress address(const QString &id, bool isdefault, const QString &name)
{
    ClientAddress a;
    a.id = id;
    a.isdefault = isdefault;
    a.name = name;
    return a;
}

} // namespace

// Each private slot is a test, run in the order declared, except for initTestCase(), init() and
// the _data slots, which prepare the others.
class TestUiControls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The configuration folder is redirected before a control is made, so that settings written
    // during the run land in the temporary folder and not in the user's own.
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        ui::installAppStyle();
    }
    // Runs before each test and each data row, so the toast counts start from zero.
    void init() { m_toasts.clear(); }

    // The same click at the same spot is made twice. Nobody listens to the child the first time,
    // so the parent gets the click; the second time the child keeps it.
    void tappablePassesClicksOnWithoutListener()
    {
        ui::Tappable parent;
        auto *child = new ui::Tappable(&parent);
        child->setGeometry(10, 10, 50, 50);
        QSignalSpy parentClicks(&parent, &ui::Tappable::clicked);
        QVERIFY(showWindow(&parent));
        click(child);
        QCOMPARE(parentClicks.count(), 1);
        // A signal spy is a connection like any other, so creating it turns the child into a
        // listener. It therefore has to come after the first click.
        QSignalSpy childClicks(child, &ui::Tappable::clicked);
        click(child);
        QCOMPARE(childClicks.count(), 1);
        QCOMPARE(parentClicks.count(), 1);
    }

    // A symbol given again what it shows is not painted again (the window's tab strip gives its
    // symbols their colours at every change of the store's state); a new colour is painted.
    void symbolPaintsOnlyWhatChanged()
    {
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *symbol = new ui::SymbolView(QStringLiteral("person.crop.circle.fill"), 20);
        // A second symbol in the same window that is repainted on purpose. Waiting for it gives a
        // definite end to the wait for a paint that is not supposed to come.
        auto *sentinel = new ui::SymbolView(QStringLiteral("person.crop.circle.fill"), 20);
        layout->addWidget(symbol);
        layout->addWidget(sentinel);
        symbol->setColor(ui::ColorRef::fixed(Qt::red));
        QVERIFY(showWindow(&window));
        PaintCounter counter;
        counter.watch(symbol);
        counter.watch(sentinel);
        // Applies a change and returns how often the symbol was painted in the pass that follows.
        // The counts are cleared first, so paints from showing the window are left out.
        const auto paintedAfter = [&](const std::function<void()> &change) {
            counter.paints.clear();
            change();
            // The sentinel's paint comes in the same pass as any paint the change asked for.
            sentinel->update();
            // QTRY_VERIFY leaves the function with a plain return when it fails, which does not
            // compile in a lambda that returns a number. The inner lambda returns nothing and can
            // hold it.
            [&] { QTRY_VERIFY(counter.paints.value(sentinel) > 0); }();
            return counter.paints.value(symbol);
        };
        // Both setters get what the symbol already shows, so no paint is expected from either.
        QCOMPARE(paintedAfter([&] {
            symbol->setColor(ui::ColorRef::fixed(Qt::red));
            symbol->setSymbol(QStringLiteral("person.crop.circle.fill"));
        }),
            0);
        // The counterpart to the zero above: it proves that the counter does see the symbol's
        // paints.
        QVERIFY(paintedAfter([&] { symbol->setColor(ui::ColorRef::fixed(Qt::blue)); }) > 0);
    }

    void circleButtonCornersDoNotHit()
    {
        QWidget window;
        auto *button = new ui::CircleButton("plus", &window);
        button->setGeometry(20, 20, 40, 40);
        QSignalSpy clicks(button, &ui::Tappable::clicked);
        QVERIFY(showWindow(&window));
        // (2, 2) is inside the 40x40 square but about 25 pixels from its centre, beyond the
        // circle's radius of 20.
        click(button, QPoint(2, 2));
        QCOMPARE(clicks.count(), 0);
        click(button);
        QCOMPARE(clicks.count(), 1);
    }

    void symbolButtonsSayWhatTheyDo_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("label");
        QTest::newRow("close") << "xmark"
                               << "关闭";
        QTest::newRow("confirm") << "checkmark"
                                 << "确认";
        QTest::newRow("add") << "plus"
                             << "添加";
        QTest::newRow("settings") << "gearshape.fill"
                                  << "设置";
    }
    // These buttons show a symbol and no words, so the tooltip and the accessible name have to
    // carry the meaning, and both must give the same text.
    void symbolButtonsSayWhatTheyDo()
    {
        QFETCH(QString, symbol);
        QFETCH(QString, label);
        ui::CircleButton button(symbol);
        QCOMPARE(button.toolTip(), label);
        QCOMPARE(button.accessibleName(), label);
        ui::ClosebuttonView close(ui::textFont(ui::TextStyle::title));
        QCOMPARE(close.accessibleName(), QStringLiteral("关闭"));
    }

    // The view is 300 pixels wide but takes clicks just on its mark at the right end: x = 5
    // misses, the centre of markRect() hits.
    void closeMarkSitsAtTheTrailingEnd()
    {
        QWidget window;
        auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title), &window);
        close->setGeometry(0, 0, 300, 30);
        QSignalSpy clicks(close, &ui::Tappable::clicked);
        QVERIFY(showWindow(&window));
        // The last pixel column of a 300 pixel wide view is 299.
        QVERIFY(close->markRect().right() >= 299);
        click(close, QPoint(5, 15));
        QCOMPARE(clicks.count(), 0);
        click(close, close->markRect().center().toPoint());
        QCOMPARE(clicks.count(), 1);
    }

    // The expected sizes are read from the style's own fonts, so the test stays valid when the
    // style changes its sizes.
    void framesGiveTheirFontAndTextColour_data()
    {
        QTest::addColumn<bool>("checkout");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("checkout uses the caption font")
            << true << ui::textFont(ui::TextStyle::caption).pixelSize();
        QTest::newRow("otherwise the subheadline font")
            << false << ui::textFont(ui::TextStyle::subheadline).pixelSize();
    }
    void framesGiveTheirFontAndTextColour()
    {
        QFETCH(bool, checkout);
        QFETCH(int, pixelSize);
        auto *label = new QLabel("内容");
        // The last argument picks the font: caption for the checkout, subheadline otherwise. The
        // frame changes the label it is given, which is why the label's own font and palette are
        // checked.
        ui::TextFeildModifier frame(label, 6, ui::ColorRef::named("bg"), ui::ColorRef::named("bg1"),
            ui::ColorRef::named("red"), 0, 0, checkout);
        // QFontInfo reports the size in pixels of the font really used, even where the label's
        // font was set in points.
        QCOMPARE(QFontInfo(label->font()).pixelSize(), pixelSize);
        QCOMPARE(label->palette().color(QPalette::WindowText), ui::namedColor(u"red"));
    }

    void disableTapOrEditingBlocksOnlyWhileValid()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *content = new QWidget;
        auto *inner = new QVBoxLayout(content);
        auto *button = new QPushButton("确认");
        auto *edit = new QLineEdit;
        inner->addWidget(button);
        inner->addWidget(edit);
        layout->addWidget(content);
        // The cover starts in force; setValidate(false) lifts it, and the same click and keys then
        // get through.
        ui::DisableTapOrEditing cover(content, true);
        QSignalSpy pressed(button, &QPushButton::clicked);
        QVERIFY(showWindow(&window));
        click(button);
        // The keys are sent to the edit itself whether or not it has the focus, so the empty text
        // shows that typing is stopped and not just clicks.
        QTest::keyClicks(edit, "abc");
        QCOMPARE(pressed.count(), 0);
        QCOMPARE(edit->text(), QString());
        cover.setValidate(false);
        click(button);
        QTest::keyClicks(edit, "abc");
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(edit->text(), QString("abc"));
    }

    void helpButtonOpensAndCloses()
    {
        ui::HelpRequest state;
        int writes = 0;
        // The request lives in the test, and both modifiers read and write it through this pair of
        // functions. They therefore see each other's state, and writes counts the changes of both.
        ui::HelpAccess access {[&] { return state; },
            [&](const ui::HelpRequest &next) {
                state = next;
                ++writes;
            }};
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *rates = new QLabel("汇率 ?");
        auto *profit = new QLabel("利润 ?");
        layout->addWidget(rates);
        layout->addWidget(profit);
        MonthlyFisycalSummary figures;
        figures.fisycalMonth = "202403";
        new ui::HelperModifier(rates, Helptype::rates, figures, "graduationcap", access);
        new ui::HelperModifier(
            profit, Helptype::profitNet, MonthlyFisycalSummary {}, "graduationcap", access);
        QVERIFY(showWindow(&window));
        click(rates);
        QCOMPARE(state, (ui::HelpRequest {true, Helptype::rates, figures, "graduationcap"}));
        // While the help for the rates is open, a click on the other label just closes it: shown
        // becomes false and the type stays at rates. It takes a second click to open the label's
        // own help.
        click(profit);
        QVERIFY(!state.shown);
        QCOMPARE(state.type, Helptype::rates);
        click(profit);
        QCOMPARE(state.shown, true);
        QCOMPARE(state.type, Helptype::profitNet);
        // One write for each click: open, close, open.
        QCOMPARE(writes, 3);
    }

    // The store's and the client's toast have an overlay and a dismissed signal each, so the test
    // follows both to see that they do not disturb one another.
    void toastOverlayFollowsItsToast()
    {
        QWidget host;
        host.resize(500, 400);
        ui::alertToastModifier toasts(&host);
        QSignalSpy storeDismissed(&toasts, &ui::alertToastModifier::storeToastDismissed);
        QSignalSpy clientDismissed(&toasts, &ui::alertToastModifier::clientToastDismissed);
        QVERIFY(showWindow(&host));

        toasts.setStoreToast(Toast {true, ToastState::ok, "成功", "已保存"});
        ui::ToastOverlay *store = toasts.storeOverlay();
        QVERIFY(store->isVisible());
        QCOMPARE(store->findChild<ui::SymbolView *>()->symbol(), QString("checkmark.circle.fill"));
        QVERIFY(store->findChild<QLabel *>()->text() == "成功");

        toasts.setClientToast(Toast {true, ToastState::loading, "加载中", ""});
        ui::ToastOverlay *client = toasts.clientOverlay();
        QVERIFY(client->isVisible());
        QVERIFY(client->findChild<ui::ActivityIndicator *>()->isVisible());
        // The overlay for a loading toast has both an indicator and a symbol among its children;
        // which of the two is visible depends on the toast's state.
        QVERIFY(!client->findChild<ui::SymbolView *>()->isVisible());
        // Both up at once: neither hides the other.
        QVERIFY(!store->geometry().intersects(client->geometry()));

        // The click takes down the store's toast and reports it on the store's signal alone; the
        // client's toast stays up.
        click(store);
        QVERIFY(!store->isVisible());
        QCOMPARE(storeDismissed.count(), 1);
        QCOMPARE(clientDismissed.count(), 0);
        QVERIFY(client->isVisible());

        // A default-made Toast is one that is not shown, so setting it hides the overlay without a
        // click.
        toasts.setClientToast(Toast {});
        QVERIFY(!client->isVisible());
        // The pointer taken earlier is used again: the same overlay object serves the next toast
        // and changes its symbol with the state.
        toasts.setStoreToast(Toast {true, ToastState::alert, "注意", ""});
        QCOMPARE(store->findChild<ui::SymbolView *>()->symbol(), QString("figure.wave"));
        QVERIFY(store->isVisible());
        QCOMPARE(store->geometry().center().x(), host.rect().center().x());
    }

    void toastFloatsOverAnOpenSheet()
    {
        QWidget host;
        host.resize(700, 500);
        ui::alertToastModifier toasts(&host);
        QSignalSpy dismissed(&toasts, &ui::alertToastModifier::storeToastDismissed);
        QVERIFY(showWindow(&host));
        // Without a frame the sheet has no title bar to shift its contents, so the toast can be
        // compared with the plain centre of its rectangle.
        QDialog sheet(&host, Qt::Dialog | Qt::FramelessWindowHint);
        sheet.resize(420, 360);
        sheet.move(host.mapToGlobal(QPoint(40, 30)));
        // open() makes the dialog modal but returns at once, unlike exec(), so the test can go on
        // while the sheet is up.
        sheet.open();
        QTRY_COMPARE(QApplication::activeModalWidget(), &sheet);

        toasts.setStoreToast(Toast {true, ToastState::faild, "失败", "请稍后重试"});
        ui::ToastOverlay *overlay = toasts.storeOverlay();
        QVERIFY(overlay->isVisible());
        // A window of its own in the middle of the sheet, not a child drawn under it in the host.
        QVERIFY(overlay->isFloating());
        const QPoint sheetCentre = sheet.mapToGlobal(sheet.rect().center());
        // Allows two pixels in all, horizontal and vertical together, for the halves lost when odd
        // sizes are centred.
        QVERIFY((overlay->geometry().center() - sheetCentre).manhattanLength() <= 2);
        QVERIFY(!overlay->mask().isEmpty());
        QVERIFY(!overlay->mask().contains(QPoint(0, 0))); // rounded, no square corner
        // The sheet's modality does not swallow the tap that takes the toast away.
        click(overlay);
        QCOMPARE(dismissed.count(), 1);
        QVERIFY(!overlay->isVisible());

        sheet.close();
        // With the sheet closed, the overlay must turn from a window back into a child of the
        // host. The retry leaves time for the closing to be handled.
        toasts.setStoreToast(Toast {true, ToastState::ok, "成功", ""});
        QTRY_VERIFY(!overlay->isFloating());
        QVERIFY(overlay->isVisible());
        QCOMPARE(overlay->parentWidget(), &host);
        QCOMPARE(overlay->geometry().center().x(), host.rect().center().x());

        // A sheet that goes away while its toast is up hands the toast back before it is deleted.
        auto *shortLived = new QDialog(&host);
        // The sheet is deleted when it closes. Were the overlay still its child at that point, it
        // would be deleted as well.
        shortLived->setAttribute(Qt::WA_DeleteOnClose);
        shortLived->resize(400, 300);
        shortLived->open();
        QTRY_COMPARE(QApplication::activeModalWidget(), shortLived);
        toasts.setStoreToast(Toast {true, ToastState::loading, "删除中", ""});
        QVERIFY(overlay->isFloating());
        // The deletion happens in the event loop and not inside close(). The QPointer turns null
        // when the dialog is really gone, and the overlay is looked at only after that.
        QPointer<QDialog> gone(shortLived);
        shortLived->close();
        QTRY_VERIFY(!gone);
        QVERIFY(!overlay->isFloating());
        QVERIFY(overlay->isVisible());
    }

    // A question that waits for an answer (a message box, an input dialog, a dialog marked as one) is
    // never covered: a toast waits hidden behind it and shows again if still up once it goes.
    void toastWaitsBehindAQuestion_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("message box") << "message box";
        QTest::newRow("input dialog") << "input dialog";
        QTest::newRow("dialog marked as a question") << "marked";
    }
    void toastWaitsBehindAQuestion()
    {
        QFETCH(QString, kind);
        QWidget host;
        host.resize(700, 500);
        ui::alertToastModifier toasts(&host);
        QVERIFY(showWindow(&host));
        toasts.setStoreToast(Toast {true, ToastState::faild, "失败", "离线时的修改未被服务器接受"});
        ui::ToastOverlay *overlay = toasts.storeOverlay();
        QVERIFY(overlay->isVisible());

        QDialog *question = nullptr;
        if (kind == u"message box")
            question = new QMessageBox(
                QMessageBox::Warning, "离线修改未被接受", "重新提交？", QMessageBox::Ok, &host);
        else if (kind == u"input dialog")
            question = new QInputDialog(&host);
        else
            question = new QDialog(&host);
        // A plain dialog counts as a sheet, over which a toast floats, as in
        // toastFloatsOverAnOpenSheet(). The mark is what makes it a question; the other two kinds
        // need none.
        if (kind == u"marked") ui::markAsQuestion(question);
        question->resize(360, 160);
        // The checks after the closing rely on the question being deleted, so that they see the
        // toasts with nothing left in front.
        question->setAttribute(Qt::WA_DeleteOnClose);
        question->open();
        QTRY_COMPARE(QApplication::activeModalWidget(), question);
        // Only the question, its buttons in view.
        QTRY_VERIFY(!overlay->isVisible());
        // A toast raised while it waits waits too.
        toasts.setStoreToast(Toast {true, ToastState::alert, "失去网络", ""});
        // Setting a new toast must not bring the hidden overlay back, and the client's overlay,
        // first used here, must start out hidden too.
        QVERIFY(!overlay->isVisible());
        toasts.setClientToast(Toast {true, ToastState::ok, "成功", ""});
        QVERIFY(!toasts.clientOverlay()->isVisible());

        QPointer<QDialog> gone(question);
        question->close();
        QTRY_VERIFY(!gone);
        QVERIFY(overlay->isVisible());
        QVERIFY(!overlay->isFloating());
        QVERIFY(toasts.clientOverlay()->isVisible());
        // The toast set while the overlay was hidden has replaced the first one, so the latest
        // comes back and not the one the question covered.
        QCOMPARE(overlay->toast().title, QStringLiteral("失去网络"));
    }

    void pictureChooserOpensInThePicturesFolder()
    {
        // The home folder is the fallback below, so it has to exist; mkpath() also succeeds if it
        // is already there.
        QDir().mkpath(QDir::homePath());
        QWidget parent;
        QVERIFY(showWindow(&parent));
        // The call returns while the dialog is still open, so the dialog can be looked up among
        // the parent's children. The callback can be empty because no picture is chosen.
        ui::pickImageFile(&parent, [](std::optional<QImage>) {});
        auto *dialog = parent.findChild<QFileDialog *>();
        QVERIFY(dialog);
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        // The pictures folder may be missing on the machine that runs the test, so the expected
        // folder is worked out by the same rule: pictures if it exists, home otherwise.
        const QString expected = QDir(pictures).exists() ? pictures : QDir::homePath();
        QCOMPARE(ui::pictureFolder(), expected);
        // Both sides go through absolutePath(), so two spellings of one folder compare equal.
        QCOMPARE(QDir(dialog->directory()).absolutePath(), QDir(expected).absolutePath());
        dialog->reject();
    }

    void sheetCornersAreCut()
    {
        QDialog sheet(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
        sheet.setAttribute(Qt::WA_TranslucentBackground);
        // Asked for before the sheet has its size, so the rounding has to be worked out again at
        // each resize.
        ui::roundWindowCorners(&sheet, 20);
        sheet.resize(300, 200);
        QVERIFY(showWindow(&sheet));
        const QRegion mask = sheet.mask();
        // The last pixel inside the sheet is at width - 1; a point at the full width would be
        // outside any mask and prove nothing.
        const int right = sheet.width() - 1;
        const int bottom = sheet.height() - 1;
        QVERIFY(mask.contains(sheet.rect().center()));
        for (const QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)})
            QVERIFY(!mask.contains(corner));
        sheet.resize(700, 500); // the mask follows the size
        // (650, 250) lay outside the sheet's former size, so a mask left over from it would not
        // contain this point.
        QVERIFY(sheet.mask().contains(QPoint(650, 250)));
        // (699, 499) is the very last pixel of the new corner, which the new mask must cut as
        // well.
        QVERIFY(!sheet.mask().contains(QPoint(699, 499)));
    }

    void elidedLabelCutsLongNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("elided");
        QTest::newRow("short name shown whole") << QStringLiteral("Anna") << false;
        // W is among the widest letters, so 80 of them cannot fit the 240 pixel row in any
        // readable font.
        QTest::newRow("80 characters cut") << QString(80, QLatin1Char('W')) << true;
        // Chinese text has no spaces to break at, so the cut has to work between any two
        // characters.
        QTest::newRow("80 Chinese characters cut") << QString(80, QChar(0x540D)) << true;
    }
    void elidedLabelCutsLongNames()
    {
        QFETCH(QString, text);
        QFETCH(bool, elided);
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        auto *label = new ui::ElidedLabel(text);
        layout->addWidget(label);
        row.setFixedWidth(240);
        QVERIFY(showWindow(&row));
        QCOMPARE(label->isElided(), elided);
        QCOMPARE(label->fullText(), text);
        QVERIFY(label->width() <= 240);
        // U+2026 is the ellipsis. text() returns what is shown, with the ellipsis when cut, while
        // fullText() keeps the whole.
        QCOMPARE(label->text().endsWith(QChar(0x2026)), elided);
        // The tooltip makes up for what is cut off, so a name shown whole has none.
        QCOMPARE(label->toolTip(), elided ? text : QString());
        // It never asks its row to grow beyond a few characters.
        QVERIFY(label->minimumSizeHint().width() < 80);
    }

    // A figure in a row too narrow for it is shown whole in the largest type that fits, in a figure
    // label and in a label that cuts words; with room it keeps its own type.
    void figuresAreSetSmallerNotCut_data()
    {
        QTest::addColumn<bool>("elidedLabel");
        QTest::addColumn<int>("width");
        QTest::newRow("figure label, narrow row") << false << 110;
        QTest::newRow("figure label, wide row") << false << 400;
        QTest::newRow("eliding label, narrow row") << true << 110;
        QTest::newRow("eliding label, wide row") << true << 400;
    }
    void figuresAreSetSmallerNotCut()
    {
        QFETCH(bool, elidedLabel);
        QFETCH(int, width);
        const QString figure = QStringLiteral("¥-223483581.25");
        QFont font = QApplication::font();
        font.setPixelSize(22);
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        // An ElidedLabel is a FigureLabel too, so both kinds go through the same checks. The one
        // that cuts words must treat a figure differently and shrink it instead.
        ui::FigureLabel *label = elidedLabel ? new ui::ElidedLabel(figure) : new ui::FigureLabel(figure);
        label->setFont(font);
        layout->addWidget(label);
        row.setFixedWidth(width);
        QVERIFY(showWindow(&row));
        // Unchanged text means that no ellipsis was put in, even in the narrow row.
        QCOMPARE(label->text(), figure);
        const QFont shown = label->shownFont();
        // Read after the layout has run, because the layout's margins leave the label less than
        // the row's fixed width.
        const qreal room = label->contentsRect().width();
        QVERIFY(QFontMetricsF(shown).horizontalAdvance(figure) <= room);
        // Worked out from the real font and not from the name of the row, since the width of the
        // figure depends on the fonts installed.
        const bool narrow = QFontMetricsF(font).horizontalAdvance(figure) > room;
        // A wide row must keep the 22 pixels that were set, a narrow one must go below.
        QCOMPARE(shown.pixelSize() < 22, narrow);
        if (narrow) {
            // The largest type that fits: one pixel more would not.
            QFont larger = shown;
            larger.setPixelSize(shown.pixelSize() + 1);
            QVERIFY(QFontMetricsF(larger).horizontalAdvance(figure) > room);
        }
        // It asks its row for the figure in smaller type at least, never for less.
        QCOMPARE(label->minimumSizeHint().width() - label->contentsMargins().left()
                - label->contentsMargins().right(),
            ui::leastFigureWidth(font, figure));
    }

    // Option chips fill their columns whatever their own text: a short last option does not set the
    // others' size, and a wider grid gives every cell its share.
    void columnGridItemsFillTheirCells()
    {
        QStandardItemModel options;
        for (const QString &text :
            {QStringLiteral("全部"), QStringLiteral("外包服务"), QStringLiteral("未分类"),
                QStringLiteral("房租"), QStringLiteral("保险"), QStringLiteral("杂")})
            options.appendRow(new QStandardItem(text));
        ui::ColumnGrid grid(5, 28);
        grid.setModel(&options);
        grid.resize(400, grid.height());
        QVERIFY(showWindow(&grid));
        // The grid is resized with the same model, so the cells have to be worked out again and
        // not kept from the first size.
        for (const int width : {400, 600}) {
            grid.resize(width, grid.height());
            QApplication::processEvents();
            const QSize cell = grid.cellSize();
            // Whole-number division of the viewport's width less one pixel: a viewport of 400
            // gives 399 / 5 = 79, so the five cells take 395 and the rest stays free.
            QCOMPARE(cell.width(), (grid.viewport()->width() - 1) / 5);
            for (int row = 0; row < options.rowCount(); ++row) {
                const QRect item = grid.visualRect(options.index(row, 0));
                QCOMPARE(item.size(), cell);
                // Index 5, the last option, has column 5 % 5 = 0 and row 5 / 5 = 1, so it starts
                // the second row at left 0 and top 28.
                QCOMPARE(item.left(), (row % 5) * cell.width());
                QCOMPARE(item.top(), (row / 5) * 28);
            }
        }
        // Two rows of five hold six options, and the view is exactly as tall.
        QCOMPARE(grid.height(), 2 * 28 + 2 * grid.frameWidth() + 2);
    }

    // A field beside another in a narrow row asks for the room its text needs, so a code shows whole
    // instead of with its first letters scrolled away; a long text asks for a bounded room only.
    void captionedFieldKeepsRoomForItsText()
    {
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        auto *brand = new ui::RealTimeTextField(QStringLiteral("品牌"), QStringLiteral("BALENCIAGA"));
        auto *sku = new ui::RealTimeTextField(QStringLiteral("款式SKU"), QString());
        // The stretch of 3 to 1 would leave the second field about a quarter of the row, too
        // little for its code unless the field asks for more.
        layout->addWidget(brand, 3);
        layout->addWidget(sku, 1);
        row.resize(420, 60);
        QVERIFY(showWindow(&row));
        // Set while the window is already up, so the field has to raise its request when the text
        // changes, not just when it is built.
        sku->setText(QStringLiteral("CD-WALLET-03"));
        // The change of width reaches the layout as a posted event, which has to be handled before
        // the field is measured.
        QApplication::processEvents();
        const QFontMetrics metrics(sku->lineEdit()->font());
        // The field must hold the whole text with four pixels to spare.
        QVERIFY(sku->lineEdit()->width() >= metrics.horizontalAdvance(sku->text()) + 4);
        sku->setText(QString(120, QLatin1Char('W')));
        QApplication::processEvents();
        // 120 letters would need far more than 200 pixels; the bound keeps one long text from
        // pushing its neighbour out of the row.
        QVERIFY(sku->lineEdit()->minimumWidth() <= 200);
    }

    void monthPickerStepsTheYearOnly()
    {
        ui::MonthPicker picker("2024", "");
        QSignalSpy years(&picker, &ui::MonthPicker::yearChanged);
        QSignalSpy months(&picker, &ui::MonthPicker::monthChanged);
        QVERIFY(showWindow(&picker));
        const auto symbols = picker.findChildren<ui::SymbolView *>();
        QCOMPARE(symbols.size(), 2);
        // The first symbol steps back and the second forward: 2024 goes to 2023, then through 2024
        // to 2025. That makes three reports of the year and none of the month.
        click(symbols[0]);
        QCOMPARE(picker.year(), QString("2023"));
        click(symbols[1]);
        click(symbols[1]);
        QCOMPARE(picker.year(), QString("2025"));
        QCOMPARE(years.count(), 3);
        QCOMPARE(months.count(), 0);

        auto *field = picker.findChild<ui::GenericPickerField *>();
        // The picker was given an empty month, so its field shows the prompt instead of a value.
        QCOMPARE(field->labelText(), QString("选择"));
        QMenu *menu = field->menu();
        QCOMPARE(menu->actions().size(), 12);
        QCOMPARE(menu->actions().first()->text(), QString("01"));
        // The entries run from 01 to 12, so index 2 is March.
        menu->actions()[2]->trigger();
        QCOMPARE(picker.month(), QString("03"));
        QCOMPARE(field->labelText(), QString("03"));
    }

    void fiscalMonthStepper()
    {
        ui::GenericMonthPickerView view("202401");
        QSignalSpy changes(&view, &ui::GenericMonthPickerView::currentMonthChanged);
        QVERIFY(showWindow(&view));
        const auto symbols = view.findChildren<ui::SymbolView *>();
        QCOMPARE(symbols.size(), 3);
        // January is chosen on purpose: one step back must cross the year, from 202401 to 202312,
        // and not count down to month 00.
        click(symbols[0]);
        QCOMPARE(view.currentMonth(), QString("202312"));
        QCOMPARE(view.displayText(), QString("2023/12"));
        // Two steps forward cross the year again: 202312, 202401, 202402.
        click(symbols[1]);
        click(symbols[1]);
        QCOMPARE(view.currentMonth(), QString("202402"));
        // The third symbol jumps to the present month. The expected value is computed at run time,
        // so the test is not tied to a date.
        click(symbols[2]);
        QCOMPARE(view.currentMonth(), currentFiscalMonthString());
        // One report for each click: one back, two forward and the jump.
        QCOMPARE(changes.count(), 4);
    }

    void searchFieldReportsUserChangesOnly()
    {
        ui::ZEKSearchFieldView view("", "搜索订单", "orderSearch");
        QSignalSpy texts(&view, &ui::ZEKSearchFieldView::textChanged);
        QSignalSpy terms(&view, &ui::ZEKSearchFieldView::searchTermChanged);
        QVERIFY(showWindow(&view));
        QTest::keyClicks(view.field(), "LV");
        QCOMPARE(view.text(), QString("LV"));
        // One report for each letter typed: "L", then "LV".
        QCOMPARE(terms.count(), 2);
        QCOMPARE(terms.last().first().toString(), QString("LV"));

        // The cancel button clears like typing does.
        QAction *clear = view.field()->findChild<QAction *>("_q_qlineeditclearaction");
        QVERIFY(clear);
        // The clear action is Qt's own and was looked up by its internal object name. Its button
        // has no name to search for, so it is recognised by the action it carries.
        for (QToolButton *button : view.field()->findChildren<QToolButton *>()) {
            if (button->defaultAction() == clear) button->click();
        }
        QCOMPARE(view.text(), QString());
        // Clearing sends one more report, with an empty text, so a listener drops its filter as if
        // the user had deleted the text.
        QCOMPARE(terms.count(), 3);
        QCOMPARE(terms.last().first().toString(), QString());

        // A reset from code shows the text without calling back.
        view.setText("Gucci");
        QCOMPARE(view.field()->text(), QString("Gucci"));
        QCOMPARE(view.text(), QString("Gucci"));
        QCOMPARE(terms.count(), 3);
        // textChanged counts the change from code as well: L, LV, empty and Gucci make four,
        // against three search terms.
        QCOMPARE(texts.count(), 4);
    }

    void searchFieldRecentsPerAutosaveName()
    {
        // The third argument is the name under which recent searches are kept. Two fields with
        // different names must not see each other's terms, and a field with an empty name keeps
        // none.
        ui::ZEKSearchFieldView orders("", "", "orderSearchRecents");
        ui::ZEKSearchFieldView clients("", "", "clientSearchRecents");
        ui::ZEKSearchFieldView unnamed("", "", "");
        QSignalSpy terms(&orders, &ui::ZEKSearchFieldView::searchTermChanged);
        QTest::keyClicks(orders.field(), "LV");
        QTest::keyClick(orders.field(), Qt::Key_Return);
        typeText(clients.field(), "张三");
        QTest::keyClick(clients.field(), Qt::Key_Return);
        // This field is committed with Return just like the others, so its empty list comes from
        // the missing name and not from a missing commit.
        QTest::keyClicks(unnamed.field(), "nothing");
        QTest::keyClick(unnamed.field(), Qt::Key_Return);
        QCOMPARE(orders.field()->recentSearches(), QStringList {"LV"});
        QCOMPARE(clients.field()->recentSearches(), QStringList {"张三"});
        QCOMPARE(unnamed.field()->recentSearches(), QStringList {});

        QMenu *menu = orders.field()->searchMenu();
        QStringList titles;
        for (QAction *action : menu->actions())
            titles.append(action->text());
        // The list shows where the terms sit: after the heading, so index 1 is the first recent
        // search, and before the entry that clears them.
        QCOMPARE(titles, (QStringList {"Recent Searches", "LV", "", "Clear Recent Searches"}));

        // Picking a recent search behaves like typing it.
        orders.setText("");
        // The earlier typing has already been reported, so the count is taken here and the pick
        // must add exactly one.
        const int before = terms.count();
        menu->actions()[1]->trigger();
        QCOMPARE(orders.text(), QString("LV"));
        QCOMPARE(terms.count(), before + 1);

        // The menu is fetched again for each look, as its entries change with the list. Its last
        // entry is the one that clears the recents.
        orders.field()->searchMenu()->actions().last()->trigger();
        QCOMPARE(orders.field()->recentSearches(), QStringList {});
        QCOMPARE(orders.field()->searchMenu()->actions().first()->text(), QString("No Recent Search"));
        // Clearing one field's recents must leave those of the other name alone.
        QCOMPARE(clients.field()->recentSearches(), QStringList {"张三"});
    }

    void predictingFieldRefreshesWhileEditing()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *other = new QLineEdit;
        auto *field = new ui::PredictingTextField({"Alpha", "Beta"}, "", "品牌", 0.1);
        layout->addWidget(other);
        layout->addWidget(field);
        // The interval is given in seconds and kept in milliseconds: 0.1 becomes 100.
        QCOMPARE(field->timerInterval(), 100);
        QVERIFY(showWindow(&window));
        // The timer belongs to editing, so a field that is merely shown must not be running one.
        QVERIFY(!field->isTimerRunning());
        QVERIFY(focusInWindow(field));
        QVERIFY(field->isBeingEdited());
        QVERIFY(field->isTimerRunning());
        // Lower-case letters find "Alpha", so the match ignores case. The predictions come with
        // the next tick of the timer, hence the retry.
        QTest::keyClicks(field, "al");
        QTRY_COMPARE(field->predictedValues(), QStringList {"Alpha"});
        field->clear();
        // An empty text predicts nothing, instead of matching every entry.
        QTRY_COMPARE(field->predictedValues(), QStringList {});
        QTest::keyClicks(field, "be");
        QTRY_COMPARE(field->predictedValues(), QStringList {"Beta"});
        other->setFocus();
        // Editing ends as soon as the focus leaves, while the timer may stop a little later, so
        // just the second check retries.
        QVERIFY(!field->isBeingEdited());
        QTRY_VERIFY(!field->isTimerRunning());
        // Leaving the field stops the refreshing but keeps the last predictions.
        QCOMPARE(field->predictedValues(), QStringList {"Beta"});
    }

    void predictingFieldRefreshesOnReturn()
    {
        // An interval of one hour keeps the timer out of the test, so Return alone can bring the
        // predictions up to date.
        ui::PredictingTextField field({"Alpha", "Beta"}, "", "", 3600.0);
        QSignalSpy predicted(&field, &ui::PredictingTextField::predictedValuesChanged);
        QTest::keyClicks(&field, "LP");
        QCOMPARE(predicted.count(), 0);
        QTest::keyClick(&field, Qt::Key_Return);
        // "LP" sits in the middle of "Alpha", so the match looks inside a word, not just at its
        // start, and ignores case.
        QCOMPARE(field.predictedValues(), QStringList {"Alpha"});
    }

    void arrayEditorAddsEditsAndDeletes()
    {
        ui::ArrayEditingView view({}, "付款方式");
        QSignalSpy changes(&view, &ui::ArrayEditingView::arrayChanged);
        QVERIFY(showWindow(&view));
        // rowEdit() returns null for a row that does not exist, which the test uses to see whether
        // rows came or went.
        QVERIFY(!view.rowEdit(0));
        click(view.addButton());
        click(view.addButton());
        QCOMPARE(view.array(), (QStringList {"", ""}));
        QVERIFY(view.rowEdit(1));
        // Two empty rows are deleted together.
        view.rowMenu(1)->actions().first()->trigger();
        QCOMPARE(view.array(), QStringList {});
        QVERIFY(!view.rowEdit(0));

        // The list set here replaces the empty one, and the rows are built again, so the edits and
        // menus are looked up anew by index below.
        view.setArray({"支付宝", "微信"});
        // The typed text is added after the text that is there: 微信 becomes 微信支付.
        typeText(view.rowEdit(1), "支付");
        QCOMPARE(view.array(), (QStringList {"支付宝", "微信支付"}));
        QCOMPARE(view.rowMenu(0)->actions().first()->text(), QString("删除"));
        view.rowMenu(0)->actions().first()->trigger();
        QCOMPARE(view.array(), QStringList {"微信支付"});
        // The second row has moved up after the deletion, so index 0 must now show its text.
        QCOMPARE(view.rowEdit(0)->text(), QString("微信支付"));
        // Seven reports: two rows added, one deletion for both empty rows, one setArray(), two
        // typed characters and the last deletion.
        QCOMPARE(changes.count(), 7);
    }

    void realTimeFieldTrackingAndCopy()
    {
        ui::RealTimeTextField field("Track#", "");
        // Connected before the caption is clicked, since a toast is recorded just at the moment it
        // is reported.
        hearToasts(&field);
        QSignalSpy tracking(&field, &ui::RealTimeTextField::openTrackingChanged);
        QVERIFY(showWindow(&field));
        QTest::keyClicks(field.lineEdit(), "SF12345678901");
        // 13 characters do not yet count as a tracking number; the 14th brings the magnifier out.
        QVERIFY(!field.trackingVisible());
        QTest::keyClicks(field.lineEdit(), "2");
        QVERIFY(field.trackingVisible());
        QCOMPARE(field.text(), QString("SF123456789012"));
        auto *magnifier = field.findChild<ui::SymbolView *>();
        QVERIFY(magnifier->isVisible());
        click(magnifier);
        QCOMPARE(field.openTracking(), true);
        QCOMPARE(tracking.count(), 1);

        // A click on the caption copies the field's text and reports it as the toast's subtitle,
        // so the user sees what was copied.
        click(field.caption());
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("SF123456789012"));
        QCOMPARE(m_toasts.size(), 1);
        QCOMPARE(m_toasts[0].kind, ToastState::ok);
        QCOMPARE(m_toasts[0].title, QString("复制成功"));
        QCOMPARE(m_toasts[0].subtitle, QString("SF123456789012"));

        // With a logistics provider named, tracking is offered even though the text is empty.
        ui::RealTimeTextField dhl("Track#", "", {.logisticProvider = "DHL"});
        QVERIFY(dhl.trackingVisible());
    }

    void copyCaptionsWhereOffered()
    {
        QWidget window;
        hearToasts(&window);
        auto *layout = new QVBoxLayout(&window);
        auto *plain = new ui::textFieldView4("备注", "");
        auto *stacked = new ui::textFieldView1("名称", "x");
        auto *secure = new ui::SecuretextFieldView4("密码", "secret");
        layout->addWidget(plain);
        layout->addWidget(stacked);
        layout->addWidget(secure);
        QVERIFY(showWindow(&window));
        // Filled with a known text first, so that copying an empty field shows as a change to an
        // empty clipboard.
        QGuiApplication::clipboard()->setText("before");
        click(plain->caption());
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        QCOMPARE(m_toasts.size(), 1);
        QCOMPARE(m_toasts[0].subtitle, QString());
        // Neither the password's caption nor the stacked field's label copies, so the count stays
        // at the one toast of the plain field. Copying a password would also put it on the
        // clipboard in clear text.
        click(secure->caption());
        click(stacked->findChild<QLabel *>());
        QCOMPARE(m_toasts.size(), 1);
        QCOMPARE(secure->lineEdit()->echoMode(), QLineEdit::Password);
    }

    void integerField_data()
    {
        QTest::addColumn<qint64>("initial");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("text");
        // A lone minus has the value 0, the same as before, so it must stay in the field; were it
        // replaced by 0 at once, no negative number could be typed.
        QTest::newRow("negative number") << qint64(0) << "-42" << qint64(-42) << "-42";
        QTest::newRow("plus sign dropped") << qint64(0) << "+7" << qint64(7) << "7";
        // The zeros do not change the value. The 7 does, and the text is then written anew from
        // the number.
        QTest::newRow("leading zeros dropped") << qint64(0) << "007" << qint64(7) << "7";
        // The first 19 digits still fit a qint64, whose largest value is 9223372036854775807; the
        // 20th overflows and the value falls to 0. Starting from 5 shows that the zero is really
        // committed.
        QTest::newRow("20 digits commit zero") << qint64(5) << "12345678901234567890" << qint64(0) << "0";
        // The value is 0 before and after, so nothing rewrites the text and the letters stay.
        QTest::newRow("letters while zero stay") << qint64(0) << "abc" << qint64(0) << "abc";
        // Here the value was 12 when the letter came. Its fall to 0 is a change, so the text is
        // rewritten as 0.
        QTest::newRow("letter after digits shows zero") << qint64(0) << "12a" << qint64(0) << "0";
        // The value goes from 12 to 0, and the field then shows 0 instead of staying empty.
        QTest::newRow("clearing a non-zero field") << qint64(12) << "" << qint64(0) << "0";
    }
    void integerField()
    {
        QFETCH(qint64, initial);
        QFETCH(QString, typed);
        QFETCH(qint64, value);
        QFETCH(QString, text);
        ui::IntegerTextField field("数量", initial);
        QCOMPARE(field.lineEdit()->text(), QString::number(initial));
        retype(field.lineEdit(), typed);
        QCOMPARE(field.value(), value);
        QCOMPARE(field.lineEdit()->text(), text);
    }

    void integerFieldFollowsTheCaller()
    {
        ui::IntegerTextField field("数量", 0);
        QSignalSpy values(&field, &ui::IntegerTextField::valueChanged);
        field.setValue(-3);
        QCOMPARE(field.lineEdit()->text(), QString("-3"));
        field.setValue(-3);
        // The second call sets the value that is already there, so one report is all that two
        // calls give.
        QCOMPARE(values.count(), 1);
    }

    void currencyFieldEditing()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *view = new ui::currencyTextFieldView("单价", *Decimal::fromString(u"1234.5"));
        auto *other = new QLineEdit;
        layout->addWidget(view);
        layout->addWidget(other);
        ui::CurrencyField *field = view->field();
        QSignalSpy values(view, &ui::currencyTextFieldView::valueChanged);
        QVERIFY(showWindow(&window));
        QCOMPARE(field->text(), QString("1,234.5"));
        QVERIFY(focusInWindow(field));
        QVERIFY(field->isEditing());
        // Taking the focus does not touch the text; the grouping comma goes with the first edit.
        QCOMPARE(field->text(), QString("1,234.5"));
        // Puts the cursor behind the last digit without selecting, so the next key is added and
        // does not replace the text.
        field->end(false);
        QTest::keyClicks(field, "6");
        QCOMPARE(field->text(), QString("1234.56"));
        QCOMPARE(view->value(), *Decimal::fromString(u"1234.56"));
        // A number has one decimal point, so a second one is refused and the text stays.
        QTest::keyClicks(field, ".");
        QCOMPARE(field->text(), QString("1234.56"));
        // Backspace leaves "1234.5", and the typed 0 then makes "1234.50". The text keeps that
        // zero while editing, or 1234.05 could not be typed digit by digit either; the value stays
        // at 1234.5.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, "0");
        QCOMPARE(field->text(), QString("1234.50"));
        QCOMPARE(view->value(), *Decimal::fromString(u"1234.5"));
        other->setFocus();
        QVERIFY(!field->isEditing());
        // Leaving the field writes the text anew from the value: the comma is back and the
        // trailing zero gone.
        QCOMPARE(field->text(), QString("1,234.5"));
        // The 6 and the Backspace changed the value. The refused point, the added zero and the
        // change of focus did not.
        QCOMPARE(values.count(), 2);

        view->setValue(Decimal(7));
        QCOMPARE(field->text(), QString("7"));
    }

    void bigCurrencyFieldEditsTheSameWay()
    {
        ui::currencyTextFieldViewBIG big("总价", Decimal());
        ui::currencyTextFieldView small("总价", Decimal());
        // The cast gives both entries of the list one pointer type; the big field is a kind of the
        // small one and must edit alike.
        for (ui::currencyTextFieldView *view : {static_cast<ui::currencyTextFieldView *>(&big), &small}) {
            // The letter and the comma are dropped as typed, which leaves "123.456". The text
            // keeps all three decimals, while the value is rounded to two: 123.46.
            retype(view->field(), "1x2,3.456");
            QCOMPARE(view->field()->text(), QString("123.456"));
            QCOMPARE(view->value(), *Decimal::fromString(u"123.46"));
        }
        QCOMPARE(big.field()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    }

    void pickerMacChoosesFromItsPopover()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->addStretch(1);
        // The option "a" comes twice and is also the last. Both keep a row of their own, which
        // makes four rows; the divider is left out by text, so both lack one and 4 - 2 = 2 remain.
        auto *picker = new ui::pickerMac("状态", "", {"b", "a", "c", "a"}, false);
        layout->addWidget(picker);
        QSignalSpy selections(picker, &ui::pickerMac::selectionChanged);
        QVERIFY(showWindow(&window));
        QCOMPARE(picker->findChild<ui::FakeButton *>()->value(), QString("选择"));
        click(picker);
        QVERIFY(picker->showPop());
        ui::Popover *popover = picker->popover();
        QVERIFY(QTest::qWaitForWindowExposed(popover));
        auto *scroll = popover->findChild<QScrollArea *>();
        // Four rows of 38 pixels make a list 152 high, so the popover is as tall as its options.
        QCOMPARE(scroll->size(), QSize(200, 4 * 38));
        // Rows whose text is the last option have no divider.
        QCOMPARE(popover->findChildren<ui::Divider *>().size(), 2);
        const auto rows = scroll->widget()->findChildren<ui::Tappable *>();
        QCOMPARE(rows.size(), 4);
        // The rows keep the order of the options given, unsorted, so index 2 is "c".
        click(rows[2]);
        QCOMPARE(picker->selection(), QString("c"));
        QCOMPARE(picker->findChild<ui::FakeButton *>()->value(), QString("c"));
        // A choice closes the popover by itself, and the state and the window must agree about
        // that.
        QVERIFY(!picker->showPop());
        QVERIFY(!popover->isVisible());
        QCOMPARE(selections.count(), 1);

        // The same popover object is opened a second time. Escape closes it from its own side, so
        // the picker has to notice and reset showPop().
        click(picker);
        QVERIFY(QTest::qWaitForWindowExposed(popover));
        QTest::keyClick(popover, Qt::Key_Escape);
        QVERIFY(!popover->isVisible());
        QVERIFY(!picker->showPop());
    }

    // A picker or chip beside a text that takes every pixel it can shows its whole value (a figure
    // at least in smaller type); only a chip of free text may end in "…".
    void chipsShowTheirWholeValue_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("mayShorten");
        QTest::newRow("picker's choice") << "picker"
                                         << "已付定金" << false;
        QTest::newRow("chip's word") << "chip"
                                     << "女士服装" << false;
        QTest::newRow("chip's figure") << "chip"
                                       << "7.8163" << false;
        QTest::newRow("chip's free text") << "address" << QString(60, QChar(0x8DEF)) << true;
    }
    void chipsShowTheirWholeValue()
    {
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(bool, mayShorten);
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        QWidget *control = nullptr;
        if (kind == u"picker") {
            control = new ui::pickerMac("收款状态", value, {value}, false);
        } else {
            auto *chip = new ui::FakeButton("地址", value);
            // Free text is the one kind that may end in an ellipsis, so permission is given to the
            // address chip and withheld from the others.
            chip->setValueMayShorten(kind == u"address");
            control = chip;
        }
        layout->addWidget(control, 1);
        // 200 characters with three times the stretch press on the control from the side, so it
        // keeps its width only if it asks for it.
        layout->addWidget(new ui::ElidedLabel(QString(200, QChar(0x540D))), 3);
        row.setFixedWidth(320);
        QVERIFY(showWindow(&row));
        // Both kinds of control show their value in an ElidedLabel, so one set of checks can ask
        // it whether the value was cut.
        auto *shown = control->findChild<ui::ElidedLabel *>();
        QVERIFY(shown);
        QCOMPARE(shown->isElided(), mayShorten);
        QCOMPARE(shown->fullText(), value);
        // Measured in the font really shown, because a figure is allowed to shrink as long as it
        // stays whole.
        if (!mayShorten)
            QVERIFY(
                QFontMetricsF(shown->shownFont()).horizontalAdvance(value) <= shown->contentsRect().width());
    }

    // The layout check sees a choice cut short: a drop-down picker or a picker held narrower than the
    // value it shows.
    void layoutCheckSeesACutChoice_data()
    {
        QTest::addColumn<bool>("dropDown");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cut");
        QTest::newRow("drop-down, narrow") << true << 60 << true;
        QTest::newRow("drop-down with room") << true << 300 << false;
        QTest::newRow("picker held narrow") << false << 90 << true;
        QTest::newRow("picker with room") << false << 300 << false;
    }
    void layoutCheckSeesACutChoice()
    {
        QFETCH(bool, dropDown);
        QFETCH(int, width);
        QFETCH(bool, cut);
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        QWidget *control = nullptr;
        if (dropDown) {
            auto *combo = new QComboBox;
            combo->addItem(QStringLiteral("已付定金（银行转账）"));
            control = combo;
        } else {
            control = new ui::pickerMac("收款状态", "已付定金", {"已付定金"}, false);
        }
        // A fixed width overrules the size the control asks for, which is how the narrow rows
        // force a cut that the control would otherwise avoid.
        control->setFixedWidth(width);
        layout->addWidget(control);
        layout->addStretch(1);
        QVERIFY(showWindow(&row));
        // Keeps just the findings about a shown value, so other remarks of the layout check on
        // this bare row do not decide the test.
        const QStringList faults
            = testsupport::layoutcheck::widgetFaults(&row).filter(QStringLiteral(" shows "));
        // Passes if there are faults where a cut is expected and none where it is not; the faults
        // found are printed when it fails.
        QVERIFY2(faults.isEmpty() != cut, qPrintable(faults.join(u'\n')));
    }

    // A column of figures shrinks together: the figures that fit their cells are set in the type of
    // the widest, so none looks larger than its neighbours; none is cut.
    void tableColumnShrinksTogether()
    {
        QStandardItemModel model(4, 1);
        // The figures differ much in width: "12" fits the 70 pixel column easily, while the two
        // longest need smaller type.
        const QStringList figures {"223483581.25", "414074.07", "-190244815.75", "12"};
        for (int row = 0; row < figures.size(); ++row)
            model.setItem(row, 0, new QStandardItem(figures.at(row)));
        QTableView table;
        table.setModel(&model);
        // A view does not take ownership of its delegate, so the table is given as its parent to
        // have it deleted.
        table.setItemDelegate(new ui::TextLineDelegate(&table));
        table.setColumnWidth(0, 70);
        table.resize(120, 200);
        QVERIFY(showWindow(&table));
        const QStringList faults = testsupport::layoutcheck::itemFaults(&table, QStringLiteral("table"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // Asks about the row holding "12", which would fit in the table's own font. A smaller font
        // here can therefore come just from the wider figures in the same column.
        const QFont column = ui::columnFigureFont(model.index(3, 0), table.font(), 60);
        // A font has its size set either in pixels or in points, and the other reads as -1, so
        // either one being smaller will do.
        QVERIFY(
            column.pixelSize() < table.font().pixelSize() || column.pointSizeF() < table.font().pointSizeF());
    }

    void pickerMacWithoutOptions()
    {
        ui::pickerMac picker("状态", "已完成", {}, true);
        // The selection is shown even though it is not among the options, of which there are none.
        QCOMPARE(picker.findChild<ui::FakeButton2 *>()->value(), QString("已完成"));
        picker.setShowPop(true);
        // With no rows the list has height 0, and opening the popover must still work.
        QCOMPARE(picker.popover()->findChild<QScrollArea *>()->height(), 0);
        picker.setShowPop(false);
    }

    void verticalFilterHighlightsSelectionAndHover()
    {
        // The selection "Z" is not among the options, so no tab is highlighted at the start.
        ui::VerticalFilterView view("Z", {"待采购", "待发货", "已完成"});
        QSignalSpy selections(&view, &ui::VerticalFilterView::selectionChanged);
        view.resize(21, 400);
        QVERIFY(showWindow(&view));
        // showWindow() asked for at least 420 pixels, so 21 here means that the view holds its own
        // width.
        QCOMPARE(view.width(), 21);
        for (const QString &text : view.option())
            QVERIFY(!view.isHighlighted(text));
        click(view.tabFor("待发货"));
        QCOMPARE(view.selection(), QString("待发货"));
        QCOMPARE(view.tabFor("待发货")->height(), 80);
        // Sent by hand, because the test does not move the pointer. The tab entered is not the
        // selected one, so selection and hover can be told apart.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(view.tabFor("已完成"), &enter);
        // Both highlights stand side by side: hovering adds one and does not take the selection's
        // away.
        QVERIFY(view.isHighlighted("待发货"));
        QVERIFY(view.isHighlighted("已完成"));
        QVERIFY(!view.isHighlighted("待采购"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view.tabFor("已完成"), &leave);
        QVERIFY(!view.isHighlighted("已完成"));
        // The click is the one change of selection; entering and leaving a tab must not count as
        // choosing it.
        QCOMPARE(selections.count(), 1);
    }

    void addressPickerPicksValidCards()
    {
        // An address with street and city but no name, which the picker shows without letting it
        // be chosen.
        ClientAddress streetOnly;
        streetOnly.id = "E";
        streetOnly.address = "Via Roma 1";
        streetOnly.city = "Milano";
        ui::ClientAddressPicker picker(
            {address("A", false, "a"), address("B", true, "b"), streetOnly, address("D", true, "d")},
            ClientAddress {}, false);
        QSignalSpy flips(&picker, &ui::ClientAddressPicker::parentPickerChanged);
        QVERIFY(showWindow(&picker));
        QStringList order;
        for (ui::Tappable *card : picker.cards())
            order.append(card->findChild<QLabel *>()->text());
        // Default addresses come first, and within each group the given order is kept: B and D,
        // then A and the nameless one.
        QCOMPARE(order, (QStringList {"b", "d", "a", ""}));
        // The card without a name takes the click without effect: no address is confirmed and the
        // parent's state does not flip.
        click(picker.cards()[3]);
        QCOMPARE(flips.count(), 0);
        QCOMPARE(picker.confirmAddress(), ClientAddress {});
        // Choosing a valid card confirms its address and flips parentPicker() from false to true.
        click(picker.cards()[2]);
        QCOMPARE(picker.confirmAddress().id, QString("A"));
        QCOMPARE(picker.parentPicker(), true);
        // The same card again flips the state back, so each valid click toggles it instead of
        // setting it to true.
        click(picker.cards()[2]);
        QCOMPARE(picker.parentPicker(), false);
        QCOMPARE(flips.count(), 2);
    }

    void smallViewsShowTheirTexts()
    {
        OrderLineItem item;
        item.unitCost = *Decimal::fromString(u"12.5");
        item.unitPrice = *Decimal::fromString(u"12.345");
        AppCurrency currency;
        // Zero decimal places: 12.5 becomes 13, as the half is rounded away from zero, and 12.345
        // becomes 12.
        currency.percition = 0;
        ui::LineItemPreview preview(item, currency);
        QCOMPARE(preview.costText(), QString("€： 13"));
        QCOMPARE(preview.priceText(), QString("¥： 12"));

        ui::EmptyListView empty("订单", false, "team1");
        QCOMPARE(empty.explanation(), QString("本状态下暂无订单"));
        // The explanation depends on the team's id as well, so changing the id later must change
        // the text of the existing view.
        empty.setTeamId("demo");
        QVERIFY(empty.explanation().startsWith("Demo演示模式"));

        ui::LoadingView loading("");
        // An empty text is replaced by a default message, so the view does not show a bare
        // indicator.
        QCOMPARE(loading.text(), QString("获取最新数据..."));
    }

    void filePickerKeepsThePictureOnCancel()
    {
        QImage first(4, 4, QImage::Format_RGB32);
        first.fill(Qt::red);
        ui::FilePickerView view(first);
        QSignalSpy changes(&view, &ui::FilePickerView::imageChanged);
        // Replaces the file dialog with a function that answers at once; an empty optional stands
        // for a dialog that was cancelled.
        view.setPicker(
            [](QWidget *, std::function<void(std::optional<QImage>)> done) { done(std::nullopt); });
        view.pick();
        QCOMPARE(view.image(), first);
        QImage second(2, 2, QImage::Format_RGB32);
        second.fill(Qt::blue);
        // The picture is captured by value, so the function holds its own copy when the view calls
        // it later.
        view.setPicker(
            [second](QWidget *, std::function<void(std::optional<QImage>)> done) { done(second); });
        QVERIFY(showWindow(&view));
        // Goes through the button this time, where the first round called pick() directly, so both
        // ways to the picker are covered.
        click(view.findChild<ui::Button3 *>());
        QCOMPARE(view.image(), second);
        // Just the second round counts, so cancelling neither changes the picture nor reports a
        // change.
        QCOMPARE(changes.count(), 1);
    }

    void longTextFieldCommitsEachChange()
    {
        ui::textFieldLong field("工单信息", "");
        QSignalSpy texts(&field, &ui::textFieldLong::textChanged);
        typeText(field.editor(), "第一行");
        QCOMPARE(field.text(), QString("第一行"));
        // One report for each of the three characters, so the text is handed on while typing and
        // not just when the field is left.
        QCOMPARE(texts.count(), 3);
        field.setText("新");
        QCOMPARE(field.editor()->toPlainText(), QString("新"));
    }

private:
    // Has to exist for the whole run, since the environment variable set in initTestCase() points
    // to it; it is deleted with the test object.
    QTemporaryDir m_config;
    // The controls below \a host report their toasts to this test.
    void hearToasts(QWidget *host)
    {
        auto *context = new ui::ControlContext(host);
        // The function captures this test object, which outlives the hosts, as those are local to
        // the slots that call hearToasts().
        context->presentToast = [this](ToastState kind, const QString &title, const QString &subtitle) {
            m_toasts.append({kind, title, subtitle});
        };
    }

    // In the order reported, so index 0 is the first toast since init().
    QList<ToastCall> m_toasts;
};

VEMOR_TEST_MAIN(TestUiControls)

} // namespace tst_ui_controls

#include "tst_ui_controls.moc"
