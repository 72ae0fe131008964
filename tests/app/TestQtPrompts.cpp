/*
 * Tests QtPrompts against real Qt dialogs. Before each blocking prompt call, a timer is armed
 * (whenModalShows, or a local poll); the prompt's own event loop fires it, and it finds the active
 * modal widget, records what the dialog shows and ends it. Once the call returns, the test
 * compares the recorded values. The timer must be started before the call, because only the call's
 * nested event loop lets it run. Data functions supply the icon mapping, masked and cancelled
 * input, and boxes raised over the main window or over a dialog that is already modal.
 */
#include "app/QtPrompts.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using util::PromptIcon;
using namespace app;

namespace {

// Runs handle on the next modal dialog as soon as it shows.
void whenModalShows(const std::function<void(QWidget *)> &handle)
{
    // Allocated on the heap so it outlives this function; the lambda's context is the timer
    // itself, so the connection goes away when deleteLater runs.
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, handle] {
        // Null until the prompt's exec loop has shown its dialog, so earlier ticks do nothing.
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            // Stopped before handle runs, because clicking or closing inside handle can spin
            // events and would otherwise let the timer fire again on the same dialog.
            poll->stop();
            poll->deleteLater();
            handle(dialog);
        }
    });
    poll->start();
}

} // namespace

class TestQtPrompts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messageBoxes_data();
    void messageBoxes();
    void inputBoxes_data();
    void inputBoxes();
    void waitCursor();
    void boxesSpeakInTheWindowsFont_data();
    void boxesSpeakInTheWindowsFont();
};

void TestQtPrompts::messageBoxes_data()
{
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("expected");
    QTest::newRow("none") << int(PromptIcon::None) << int(QMessageBox::NoIcon);
    QTest::newRow("critical") << int(PromptIcon::Critical) << int(QMessageBox::Critical);
    QTest::newRow("information") << int(PromptIcon::Information) << int(QMessageBox::Information);
    QTest::newRow("warning") << int(PromptIcon::Warning) << int(QMessageBox::Warning);
}

void TestQtPrompts::messageBoxes()
{
    QFETCH(int, icon);
    QFETCH(int, expected);

    QString text;
    QString title;
    int shownIcon = -1;
    int buttons = 0;
    // Captures by reference; this runs inside messageBox's own event loop, before messageBox
    // returns, so these locals are still alive.
    whenModalShows([&](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        // Any other dialog is closed so that the call still returns; the recorded values then keep
        // their -1 and 0 defaults and the comparisons below fail.
        if (!box)
            return widget->close();
        text = box->text();
        title = box->windowTitle();
        shownIcon = box->icon();
        buttons = int(box->standardButtons());
        // Clicking Ok ends the box's exec loop and lets messageBox return.
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    QtPrompts prompts;
    // The text mixes a "\n\r" pair and a minus sign, so the comparison checks that the text
    // reaches the box unchanged.
    prompts.messageBox(QStringLiteral("Error#: -4\n\rline two"), QStringLiteral("Ruvelo"),
                       PromptIcon(icon));
    QCOMPARE(text, QStringLiteral("Error#: -4\n\rline two"));
    QCOMPARE(title, QStringLiteral("Ruvelo"));
    QCOMPARE(shownIcon, expected);
    QCOMPARE(buttons, int(QMessageBox::Ok));
}

void TestQtPrompts::inputBoxes_data()
{
    QTest::addColumn<bool>("masked");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("answer");
    // answer is what inputBox must return: the text set in the dialog on OK, and an empty string
    // on Cancel.
    QTest::newRow("masked, OK") << true << true << "s3cret";
    QTest::newRow("masked, Cancel") << true << false << "";
    QTest::newRow("plain, OK") << false << true << "typed";
}

void TestQtPrompts::inputBoxes()
{
    QFETCH(bool, masked);
    QFETCH(bool, accept);
    QFETCH(QString, answer);

    QString label;
    QString title;
    int echoMode = -1;
    whenModalShows([&](QWidget *widget) {
        auto *dialog = qobject_cast<QInputDialog *>(widget);
        if (!dialog)
            return widget->close();
        label = dialog->labelText();
        title = dialog->windowTitle();
        echoMode = dialog->textEchoMode();
        // For accepted rows the value set here equals the row's answer, so an accepted masked row
        // must return "s3cret".
        dialog->setTextValue(masked ? QStringLiteral("s3cret") : QStringLiteral("typed"));
        accept ? dialog->accept() : dialog->reject();
        return true;
    });
    QtPrompts prompts;
    const QString result = prompts.inputBox(QStringLiteral("GoldMine Password for ANN: "),
                                            QStringLiteral("Authenticate"), QString(), masked);
    QCOMPARE(result, answer);
    QCOMPARE(label, QStringLiteral("GoldMine Password for ANN: "));
    QCOMPARE(title, QStringLiteral("Authenticate"));
    // The masked flag must select Password echo, and an unmasked prompt must use Normal echo.
    QCOMPARE(echoMode, int(masked ? QLineEdit::Password : QLineEdit::Normal));
}

void TestQtPrompts::waitCursor()
{
    {
        QtPrompts prompts;
        // The first request installs an application override cursor with the wait shape.
        prompts.setWaitCursor(true);
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Two requests followed by one release must leave no override, so repeated requests do not
        // stack.
        prompts.setWaitCursor(true);
        prompts.setWaitCursor(false); // one request brings the default pointer back
        QVERIFY(!QApplication::overrideCursor());
        // A run's busy pointer: an arrow with the hourglass. A message box in
        // a run asks for the default pointer, which ends it too.
        prompts.setBusyCursor(true);
        // A busy request uses the arrow-with-hourglass shape, and a later wait-cursor release
        // removes it as well.
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        prompts.setWaitCursor(false);
        QVERIFY(!QApplication::overrideCursor());
        prompts.setBusyCursor(true);
        // A wait request made while the busy cursor is shown replaces its shape instead of pushing
        // a second override.
        prompts.setWaitCursor(true);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    // Nor does a prompts object that goes away leave the wait pointer behind.
    QVERIFY(!QApplication::overrideCursor());
}

void TestQtPrompts::boxesSpeakInTheWindowsFont_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("overDialog");
    QTest::newRow("message over the main window") << "message" << false;
    QTest::newRow("question over the main window") << "question" << false;
    QTest::newRow("input over the main window") << "input" << false;
    QTest::newRow("input over the mapping window") << "input" << true;
    QTest::newRow("message over the mapping window") << "message" << true;
}

void TestQtPrompts::boxesSpeakInTheWindowsFont()
{
    QFETCH(QString, kind);
    QFETCH(bool, overDialog);
    // The two windows use different font families and sizes, so the comparisons can tell which
    // window's font the box took.
    QWidget main;
    QFont mainFont(QStringLiteral("DejaVu Sans"));
    mainFont.setPointSize(7);
    main.setFont(mainFont);
    main.show();
    QDialog mapping(&main);
    QFont mappingFont(QStringLiteral("DejaVu Serif"));
    mappingFont.setPointSize(11);
    mapping.setFont(mappingFont);
    // prompts is parented to the main window; the overDialog rows check that a modal dialog open
    // on top is chosen instead.
    QtPrompts prompts(&main);

    QFont shown;
    QWidget *parent = nullptr;
    QTimer poll;
    poll.setInterval(10);
    // This poll lives on the stack, because the test waits here until the prompt has returned.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        QWidget *widget = QApplication::activeModalWidget();
        // The mapping dialog is itself the active modal widget in the overDialog rows, so it is
        // skipped until the prompt's box appears above it.
        if (!widget || widget == &mapping)
            return; // the box is not up yet
        poll.stop();
        shown = widget->font();
        parent = widget->parentWidget();
        // Closing the box ends the prompt's event loop, so ask() returns.
        widget->close();
    });
    poll.start();
    const auto ask = [&] {
        if (kind == "message")
            prompts.messageBox(QStringLiteral("text"), QStringLiteral("Ruvelo"), PromptIcon::None);
        else if (kind == "question")
            prompts.question(QStringLiteral("text?"), QStringLiteral("Ruvelo"));
        else
            prompts.inputBox(QStringLiteral("prompt"), QStringLiteral("Custom Mapping"), QString(),
                             false);
    };
    // A zero-delay single-shot timer raises the prompt from inside mapping.exec(), so the mapping
    // dialog is the active modal window when the box opens; accept() then ends exec.
    if (overDialog) {
        QTimer opened;
        opened.setSingleShot(true);
        connect(&opened, &QTimer::timeout, &mapping, [&] {
            ask();
            mapping.accept();
        });
        opened.start(0);
        mapping.exec();
    } else {
        ask();
    }
    // The box must carry the font of the window it opens over, and that window must be its parent.
    const QFont expected = overDialog ? mappingFont : mainFont;
    QCOMPARE(shown.family(), expected.family());
    QCOMPARE(shown.pointSize(), expected.pointSize());
    QCOMPARE(parent, overDialog ? static_cast<QWidget *>(&mapping) : &main);
}

QTEST_MAIN(TestQtPrompts)
#include "TestQtPrompts.moc"
