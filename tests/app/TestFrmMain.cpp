/*
 * Drives the main import window through its Qt widgets, finding each control by object name. It
 * checks the window's layout in twips, its enable and warning rules, browsing for workbooks, the
 * log's caret, the mapping window, import and check runs, stopping and closing mid-run, saved
 * reports and logs, profiles and start-up. Each test builds a fresh Main, which owns a fake field
 * list API, scripted prompts that record every box shown, and the form wired to both. Main
 * replaces the form's file chooser and end-of-program hooks with lambdas that hand out queued
 * paths and count calls. The API's onCall hook lets a test act in the middle of a run, at each API
 * call, and the workbooks written once in initTestCase are shared by all tests.
 */
#include "app/CheckSummary.h"
#include "app/FrmMain.h"
#include "goldmine/DdeLink.h"
#include "mapping/FieldListApi.h"
#include "mapping/FrmMappings.h"
#include "mapping/Profile.h"
#include "support/ScriptedPrompts.h"
#include "support/ShownEntries.h"
#include "support/XlsxBuilder.h"
#include "util/Version.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

using util::PromptIcon;
using namespace goldmine;
using namespace mapping;
using namespace app;

namespace {

// Also records every change of the pointer, and which asked for the busy one.
class RecordingPrompts : public ScriptedPrompts
{
public:
    // Every value passed to setWaitCursor, in order; tests compare it with {true, false} to prove
    // one wait around the work and one restore at its end.
    QList<bool> cursorChanges;
    // Every value passed to setBusyCursor, in order, kept apart from cursorChanges so a test can
    // tell which of the two pointers a run asked for.
    QList<bool> busyChanges;
    // Records the request first and then forwards it to ScriptedPrompts, so whatever the base
    // class does with it still happens.
    void setWaitCursor(bool waiting) override
    {
        cursorChanges.append(waiting);
        ScriptedPrompts::setWaitCursor(waiting);
    }
    void setBusyCursor(bool busy) override
    {
        busyChanges.append(busy);
        ScriptedPrompts::setBusyCursor(busy);
    }
};

// The closing message of a run: its count, and the line of counts below it.
QString closing(int rows, int created, const QString &more = QString())
{
    // The chained arg calls fill %1, %2 and %3 in turn. closing(2, 2) gives " 2 records
    // processed!\nCreated 2, updated 0, matched 0 unchanged, failed 0.", and a non-empty more
    // lands right after the "!", before the line of counts.
    return QStringLiteral(" %1 records processed!%2\nCreated %3, updated 0, matched 0 unchanged, "
                          "failed 0.")
        .arg(rows)
        .arg(more)
        .arg(created);
}

// A running GoldMine client that answers every item from a table.
class FakeDdeLink : public DdeLink
{
public:
    // Item name to answer; DDERequest returns value(), so an item missing from the table answers
    // an empty string rather than an error.
    QHash<QString, QString> items;
    // Connecting always succeeds, so Form_Load goes straight on to its item requests.
    goldmine::Result<void> DDEInitiate() override { return {}; }
    goldmine::Result<QString> DDERequest(const QString &item) override { return items.value(item); }
};

// One main window with its collaborators, built fresh for each test. Members are initialised in
// declaration order, so api and prompts must stay above form, whose initialiser uses them.
struct Main
{
    FieldListApi api;
    RecordingPrompts prompts;
    FrmMain form{api, prompts};
    QStringList toChoose; // the file dialog's answers, in order
    // Counts file-chooser calls, so a cancelled browse can still be shown to have asked.
    int chooserCalls = 0;
    // The parent the form passed to the chooser; browseListsColumns checks that it is the form
    // itself.
    QWidget *chooserParent = nullptr;
    // How many times the form asked to end the program; the closing tests expect 0 or 1.
    int endCalls = 0;

    Main()
    {
        // Hands out queued paths first in, first out, and answers NoFileChosen once the queue is
        // empty, which is how a test presses Browse and cancels.
        form.setFileChooser([this](QWidget *parent) {
            ++chooserCalls;
            chooserParent = parent;
            return toChoose.isEmpty() ? FrmMain::NoFileChosen : toChoose.takeFirst();
        });
        // Replaces ending the program with a counter, so a test can close the window and then
        // count the requests to end.
        form.setEndProgram([this] { ++endCalls; });
    }

    // Searches the form's whole widget tree. qFatal stops the entire run on a missing or renamed
    // control, so no later line ever uses a null pointer.
    template <typename T> T *get(const char *name)
    {
        T *widget = form.findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    QComboBox *emailColumn() { return get<QComboBox>("cmbEmailCol"); }
    QCheckBox *match() { return get<QCheckBox>("chkMatch"); }
    QCheckBox *update() { return get<QCheckBox>("chkUpdateMatches"); }
    QCheckBox *group() { return get<QCheckBox>("chkGroup"); }
    QPlainTextEdit *log() { return get<QPlainTextEdit>("txtOutput"); }
    QLineEdit *fileName() { return get<QLineEdit>("txtFilename"); }
    QPushButton *stop() { return get<QPushButton>("btnStop"); }
    // Every control but Stop out of reach, as while a run goes on.
    bool controlsDisabled()
    {
        // All six buttons must be off; a single enabled one answers false at once.
        for (const char *name :
             {"btnImport", "btnCheck", "btnMap", "btnBrowse", "btnSaveLog", "btnSaveReport"}) {
            if (get<QPushButton>(name)->isEnabled())
                return false;
        }
        // The status bar shows Stop alone, beside the count.
        for (const char *name : {"btnSaveLog", "btnSaveReport", "btnSaveFailedRows", "btnUndo"}) {
            // isVisibleTo(&form) asks whether the button would show if the form did, so the check
            // works even when the form itself is hidden.
            if (get<QPushButton>(name)->isVisibleTo(&form))
                return false;
        }
        // Stop is the one control that must be both enabled and visible; the log, the path box and
        // Match on Email must all be disabled.
        return !log()->isEnabled() && !fileName()->isEnabled() && !match()->isEnabled() &&
               stop()->isEnabled() && stop()->isVisibleTo(&form);
    }

    // Queues the path for the chooser and presses Browse, so the form goes through the same slot
    // an operator's click triggers.
    void browse(const QString &path)
    {
        toChoose.append(path);
        get<QPushButton>("btnBrowse")->click();
    }
    QStringList columns()
    {
        QStringList names;
        // The e-mail column box's entries in order, which is the list of the sheet's headings that
        // the form loaded.
        for (int index = 0; index < emailColumn()->count(); ++index)
            names.append(emailColumn()->itemText(index));
        return names;
    }
    // The caret counted in CR LF text, as the import wrote the log.
    int caret()
    {
        // The editor holds each line break as one block separator, so adding the block number
        // turns its position into one counted with CR LF pairs. The end of "bb" in "a\r\nbb\r\n"
        // is position 4 in block 1, so caret() gives 5.
        const QTextCursor cursor = log()->textCursor();
        return cursor.position() + cursor.blockNumber();
    }
    // Opens the mapping window and runs act inside it once it is shown (its
    // filling lets events run, so the window may come up a little later).
    void openMappings(const std::function<void(FrmMappings &)> &act)
    {
        // A zero-interval timer fires from the event loop, which keeps turning while the Map click
        // is handled, so act can run while the window is open.
        QTimer poll;
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, &form, [this, &poll, act] {
            FrmMappings *window = form.mappingWindow();
            // Keeps polling until the form has built the window and shown it. If the form refuses
            // to open it, act never runs, and the timer dies with poll when the function returns.
            if (!window || !window->isVisible())
                return;
            // Stopped first so act runs exactly once, even if act spins the event loop itself.
            poll.stop();
            // Read before act, which usually closes the window, and checked only after the close
            // so that a failed check never leaves a modal window open.
            const bool modal = window->isModal();
            act(*window);
            // A failed check inside act must not leave the test hanging.
            if (window->isVisible())
                window->close();
            // A QVERIFY inside the lambda returns only from the lambda; the failure is still
            // recorded against the test that is running.
            QVERIFY(modal);
        });
        poll.start();
        get<QPushButton>("btnMap")->click();
    }
};

QRect inTwips(const QRect &pixels)
{
    // Qt geometry is in pixels. Multiplying by 15 gives twips (1440 per inch at 96 pixels per
    // inch), the unit of the layout table: QRect(8, 216, 545, 73) becomes QRect(120, 3240, 8175,
    // 1095).
    return {pixels.x() * 15, pixels.y() * 15, pixels.width() * 15, pixels.height() * 15};
}

void pick(FrmMappings &window, const char *list, const QString &text)
{
    // Finds the exact text in the named list of the mapping window and selects it. On failure
    // QVERIFY2 names the missing text and returns from this helper only.
    auto *widget = window.findChild<QListWidget *>(QString::fromLatin1(list));
    const QList<QListWidgetItem *> found = widget->findItems(text, Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(text));
    widget->setCurrentItem(found.first());
}

void clickOk(FrmMappings &window)
{
    // Command2 is the button these tests treat as the window's Ok; entries made before it stay
    // with the form after the window closes.
    window.findChild<QPushButton *>(QStringLiteral("Command2"))->click();
}

} // namespace

// Each private slot is a test case that QTest runs in declaration order; a slot with a matching
// _data slot runs once per row of that table.
class TestFrmMain : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_people; // Name, Email, Phone and two rows
    QString m_orders; // Order, Buyer
    // Email and City headings with no data rows, for a sheet that must still list its columns.
    QString m_headerOnly;
    QString m_five;  // Email and five addresses a1@ to a5@
    QString m_check; // a doubtful address and a repeated one

private Q_SLOTS:
    void initTestCase()
    {
        // Every workbook below is written into this directory, which is removed with the object
        // when the tests end.
        QVERIFY(m_dir.isValid());
        m_people = m_dir.filePath("people.xlsx");
        m_orders = m_dir.filePath("orders.xlsx");
        m_headerOnly = m_dir.filePath("header.xlsx");
        QVERIFY(writeXlsx(m_people, QList<QVariantList>{{"Name", "Email", "Phone"},
                                                        {"Ann", " ann@example.com", "1"},
                                                        {"Bob", "bob@example. com", "2"}}));
        QVERIFY(writeXlsx(m_orders, QList<QVariantList>{{"Order", "Buyer"}, {"1", "x@y.z"}}));
        QVERIFY(writeXlsx(m_headerOnly, QList<QVariantList>{{"Email", "City"}}));
        m_five = m_dir.filePath("five.xlsx");
        QList<QVariantList> five{{"Email"}};
        for (int row = 1; row <= 5; ++row)
            five.append({QStringLiteral("a%1@example.com").arg(row)});
        QVERIFY(writeXlsx(m_five, five));
        m_check = m_dir.filePath("check.xlsx");
        // c1 and C1 differ only in case and count as one address, so the check says row 4 would
        // match. Row 3 holds text that is no address.
        QVERIFY(writeXlsx(m_check, QList<QVariantList>{{"Email", "Name"},
                                                       {"c1@example.com", "One"},
                                                       {"c2 at example", "Two"},
                                                       {"C1@example.com", "Again"},
                                                       {"c3@example.com", "Three"}}));
    }

    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<QString>("caption");
        // Each row holds a control's object name, its rectangle in twips and its caption; the
        // caption is compared only for labels and buttons. txtOutput's rectangle is 8, 216 and 545
        // by 73 pixels.
        QTest::newRow("txtOutput") << "txtOutput" << QRect(120, 3240, 8175, 1095) << "";
        QTest::newRow("cmbEmailCol") << "cmbEmailCol" << QRect(2400, 960, 4095, 315) << "";
        QTest::newRow("Label1") << "Label1" << QRect(120, 960, 2175, 255)
                                << "Excel Email Address Column:";
        QTest::newRow("Label2") << "Label2" << QRect(240, 360, 2055, 255) << "Excel Filename:";
        QTest::newRow("txtFilename") << "txtFilename" << QRect(2400, 360, 5175, 285) << "";
        QTest::newRow("btnBrowse") << "btnBrowse" << QRect(7560, 360, 375, 255) << "...";
        QTest::newRow("txtGroupName") << "txtGroupName" << QRect(5160, 2160, 2895, 285) << "";
        QTest::newRow("btnImport")
            << "btnImport" << QRect(6840, 1560, 1455, 495) << "Run the Import";
        QTest::newRow("btnMap") << "btnMap" << QRect(6840, 960, 1455, 375) << "Field Mappings...";
        QTest::newRow("lblProgress") << "lblProgress" << QRect(2520, 2760, 5655, 255) << "";
        QTest::newRow("Label5") << "Label5" << QRect(360, 2760, 1935, 255) << "Importing:";
        QTest::newRow("chkGroup") << "chkGroup" << QRect(2400, 2160, 2535, 255)
                                  << "Make a new GoldMine Group:";
        QTest::newRow("chkMatch") << "chkMatch" << QRect(2400, 1320, 1575, 255) << "Match on Email";
        QTest::newRow("chkUpdateMatches") << "chkUpdateMatches" << QRect(2400, 1680, 2655, 255)
                                          << "&Update Mapped Fields on Match";
        QTest::newRow("Label3") << "Label3" << QRect(5160, 1560, 255, 375) << "?";
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        QFETCH(QString, caption);
        Main m;
        // findChild with a QString name searches the form's whole tree, so controls inside the
        // central widget are found too.
        auto *widget = m.form.findChild<QWidget *>(name);
        QVERIFY(widget);
        // The test scales the pixel rectangle up to twips rather than dividing the table down,
        // which keeps the comparison exact: every expected value is a multiple of 15.
        QCOMPARE(inTwips(widget->geometry()), twips);
        // qobject_cast gives null for other kinds of widget, so a line edit or a combo box skips
        // the caption check.
        if (auto *label = qobject_cast<QLabel *>(widget))
            QCOMPARE(label->text(), caption);
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            QCOMPARE(button->text(), caption);
    }

    void windowAndStatusBar()
    {
        Main m;
        QCOMPARE(m.form.windowTitle(), QStringLiteral("Ruvelo"));
        m.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m.form));
        // 8370 by 4800 twips is 558 by 320 pixels, the same size that resizeRule finds to be the
        // least the window allows.
        QCOMPARE(m.form.size() * 15, QSize(8370, 4800));
        // 4425 and 375 twips are 295 and 25 pixels, so the bar spans the full width and ends at
        // the form's height of 320.
        QCOMPARE(inTwips(m.get<QStatusBar>("Status")->geometry()), QRect(0, 4425, 8370, 375));
        // Nothing is shown in the status bar until a workbook is loaded.
        QVERIFY(m.get<QStatusBar>("Status")->currentMessage().isEmpty());
    }

    void startState()
    {
        Main m;
        // Match on Email starts ticked and Update starts unticked but available, the state that
        // matchRule starts from.
        QVERIFY(m.match()->isChecked());
        QVERIFY(!m.update()->isChecked());
        QVERIFY(m.update()->isEnabled());
        QVERIFY(!m.group()->isChecked());
        QVERIFY(!m.get<QLineEdit>("txtGroupName")->isEnabled());
        QVERIFY(!m.emailColumn()->isEnabled());
        // Editable, so a heading name that is not in the list can be typed, as the tests'
        // setEditText calls do.
        QVERIFY(m.emailColumn()->isEditable());
        QCOMPARE(m.emailColumn()->count(), 0);
        QVERIFY(m.emailColumn()->currentText().isEmpty());
        QVERIFY(m.log()->toPlainText().isEmpty());
        QVERIFY(m.log()->isEnabled() && !m.log()->isReadOnly());
        // The log shows its vertical bar even when short, so its visible width does not change as
        // lines arrive.
        QCOMPARE(m.log()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(m.fileName()->isEnabled() && m.fileName()->text().isEmpty());
        QVERIFY(m.get<QLabel>("lblProgress")->text().isEmpty());

        auto *question = m.get<QLabel>("Label3");
        // The "?" beside Update is drawn bold at 13.5 points, a size these tests fix exactly.
        QVERIFY(question->font().bold());
        QCOMPARE(question->font().pointSizeF(), 13.5);
        // The warning in words a screen reader reaches from the check box.
        QCOMPARE(m.update()->accessibleDescription(),
                 QStringLiteral("Values (including blanks) from the incoming data will update "
                                "mapped fields for e-mail matched records (including those "
                                "matched on an additional contact's e-mail address!)"));

        // Walks the focus chain once round, from the log back to the log. It keeps each listed
        // name at its first appearance and skips all other widgets, so the comparison checks only
        // the Tab order of these ten.
        QStringList order;
        QWidget *widget = m.log();
        const QStringList names{"txtOutput",    "cmbEmailCol",     "txtFilename", "btnBrowse",
                                "txtGroupName", "btnImport",       "btnMap",      "chkGroup",
                                "chkMatch",     "chkUpdateMatches"};
        do {
            if (names.contains(widget->objectName()) && !order.contains(widget->objectName()))
                order.append(widget->objectName());
            widget = widget->nextInFocusChain();
        } while (widget != m.log());
        QCOMPARE(order, names);
        // With tabChangesFocus set, Tab leaves the log instead of typing a tab into it, so the
        // chain above can be reached from the keyboard.
        QVERIFY(m.log()->tabChangesFocus());
        // Building the window shows no box.
        QVERIFY(m.prompts.shown().isEmpty());
    }

    void matchRule()
    {
        Main m;
        // Update is ticked first so the test can show that unticking Match clears it; the update
        // warning this raises is cleared before the step under test.
        m.update()->click();
        QVERIFY(m.update()->isChecked());
        m.prompts.clear();

        // Unticking Match shows one plain box, clears Update and disables it.
        m.match()->click();
        QCOMPARE(m.prompts.shown().size(), 1);
        const ScriptedPrompts::Shown box = m.prompts.shown().first();
        QCOMPARE(box.kind, ScriptedPrompts::Shown::Message);
        QCOMPARE(box.title, QStringLiteral("Match Warning"));
        QCOMPARE(box.icon, PromptIcon::None);
        QCOMPARE(box.text,
                 QStringLiteral("If the Match on Email option is unchecked, all records in the "
                                "incoming excel file will be imported as new records. This may "
                                "result in duplicate records being added to your GoldMine "
                                "database."));
        QVERIFY(!m.match()->isChecked());
        QVERIFY(!m.update()->isChecked());
        QVERIFY(!m.update()->isEnabled());

        // Ticking Match again enables Update but leaves it unticked, and raises no new box: the
        // count stays at one.
        m.match()->click();
        QVERIFY(m.update()->isEnabled());
        QVERIFY(!m.update()->isChecked());
        QCOMPARE(m.prompts.shown().size(), 1);
    }

    void updateWarning()
    {
        Main m;
        m.update()->click();
        QCOMPARE(m.prompts.shown().size(), 1);
        const ScriptedPrompts::Shown box = m.prompts.shown().first();
        QCOMPARE(box.title, QStringLiteral("Match Update Warning"));
        QCOMPARE(box.icon, PromptIcon::None);
        QCOMPARE(box.text, FrmMain::UpdateWarningText);
        QVERIFY(m.update()->isChecked());

        // Only ticking Update warns; unticking it shows nothing, so one box is still the total.
        m.update()->click();
        QVERIFY(!m.update()->isChecked());
        QCOMPARE(m.prompts.shown().size(), 1);
    }

    void groupRule()
    {
        Main m;
        auto *name = m.get<QLineEdit>("txtGroupName");
        // The name box follows the check box. Its text survives being disabled, so a name typed
        // once is back when the box is ticked again.
        m.group()->click();
        QVERIFY(name->isEnabled());
        name->setText("Trade show");
        m.group()->click();
        QVERIFY(!name->isEnabled());
        QCOMPARE(name->text(), QStringLiteral("Trade show"));
        m.group()->click();
        QVERIFY(name->isEnabled());
        QVERIFY(m.prompts.shown().isEmpty());
    }

    void browseListsColumns()
    {
        Main m;
        // messageChanged fires once per change, so its two entries are the loading text followed
        // by the empty string that clears it.
        QSignalSpy status(m.get<QStatusBar>("Status"), &QStatusBar::messageChanged);
        m.browse(m_people);
        QCOMPARE(m.chooserCalls, 1);
        QCOMPARE(m.chooserParent, &m.form);
        QCOMPARE(m.fileName()->text(), m_people);
        QCOMPARE(m.columns(), QStringList({"Name", "Email", "Phone"}));
        QVERIFY(m.emailColumn()->isEnabled());
        // After loading, no column is chosen (index -1, empty text), so the e-mail column has to
        // be picked.
        QCOMPARE(m.emailColumn()->currentIndex(), -1);
        QVERIFY(m.emailColumn()->currentText().isEmpty());
        QCOMPARE(status.size(), 2);
        QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Loading excel structure...'"));
        QCOMPARE(status.at(1).at(0).toString(), QString());
        // One wait pointer around the loading and one restore, in that order.
        QCOMPARE(m.prompts.cursorChanges, QList<bool>({true, false}));
        QVERIFY(m.prompts.shown().isEmpty());

        // A second workbook replaces the list and the earlier choice.
        m.emailColumn()->setCurrentIndex(1);
        // Email was chosen just before this browse; the new list must not carry that choice over.
        m.browse(m_orders);
        QCOMPARE(m.columns(), QStringList({"Order", "Buyer"}));
        QVERIFY(m.emailColumn()->currentText().isEmpty());

        // A sheet without rows still gives its columns.
        m.browse(m_headerOnly);
        QCOMPARE(m.columns(), QStringList({"Email", "City"}));
    }

    void browseCancelChangesNothing()
    {
        Main m;
        m.browse(m_people);
        m.emailColumn()->setCurrentIndex(1);
        m.prompts.cursorChanges.clear();
        QSignalSpy status(m.get<QStatusBar>("Status"), &QStatusBar::messageChanged);
        m.get<QPushButton>("btnBrowse")->click(); // the dialog answers "*.xls*"
        // The chooser was asked a second time but gave no file, so the path, the columns, the
        // chosen Email column, the status bar and the pointer all stay as they were.
        QCOMPARE(m.chooserCalls, 2);
        QCOMPARE(m.fileName()->text(), m_people);
        QCOMPARE(m.columns(), QStringList({"Name", "Email", "Phone"}));
        QCOMPARE(m.emailColumn()->currentText(), QStringLiteral("Email"));
        QVERIFY(status.isEmpty());
        QVERIFY(m.prompts.cursorChanges.isEmpty());
    }

    void browseUnreadableWorkbook_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        // Three unreadable cases: an unsupported ending, a path with nothing at it, and a file
        // ending in .xlsx whose content is cut short.
        QTest::newRow("other ending") << "list.txt" << QByteArray("Email\n");
        QTest::newRow("missing") << "gone.xls" << QByteArray();
        QTest::newRow("garbage") << "broken.xlsx" << QByteArray("PK\x03\x04 truncated");
    }
    void browseUnreadableWorkbook()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        const QString path = m_dir.filePath(fileName);
        // Empty content means no file is written, which is how the missing case gets a path that
        // does not exist.
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        Main m;
        // A good workbook is loaded first, so the test can show that the failed browse empties its
        // column list rather than keeping the old one.
        m.browse(m_people);
        m.prompts.cursorChanges.clear();
        m.browse(path);
        // The chosen path stays in the box even though reading it failed; only the column list is
        // emptied.
        QCOMPARE(m.fileName()->text(), path);
        QCOMPARE(m.emailColumn()->count(), 0);
        QVERIFY(m.emailColumn()->currentText().isEmpty());
        const QList<ScriptedPrompts::Shown> shown = m.prompts.messages();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("Data Error"));
        QCOMPARE(shown[0].icon, PromptIcon::Critical);
        // The error box names the path, so the operator can see which file could not be read.
        QVERIFY2(shown[0].text.contains(path), qPrintable(shown[0].text));
        QVERIFY(m.get<QStatusBar>("Status")->currentMessage().isEmpty());
        // The pointer is restored after a failure just as after a success.
        QCOMPARE(m.prompts.cursorChanges, QList<bool>({true, false}));
        QVERIFY(m.form.isEnabled());

        // The window stays usable: the next browse works.
        m.browse(m_orders);
        QCOMPARE(m.columns(), QStringList({"Order", "Buyer"}));
    }

    void editedPathIsWhatTheMappingWindowReads()
    {
        Main m;
        m.browse(m_people);
        // A path typed over the browsed one does not reload the columns box, which still lists the
        // headings of people.xlsx.
        m.fileName()->setText(m_orders);
        QCOMPARE(m.columns(), QStringList({"Name", "Email", "Phone"}));
        // Buyer is a heading of orders.xlsx, not of people.xlsx; typed in as the e-mail column, it
        // is kept out of the mapping window's Excel list.
        m.emailColumn()->setEditText("Buyer");
        QStringList excel;
        m.openMappings([&](FrmMappings &window) {
            auto *list = window.findChild<QListWidget *>(QStringLiteral("lstExcel"));
            for (int row = 0; row < list->count(); ++row)
                excel.append(list->item(row)->text());
            clickOk(window);
        });
        // Only Order is listed: the window read the typed path, and it leaves out the e-mail
        // column Buyer.
        QCOMPARE(excel, QStringList{"Order"});
    }

    void resizeRule()
    {
        Main m;
        m.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m.form));
        const QRect buttonBefore = m.get<QPushButton>("btnImport")->geometry();
        // The frame adds a title bar and borders; these margins turn the outer sizes of the steps
        // below into the client sizes that resize() takes.
        const int marginWidth = m.form.frameGeometry().width() - m.form.width();
        const int marginHeight = m.form.frameGeometry().height() - m.form.height();

        // Outer sizes in pixels; the log follows the window.
        struct Step
        {
            int outerWidth, outerHeight, logWidth, logHeight;
        };
        // In twips the log's width is the outer width less 335 and its height the outer height
        // less 4155, truncated back to pixels. For 700 by 500 that is (10500 - 335) / 15 = 677 by
        // (7500 - 4155) / 15 = 223; for 900 by 330 it is 877 by 53.
        const QList<Step> steps{
            {700, 500, (700 * 15 - 335) / 15, (500 * 15 - 4155) / 15},
            {900, 330, (900 * 15 - 335) / 15, (330 * 15 - 4155) / 15},
        };
        for (const Step &step : steps) {
            m.form.resize(step.outerWidth - marginWidth, step.outerHeight - marginHeight);
            // Lets the resize and the layout it triggers finish before any geometry is read.
            QCoreApplication::processEvents();
            QCOMPARE(m.form.frameGeometry().size(), QSize(step.outerWidth, step.outerHeight));
            const QRect log = m.log()->geometry();
            // The log's corner never moves: 8, 216 pixels is its designed 120, 3240 twips.
            QCOMPARE(log.topLeft(), QPoint(8, 216));
            QCOMPARE(log.size(), QSize(step.logWidth, step.logHeight));
            // The Import button keeps its place and size at every window size.
            QCOMPARE(m.get<QPushButton>("btnImport")->geometry(), buttonBefore);
            const QRect status = m.get<QStatusBar>("Status")->geometry();
            // bottom() is the last pixel row, so a bar ending at height - 1 touches the window's
            // lower edge.
            QCOMPARE(status.bottom(), m.form.height() - 1);
            QCOMPARE(status.width(), m.form.width());
        }
        // No smaller than designed, so that no control is cut off.
        m.form.resize(300, 200);
        QCoreApplication::processEvents();
        // Asked for 300 by 200, the window stops at 558 by 320, its designed size, and the log's
        // size then follows from the outer frame by the same formula as above.
        QCOMPARE(m.form.size(), QSize(558, 320));
        const QSize outer = m.form.frameGeometry().size();
        QCOMPARE(m.log()->geometry().size(),
                 QSize((outer.width() * 15 - 335) / 15, (outer.height() * 15 - 4155) / 15));
    }

    void caretRule_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<int>("caret");
        QTest::newRow("one character: at the end") << QStringList{"x"} << 1;
        QTest::newRow("two characters") << QStringList{"ab"} << 0;
        QTest::newRow("no line break yet") << QStringList{"a@b.c", " Imported."} << 13;
        QTest::newRow("one line") << QStringList{"a@b.c", " Imported.", "\r\n"} << 15;
        QTest::newRow("two lines") << QStringList{"a\r\n", "bb\r\n"} << 5;
        QTest::newRow("just a line break") << QStringList{"\r\n"} << 0;
        // "abc\r\nd" has 6 characters, and two before its end would fall between CR and LF, which
        // the editor holds as one break. caret() can give 3 or 5 there but never 4, and the
        // expected caret is 3, before the break.
        QTest::newRow("one character after a break") << QStringList{"abc\r\n", "d"} << 3;
        QTest::newRow("two characters after a break") << QStringList{"abc\r\n", "de"} << 5;
    }
    void caretRule()
    {
        QFETCH(QStringList, pieces);
        QFETCH(int, caret);
        Main m;
        for (const QString &piece : pieces)
            m.form.appendLog(piece);
        // logText must return exactly the joined pieces, so CR LF pairs come back as they were
        // written even though the editor stores single breaks.
        QCOMPARE(m.form.logText(), pieces.join(QString()));
        QCOMPARE(m.caret(), caret);
        // The caret is moved, not a selection made, so typing never replaces text already in the
        // log.
        QVERIFY(!m.log()->textCursor().hasSelection());
    }

    void caretAfterTheOperatorErasesTheLog()
    {
        Main m;
        m.form.appendLog("abc\r\n");
        // Select-all and Delete empty the log through the editor itself, not through the form, so
        // the form's caret rule must also follow the operator's own edits.
        m.log()->selectAll();
        QTest::keyClick(m.log(), Qt::Key_Delete);
        QVERIFY(m.log()->toPlainText().isEmpty());
        QCOMPARE(m.caret(), 0);
        // Typed text follows the same rule: the caret jumps before the last two.
        m.log()->setFocus();
        // Traced: "x" is one character, so the caret stays at its end; "y" makes "xy" and the
        // caret moves to 0; "z" goes in there, giving "zxy".
        QTest::keyClicks(m.log(), "xyz");
        QCOMPARE(m.form.logText(), QStringLiteral("zxy"));
    }

    void logShowsItsLastLine()
    {
        Main m;
        m.form.show();
        // The window must be on screen for the scroll bar and the viewport to have real sizes.
        QVERIFY(QTest::qWaitForWindowExposed(&m.form));
        // Text set straight into the editor, as typing would put it; the appended rows follow it
        // with no break between.
        m.log()->setPlainText("operator's note");
        for (int row = 1; row <= 60; ++row) {
            m.form.appendLog(QStringLiteral("row%1@example.com Imported.").arg(row));
            m.form.appendLog("\r\n");
        }
        QCoreApplication::processEvents();
        // The note stays at the start and the first row follows it on the same line, since
        // appendLog adds no break of its own.
        QVERIFY(m.form.logText().startsWith("operator's note"
                                            "row1@example.com Imported.\r\n"));
        QVERIFY(m.form.logText().endsWith("row60@example.com Imported.\r\n"));
        QScrollBar *bar = m.log()->verticalScrollBar();
        // Sixty lines overflow the log, so a caret inside the viewport proves that the view
        // scrolled to it.
        QVERIFY(bar->maximum() > 0);
        QVERIFY(m.log()->viewport()->rect().contains(m.log()->cursorRect()));
        QCOMPARE(m.log()->textCursor().block().text(),
                 QStringLiteral("row60@example.com Imported."));

        // A resize keeps the last line in view, bigger or smaller.
        for (const QSize size : {QSize(800, 420), QSize(558, 320)}) {
            m.form.resize(size);
            QCoreApplication::processEvents();
            QCOMPARE(bar->value(), bar->maximum());
            // The log ends with CR LF, which leaves an empty last block, so the line before it
            // holds the last text.
            const QTextBlock last = m.log()->document()->lastBlock().previous();
            QCOMPARE(last.text(), QStringLiteral("row60@example.com Imported."));
            QVERIFY(m.log()->viewport()->rect().contains(
                m.log()->cursorRect(QTextCursor(last)).center()));
        }
    }

    void openingGuard_data()
    {
        QTest::addColumn<bool>("match");
        QTest::addColumn<QString>("emailColumn");
        QTest::addColumn<bool>("opens");
        // Only Match on Email with no e-mail column refuses to open the window; without matching,
        // no column is needed.
        QTest::newRow("matching without column") << true << "" << false;
        QTest::newRow("matching with column") << true << "Email" << true;
        QTest::newRow("not matching without column") << false << "" << true;
    }
    void openingGuard()
    {
        QFETCH(bool, match);
        QFETCH(QString, emailColumn);
        QFETCH(bool, opens);
        Main m;
        m.browse(m_people);
        // Match starts ticked, so one click unticks it; the warning this raises is removed by
        // prompts.clear() below.
        if (!match)
            m.match()->click();
        // An empty edit text leaves no column chosen.
        m.emailColumn()->setEditText(emailColumn);
        m.prompts.clear();
        bool shown = false;
        // When the guard refuses, the timer in openMappings never finds a window, so act never
        // runs and shown stays false.
        m.openMappings([&](FrmMappings &window) {
            shown = true;
            clickOk(window);
        });
        QCOMPARE(shown, opens);
        if (opens) {
            QVERIFY(m.prompts.shown().isEmpty());
            QVERIFY(m.form.mappingWindow());
            return;
        }
        QCOMPARE(m.prompts.shown().size(), 1);
        const ScriptedPrompts::Shown box = m.prompts.shown().first();
        QCOMPARE(box.text, QStringLiteral("Please select an e-mail address field for matching "
                                          "purposes before setting up mappings!"));
        QCOMPARE(box.title, QStringLiteral("Opps!"));
        QCOMPARE(box.icon, PromptIcon::Information);
        QVERIFY(!m.form.mappingWindow());
        // Refused before the window was built, so GoldMine's field list was never asked for.
        QCOMPARE(m.api.fieldQueries(), 0);
    }

    void entriesSurviveOkAndTheTitleBarClose()
    {
        Main m;
        // The fake GoldMine offers these two contact fields to the mapping window's list.
        m.api.fields = {"COMPANY", "CONTACT"};
        m.browse(m_people);
        m.emailColumn()->setCurrentIndex(1);
        m.openMappings([](FrmMappings &window) {
            pick(window, "lstExcel", "Name");
            pick(window, "lstGoldMine", "CONTACT");
            // btnMap_Click is called directly, as the Map button would call it, to add the picked
            // pair as an entry.
            window.btnMap_Click();
            clickOk(window);
        });
        // Ok hides the window, but the form keeps it, with its entries, for later visits and for
        // runs.
        QVERIFY(m.form.mappingWindow());
        QVERIFY(!m.form.mappingWindow()->isVisible());
        QCOMPARE(shownEntries(m.form.mappingWindow()->entries()), QStringList{"Name\tCONTACT"});

        // Another workbook later: the window lists its columns; the entry
        // whose column it lacks stays, marked. Closed with the title bar's
        // button, unchanged: nothing asked, nothing lost.
        m.browse(m_orders);
        m.emailColumn()->setEditText("Buyer");
        QStringList excel;
        bool marked = false;
        m.openMappings([&](FrmMappings &window) {
            auto *list = window.findChild<QListWidget *>(QStringLiteral("lstExcel"));
            for (int row = 0; row < list->count(); ++row)
                excel.append(list->item(row)->text());
            QCOMPARE(window.entries().count(), 1);
            // isMissing(0) reports that the first entry is marked, because this workbook has no
            // Name column.
            marked = window.isMissing(0);
            window.close();
        });
        QCOMPARE(excel, QStringList({"Order"}));
        QVERIFY(marked);
        QVERIFY(m.prompts.shown().isEmpty());
        QCOMPARE(shownEntries(m.form.mappingWindow()->entries()), QStringList{"Name\tCONTACT"});

        // This visit's changes go when the operator agrees; the entry an
        // earlier Ok confirmed stays, and the lists are whole again.
        m.prompts.answerQuestion(true);
        QStringList excelAfter;
        m.openMappings([&](FrmMappings &window) {
            pick(window, "lstExcel", "Order");
            pick(window, "lstGoldMine", "COMPANY");
            window.btnMap_Click();
            // Closing after a change asks the discard question; the list is read after the close,
            // once the window has put back its state from before this visit.
            window.close();
            auto *list = window.findChild<QListWidget *>(QStringLiteral("lstExcel"));
            for (int row = 0; row < list->count(); ++row)
                excelAfter.append(list->item(row)->text());
        });
        QCOMPARE(m.prompts.shown().size(), 1);
        QCOMPARE(m.prompts.shown()[0].text, FrmMappings::DiscardQuestion);
        QCOMPARE(shownEntries(m.form.mappingWindow()->entries()), QStringList{"Name\tCONTACT"});
        QCOMPARE(excelAfter, QStringList({"Order"}));
        // One window all along: GoldMine's fields were listed once.
        QCOMPARE(m.api.fieldQueries(), 1);
    }

    void importRunsWithTheWindowAsSink()
    {
        Main m;
        m.api.fields = {"CONTACT"};
        m.browse(m_people);
        m.emailColumn()->setCurrentIndex(1);
        m.openMappings([](FrmMappings &window) {
            pick(window, "lstExcel", "Name");
            pick(window, "lstGoldMine", "CONTACT");
            window.btnMap_Click();
            clickOk(window);
        });
        m.prompts.clear();
        m.prompts.cursorChanges.clear();

        // Counts API calls made while every control but Stop is off and prompts report waiting; a
        // single such call proves the run holds the window busy.
        int busyWrites = 0;
        m.api.onCall = [&] {
            if (m.controlsDisabled() && m.prompts.waiting())
                ++busyWrites;
        };
        // The click returns only after the run has ended, so every check below sees the finished
        // state, and onCall has already run during it.
        m.get<QPushButton>("btnImport")->click();
        // Cleared so that later calls, such as those of the second run, no longer reach a lambda
        // that captures this test's locals.
        m.api.onCall = nullptr;

        QVERIFY(busyWrites > 0);
        QVERIFY(m.form.isEnabled());
        QVERIFY(m.get<QPushButton>("btnImport")->isEnabled());
        QVERIFY(!m.get<QPushButton>("btnStop")->isEnabled());
        QVERIFY(!m.prompts.waiting());
        // Only the first and last changes are compared, since the run may change the pointer more
        // than once between them.
        QCOMPARE(m.prompts.cursorChanges.first(), true);
        QCOMPARE(m.prompts.cursorChanges.last(), false);
        // The busy pointer, not the wait pointer: Stop looks clickable.
        QCOMPARE(m.prompts.busyChanges, QList<bool>({true, false}));
        // The line of counts ends the log as it ends the closing message.
        QCOMPARE(m.form.logText(),
                 QStringLiteral("ann@example.com Imported.\r\n"
                                "bob@example.com Imported.\r\n"
                                "Created 2, updated 0, matched 0 unchanged, failed 0.\r\n"));
        // The caret sits before the final CR LF, two characters from the end, by the rule that
        // caretRule checks.
        QCOMPARE(m.caret(), m.form.logText().size() - 2);
        // The label shows the count of rows done, 2, and the last address, stored without the
        // space the sheet holds.
        QCOMPARE(m.get<QLabel>("lblProgress")->text(), QStringLiteral(" 2   bob@example.com"));
        const QList<ScriptedPrompts::Shown> shown = m.prompts.messages();
        QCOMPARE(shown.size(), 1);
        // The closing box repeats the counts: 2 rows processed, 2 created.
        QCOMPARE(shown[0].text, closing(2, 2));
        QCOMPARE(shown[0].title, QStringLiteral("Ruvelo"));
        QCOMPARE(shown[0].icon, PromptIcon::None);
        // The entry made before "&Ok" fed every row.
        QVERIFY(m.api.values.contains(qMakePair(QStringLiteral("CONTACT"), QStringLiteral("Ann"))));
        QVERIFY(m.api.values.contains(qMakePair(QStringLiteral("CONTACT"), QStringLiteral("Bob"))));

        // A second run appends below the first.
        m.get<QPushButton>("btnImport")->click();
        // The second run's log starts right after the first run's final CR LF.
        QVERIFY(m.form.logText().endsWith("failed 0.\r\nann@example.com Imported.\r\n"
                                          "bob@example.com Imported.\r\n"
                                          "Created 2, updated 0, matched 0 unchanged, failed "
                                          "0.\r\n"));
        // The window lists the fields once; each run reads the list again to
        // check its mappings, and the width of the one field mapped.
        QCOMPARE(m.api.fieldQueries(), 1 + 2 * 2);
    }

    void importMakesTheMappingStateWithoutShowingIt()
    {
        Main m;
        m.api.fields = {"CONTACT"};
        m.browse(m_people);
        m.emailColumn()->setCurrentIndex(1);
        // The import runs straight after browsing, without the mapping window ever having been
        // opened.
        m.get<QPushButton>("btnImport")->click();
        // The run made the mapping window itself, hidden and with no entries, so no row wrote Ann
        // to CONTACT; both rows were still created.
        QVERIFY(m.form.mappingWindow());
        QVERIFY(!m.form.mappingWindow()->isVisible());
        QCOMPARE(m.form.mappingWindow()->entries().count(), 0);
        QCOMPARE(m.api.fieldQueries(), 1);
        QVERIFY(
            !m.api.values.contains(qMakePair(QStringLiteral("CONTACT"), QStringLiteral("Ann"))));
        QCOMPARE(m.prompts.messages().last().text, closing(2, 2));
    }

    void importOfAnUnreadableWorkbookLeavesTheWindowUsable()
    {
        Main m;
        const QString path = m_dir.filePath("nowhere.xlsx");
        // The path is typed, not browsed, so the run is the first to try to read it.
        m.fileName()->setText(path);
        m.get<QPushButton>("btnImport")->click();
        QVERIFY(m.form.isEnabled());
        QVERIFY(!m.prompts.waiting());
        const QList<ScriptedPrompts::Shown> shown = m.prompts.messages();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("Data Error"));
        QCOMPARE(shown[0].text,
                 QStringLiteral("Can't find the specified file!\nThe file does not exist: ") +
                     path);
        // No API command ran: the run stopped before it reached GoldMine.
        QVERIFY(m.api.executed.isEmpty());
    }

    void f1ShowsTheVersion()
    {
        Main m;
        m.form.show();
        // Key clicks go to the active window, so the test waits for activation, not just exposure.
        QVERIFY(QTest::qWaitForWindowActive(&m.form));
        QTest::keyClick(&m.form, Qt::Key_F1);
        const QList<ScriptedPrompts::Shown> shown = m.prompts.messages();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("About Ruvelo"));
        QVERIFY2(shown[0].text.startsWith(QStringLiteral("Ruvelo ") + util::version()),
                 qPrintable(shown[0].text));
        // Backs up the startsWith above, which would prove less with an empty version string.
        QVERIFY(!util::version().isEmpty());
    }

    void closingEndsTheProgram()
    {
        Main m;
        m.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m.form));
        // setBusy(true) puts the form in the state of a run, so close() has to ask before it goes.
        m.form.setBusy(true);
        QVERIFY(!m.form.close()); // asked whether to stop; answered No
        QCOMPARE(m.endCalls, 0);
        QCOMPARE(m.prompts.shown().size(), 1);
        QCOMPARE(m.prompts.shown().first().kind, ScriptedPrompts::Shown::Question);
        // Once idle, closing asks nothing and calls the end hook exactly once.
        m.form.setBusy(false);
        m.prompts.clear();
        QVERIFY(m.form.close());
        QCOMPARE(m.endCalls, 1);
        QVERIFY(m.prompts.shown().isEmpty());
    }

    void stopMidRun_data()
    {
        QTest::addColumn<QString>("how");
        // Three ways to stop: clicking Stop, pressing Escape, and Alt+S, the Stop button's access
        // key.
        QTest::newRow("Stop button") << "button";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("access key") << "alt+s";
    }
    void stopMidRun()
    {
        QFETCH(QString, how);
        Main m;
        m.form.show();
        QVERIFY(QTest::qWaitForWindowActive(&m.form));
        m.browse(m_five);
        m.emailColumn()->setEditText("Email");
        // Stop stays off until a run starts.
        QVERIFY(!m.stop()->isEnabled());
        bool stopped = false;
        bool busyThen = false;
        // onCall runs at every API call during the run; the guard makes it act once, as soon as
        // the second WriteContact has been executed.
        m.api.onCall = [&] {
            // The second row's contact has been written; the row goes on.
            if (stopped || m.api.executed.count("WriteContact") != 2)
                return;
            // Records that the window was in its busy state at the moment Stop was asked for.
            stopped = true;
            busyThen = m.controlsDisabled();
            if (how == "button")
                m.stop()->click();
            else if (how == "escape")
                QTest::keyClick(&m.form, Qt::Key_Escape);
            else {
                // An access key presses its button with a short animation,
                // which a real row outlasts.
                QTest::keyClick(&m.form, Qt::Key_S, Qt::AltModifier);
                QTest::qWait(250);
            }
        };
        m.get<QPushButton>("btnImport")->click();
        m.api.onCall = nullptr;

        QVERIFY(stopped);
        QVERIFY(busyThen);
        // The stop takes effect between rows: the second row finishes, and no third contact is
        // written.
        QCOMPARE(m.api.executed.count("WriteContact"), 2);
        QCOMPARE(m.form.logText(),
                 QStringLiteral("a1@example.com Imported.\r\n"
                                "a2@example.com Imported.\r\n"
                                "Stopped by the user after row 2 of 5.\r\n"
                                "Created 2, updated 0, matched 0 unchanged, failed 0.\r\n"));
        QCOMPARE(m.get<QLabel>("lblProgress")->text(), QStringLiteral(" 2   a2@example.com"));
        const QList<ScriptedPrompts::Shown> shown = m.prompts.messages();
        QCOMPARE(shown.size(), 1);
        // The usual closing box with "\nThe import was stopped." inserted after "records
        // processed!".
        QCOMPARE(shown[0].text, closing(2, 2, QStringLiteral("\nThe import was stopped.")));
        QVERIFY(!m.stop()->isEnabled());
        QVERIFY(m.get<QPushButton>("btnImport")->isEnabled());
        QVERIFY(m.log()->isEnabled());
        // The maximum is the five data rows and the value the two done, matching the "2 of 5 rows"
        // text.
        auto *bar = m.get<QProgressBar>("prgRows");
        QCOMPARE(bar->maximum(), 5);
        QCOMPARE(bar->value(), 2);
        QVERIFY2(bar->format().startsWith(QStringLiteral("2 of 5 rows")),
                 qPrintable(bar->format()));

        // Stop is asked for once per run: the next run goes to its end.
        m.prompts.clear();
        m.get<QPushButton>("btnImport")->click();
        // 2 writes from the stopped run plus 5 from this one.
        QCOMPARE(m.api.executed.count("WriteContact"), 7);
        QCOMPARE(m.prompts.messages().last().text, closing(5, 5));
        QCOMPARE(bar->value(), 5);
        QVERIFY2(bar->format().startsWith(QStringLiteral("5 of 5 rows")),
                 qPrintable(bar->format()));
    }

    void stopMidCheck()
    {
        Main m;
        m.browse(m_five);
        m.emailColumn()->setEditText("Email");
        bool stopped = false;
        m.api.onCall = [&] {
            // A check only queries GoldMine. The hook waits for the first query that mentions row
            // 3's address, then clicks Stop.
            if (stopped || m.api.queries.filter("a3@example.com").isEmpty())
                return;
            stopped = true;
            m.stop()->click();
        };
        m.get<QPushButton>("btnCheck")->click();
        m.api.onCall = nullptr;
        QVERIFY(stopped);
        // A check writes nothing, stopped or not.
        QVERIFY(m.api.executed.isEmpty());
        // A check logs no rows, only the stop line: it stopped after row 3 of 5.
        QCOMPARE(m.form.logText(), QStringLiteral("Stopped by the user after row 3 of 5.\r\n"));
        CheckSummary *summary = m.form.checkSummary();
        QVERIFY(summary);
        QVERIFY(summary->isVisible());
        QCOMPARE(summary->text(),
                 QStringLiteral("Checked 3 rows: would create 3, would match 0 (0 of them "
                                "updated), would fail 0.\nNo problems found.\nThe check was "
                                "stopped."));
        // With no problems there is nothing to show, so the button stays off.
        QVERIFY(!summary->findChild<QPushButton *>(QStringLiteral("btnShowProblems"))->isEnabled());
        summary->close();
    }

    void closeDuringRun_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes: stop and close") << true;
        QTest::newRow("no: carry on") << false;
    }
    void closeDuringRun()
    {
        QFETCH(bool, yes);
        Main m;
        m.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m.form));
        m.browse(m_five);
        m.emailColumn()->setEditText("Email");
        // The scripted answer to the question that close() will ask.
        m.prompts.answerQuestion(yes);
        bool closed = false;
        bool closedAtOnce = true;
        m.api.onCall = [&] {
            if (closed || m.api.executed.count("WriteContact") != 2)
                return;
            closed = true;
            // close() is called from inside the run, at the second WriteContact, as a click on the
            // title bar's button would call it.
            closedAtOnce = m.form.close();
        };
        m.get<QPushButton>("btnImport")->click();
        m.api.onCall = nullptr;

        QVERIFY(closed);
        QVERIFY(!closedAtOnce); // the run under way is never cut short
        // Other boxes may have been shown as well; only questions are kept, and exactly one must
        // have been asked.
        QList<ScriptedPrompts::Shown> questions;
        for (const ScriptedPrompts::Shown &box : m.prompts.shown()) {
            if (box.kind == ScriptedPrompts::Shown::Question)
                questions.append(box);
        }
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions[0].text, QStringLiteral("Stop the import and close Ruvelo?"));
        QCOMPARE(questions[0].title, QStringLiteral("Ruvelo"));
        // Yes stops after the current row and ends the program with no closing box; No lets all
        // five rows be written and shows the usual closing box.
        if (yes) {
            QCOMPARE(m.api.executed.count("WriteContact"), 2);
            QVERIFY(m.form.logText().endsWith("a2@example.com Imported.\r\n"
                                              "Stopped by the user after row 2 of 5.\r\n"));
            QCOMPARE(m.endCalls, 1);
            QVERIFY(!m.form.isVisible());
            QVERIFY(m.prompts.messages().isEmpty());
        } else {
            QCOMPARE(m.api.executed.count("WriteContact"), 5);
            QCOMPARE(m.endCalls, 0);
            QVERIFY(m.form.isVisible());
            QCOMPARE(m.prompts.messages().size(), 1);
            QCOMPARE(m.prompts.messages()[0].text, closing(5, 5));
        }
    }

    void groupNameIsCheckedBeforeTheRun()
    {
        Main m;
        m.browse(m_five);
        m.emailColumn()->setEditText("Email");
        // The group box is ticked with its name left empty.
        m.group()->click();
        m.get<QPushButton>("btnImport")->click();
        QList<ScriptedPrompts::Shown> shown = m.prompts.shown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("Please type a name for the new group."));
        QCOMPARE(shown[0].title, QStringLiteral("Ruvelo"));
        QCOMPARE(shown[0].kind, ScriptedPrompts::Shown::Message);
        // Refused before the run: nothing executed, and Import stays usable.
        QVERIFY(m.api.executed.isEmpty());
        QVERIFY(m.get<QPushButton>("btnImport")->isEnabled());

        // A name an existing group has (in any case) is asked about; No
        // writes nothing and shows nothing more.
        m.api.groups = {"Spring Fair"};
        // The fake already holds a group named Spring Fair; the typed name differs only in case.
        m.get<QLineEdit>("txtGroupName")->setText("spring fair");
        m.prompts.clear();
        m.get<QPushButton>("btnImport")->click();
        shown = m.prompts.shown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, ScriptedPrompts::Shown::Question);
        QCOMPARE(shown[0].text, QStringLiteral("A group named spring fair already exists. Make "
                                               "another group with the same name?"));
        QCOMPARE(shown[0].title, QStringLiteral("Ruvelo"));
        QVERIFY(m.api.executed.isEmpty());

        // Yes makes the second group and runs.
        m.prompts.clear();
        m.prompts.answerQuestion(true);
        m.get<QPushButton>("btnImport")->click();
        // One new group is made, then all five rows are written.
        QCOMPARE(m.api.executed.count("CreateContactGroup"), 1);
        QCOMPARE(m.api.executed.count("WriteContact"), 5);
        // (The double gives no account numbers, so no row joins the group.)
        QVERIFY(m.prompts.messages().last().text.startsWith(" 5 records processed!"));
    }

    void checkShowsWhatARunWouldDo()
    {
        Main m;
        QStringList saved;
        QString reportPath = m_dir.filePath("check-report.csv");
        // Every file dialog the form opens answers with the report's path.
        m.form.setFileDialog([&](QWidget *, const FileRequest &) { return reportPath; });
        m.browse(m_check);
        m.emailColumn()->setEditText("Email");
        auto *saveReport = m.get<QPushButton>("btnSaveReport");
        // No report exists before a check or a run.
        QVERIFY(!saveReport->isEnabled());
        m.get<QPushButton>("btnCheck")->click();
        QVERIFY(m.api.executed.isEmpty());
        // A check leaves the log empty and puts its result in a summary window instead.
        QVERIFY(m.form.logText().isEmpty());
        CheckSummary *summary = m.form.checkSummary();
        QVERIFY(summary);
        QVERIFY(summary->isVisible());
        // Four data rows: c1, c2 and c3 would be created and the repeated C1 would match; the two
        // problems are the text that is no address and the repeat.
        QCOMPARE(summary->text(),
                 QStringLiteral("Checked 4 rows: would create 3, would match 1 (0 of them "
                                "updated), would fail 0.\n2 problems in 2 rows."));

        auto *showProblems = summary->findChild<QPushButton *>(QStringLiteral("btnShowProblems"));
        QVERIFY(showProblems->isEnabled());
        showProblems->click();
        ProblemList *list = summary->problemList();
        QVERIFY(list);
        QVERIFY(list->isVisible());
        // One group per kind of problem, each open to its row.
        QTreeView *tree = list->tree();
        const QAbstractItemModel *model = tree->model();
        // Two top-level rows, one per kind of problem; the problems themselves are their children.
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->index(0, 0).data().toString(),
                 QStringLiteral("1 e-mail cell holds text that is no address"));
        QCOMPARE(model->index(1, 0).data().toString(),
                 QStringLiteral("1 row repeats an earlier address"));
        // The repeated-address group is the second top-level row; its first child is row 4's C1,
        // which repeats row 2's c1.
        const QModelIndex repeated = model->index(0, 0, model->index(1, 0));
        QCOMPARE(repeated.siblingAtColumn(ProblemModel::RowColumn).data().toString(),
                 QStringLiteral("4"));
        QCOMPARE(repeated.siblingAtColumn(ProblemModel::ColumnColumn).data().toString(),
                 QStringLiteral("Email"));
        QVERIFY(repeated.data().toString().contains("row 2 too"));
        // After a check the status bar says so, not what an import says.
        QVERIFY2(m.get<QProgressBar>("prgRows")->format().startsWith("Checked 4 of 4 rows"),
                 qPrintable(m.get<QProgressBar>("prgRows")->format()));
        list->close();
        summary->close();

        // The check's report, saved as the operator names it.
        QVERIFY(saveReport->isEnabled());
        saveReport->click();
        QFile report(reportPath);
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(report.readAll());
        QVERIFY2(text.contains("\r\n2,c1@example.com,would create,"), qPrintable(text));
        QVERIFY2(text.contains("\r\n4,C1@example.com,would match,"), qPrintable(text));
        // Five line ends: the heading line and the four data rows each end with CR LF.
        QCOMPARE(text.count("\r\n"), 5);
    }

    void saveReportAfterARun()
    {
        Main m;
        QString target;
        QList<FileRequest> requests;
        m.form.setFileDialog([&](QWidget *parent, const FileRequest &request) {
            requests.append(request);
            // Answers with the target only when the dialog's parent is the form; an empty answer
            // is how the dialog reports a cancel.
            return parent == &m.form ? target : QString();
        });
        m.browse(m_people);
        m.emailColumn()->setCurrentIndex(1);
        m.get<QPushButton>("btnImport")->click();
        auto *saveReport = m.get<QPushButton>("btnSaveReport");
        QVERIFY(saveReport->isEnabled());

        target = m_dir.filePath("run-report.csv");
        saveReport->click();
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests[0].save);
        QVERIFY(requests[0].filter.contains("(*.xlsx)"));
        // Offered beside the workbook, named after it.
        QCOMPARE(requests[0].startIn, m_dir.filePath("people report.csv"));
        QFile csv(target);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        // The CSV starts with three marker bytes and then its heading line, Row,E-mail,Outcome.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBFRow,E-mail,Outcome,"));
        // The address as matched and stored.
        QVERIFY2(bytes.contains("\r\n2,ann@example.com,created,"), bytes.constData());
        QVERIFY2(bytes.contains("\r\n3,bob@example.com,created,"), bytes.constData());

        // The same button writes a workbook when the chosen name ends in .xlsx; the file starts
        // with "PK", as a zip package does.
        target = m_dir.filePath("run-report.xlsx");
        saveReport->click();
        QFile xlsx(target);
        QVERIFY(xlsx.open(QIODevice::ReadOnly));
        QVERIFY(xlsx.read(2) == "PK");

        // Cancelled: nothing written.
        target.clear();
        saveReport->click();
        // Three dialogs were asked for, the CSV, the workbook and the cancelled one, and the
        // cancel wrote nothing.
        QCOMPARE(requests.size(), 3);

        // A run that cannot start keeps the last run's report.
        m.fileName()->setText(m_dir.filePath("nowhere.xlsx"));
        // This run fails on the missing workbook before it starts, and the earlier report stays
        // available and whole.
        m.get<QPushButton>("btnImport")->click();
        QVERIFY(saveReport->isEnabled());
        target = m_dir.filePath("kept-report.csv");
        saveReport->click();
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(kept.readAll().contains("\r\n2,ann@example.com,created,"));
    }

    void savesNeverGoOverTheWorkbook()
    {
        Main m;
        m.browse(m_people);
        QFile workbook(m_people);
        QVERIFY(workbook.open(QIODevice::ReadOnly));
        // Keeps the workbook's bytes, to prove afterwards that nothing was written over them.
        const QByteArray before = workbook.readAll();
        workbook.close();
        // Spelled another way, but the workbook all the same.
        const QString target = m_dir.filePath("sub/../people.xlsx");
        m.form.setFileDialog([&](QWidget *, const FileRequest &) { return target; });
        m.form.appendLog("a@example.org Imported.\r\n");
        m.get<QPushButton>("btnSaveLog")->click();
        // The save is refused with one box titled Save Log that names the workbook's path, and the
        // bytes on disk do not change.
        QCOMPARE(m.prompts.messages().size(), 1);
        QCOMPARE(m.prompts.messages().at(0).title, QStringLiteral("Save Log"));
        QVERIFY(m.prompts.messages().at(0).text.contains(m_people));
        QVERIFY(workbook.open(QIODevice::ReadOnly));
        QCOMPARE(workbook.readAll(), before);
    }

    void saveLogWritesUtf8WithCrLf()
    {
        Main m;
        const QString path = m_dir.filePath("log.txt");
        QString target = path;
        m.form.setFileDialog([&](QWidget *, const FileRequest &request) {
            // Open dialogs get an empty answer; only save dialogs get the target.
            return request.save ? target : QString();
        });
        m.form.appendLog(QStringLiteral("zo\u00eb@example.com Imported.\r\n"));
        m.form.appendLog("b@example.org Imported.\r\n");
        m.get<QPushButton>("btnSaveLog")->click();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The accented letter is written as its two UTF-8 bytes, and each line keeps its CR LF.
        QCOMPARE(file.readAll(), QByteArray("zo\xC3\xAB@example.com Imported.\r\n"
                                            "b@example.org Imported.\r\n"));
        file.close();

        // The log's own menu offers it too, beside Copy.
        m.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m.form));
        target = m_dir.filePath("log-from-menu.txt");
        QStringList actions;
        // The context menu runs an event loop of its own, so the inspection is queued to run once
        // the menu is up; QTRY_VERIFY waits for it to appear.
        QTimer::singleShot(0, &m.form, [&] {
            QTRY_VERIFY(QApplication::activePopupWidget());
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            QAction *save = nullptr;
            for (QAction *action : menu->actions()) {
                actions.append(action->text());
                if (action->text() == "Save log...")
                    save = action;
            }
            // The menu is closed before its Save action is triggered, and the action then writes
            // to the new target.
            menu->close();
            if (save)
                save->trigger();
        });
        // Emitting the signal opens the log's own menu without a real right click.
        Q_EMIT m.log()->customContextMenuRequested(QPoint(5, 5));
        QVERIFY2(actions.contains("Save log..."), qPrintable(actions.join('|')));
        // Exactly one Copy entry, so the added item did not double the editor's own.
        QVERIFY(actions.filter("Copy").size() == 1);
        QVERIFY(QFile::exists(target));

        // Copy takes the selection, as it always did.
        QTextCursor selection = m.log()->textCursor();
        // Selects the first four characters, "zoë@", with the accented letter counting as one.
        selection.setPosition(0);
        selection.setPosition(4, QTextCursor::KeepAnchor);
        m.log()->setTextCursor(selection);
        m.log()->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("zo\u00eb@"));
    }

    // The sheet box lists the workbook's sheets, hidden ones marked, and
    // whatever is chosen there is what the e-mail column box, the mapping
    // window, a check and a run read, and what a profile keeps.
    void sheetBoxChoosesWhatIsRead()
    {
        // Three sheets: Archive is written hidden (its third field is true), and Leads has
        // headings of its own, Mail and Who.
        const QString book = m_dir.filePath("sheets.xlsx");
        QVERIFY(writeXlsx(book, {XlsxSheet{"Contacts", {{"Email", "Name"}, {"a@x.com", "Al"}}},
                                 XlsxSheet{"Archive", {{"Email"}, {"old@x.com"}}, true},
                                 XlsxSheet{"Leads", {{"Mail", "Who"}, {"l1@x.com", "Lee"}}}}));
        const QString profile = m_dir.filePath("leads.json");
        {
            // Scoped so that this session ends before its profile is read back and a new session
            // starts.
            Main m;
            m.api.fields = {"CONTACT"};
            m.form.setFileDialog([&](QWidget *, const FileRequest &) { return profile; });
            m.browse(book);
            auto *sheet = m.get<QComboBox>("cmbSheet");
            QVERIFY(sheet->isEnabled());
            QStringList sheets;
            for (int index = 0; index < sheet->count(); ++index)
                sheets.append(sheet->itemText(index));
            QCOMPARE(sheets, QStringList({"Contacts", "Archive (hidden)", "Leads"}));
            QCOMPARE(sheet->currentText(), QStringLiteral("Contacts"));
            QCOMPARE(m.columns(), QStringList({"Email", "Name"}));

            // A check of the hidden sheet says that Excel hides it.
            sheet->setCurrentIndex(1);
            // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so
            // the test emits it to run the form's reaction.
            Q_EMIT sheet->activated(1);
            m.emailColumn()->setEditText("Email");
            m.get<QPushButton>("btnCheck")->click();
            QVERIFY(m.form.checkSummary());
            m.form.checkSummary()->showProblems();
            const QAbstractItemModel *problems =
                m.form.checkSummary()->problemList()->tree()->model();
            // The only problem is the warning about the hidden sheet.
            QCOMPARE(problems->rowCount(), 1);
            QCOMPARE(problems->index(0, 0).data().toString(),
                     QStringLiteral("The sheet \"Archive\" is hidden in Excel: make sure its rows "
                                    "are the ones to import."));
            m.form.checkSummary()->close();

            sheet->setCurrentIndex(2);
            Q_EMIT sheet->activated(2);
            QCOMPARE(m.columns(), QStringList({"Mail", "Who"}));
            m.emailColumn()->setEditText("Mail");
            QStringList excel;
            m.openMappings([&](FrmMappings &window) {
                auto *list = window.findChild<QListWidget *>(QStringLiteral("lstExcel"));
                for (int row = 0; row < list->count(); ++row)
                    excel.append(list->item(row)->text());
                pick(window, "lstExcel", "Who");
                pick(window, "lstGoldMine", "CONTACT");
                window.btnMap_Click();
                // btnSave writes the profile to the path the dialog returns, with the sheet chosen
                // now.
                window.findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
                clickOk(window);
            });
            // Mail is the e-mail column, so only Who is left in the Excel list.
            QCOMPARE(excel, QStringList{"Who"});
            // The run reads Leads: Lee reaches CONTACT through the Who entry.
            m.get<QPushButton>("btnImport")->click();
            QVERIFY(
                m.api.values.contains(qMakePair(QStringLiteral("CONTACT"), QStringLiteral("Lee"))));
        }
        // The profile file records Leads as its sheet.
        QCOMPARE(readProfile(profile)->sheet, QStringLiteral("Leads"));

        // Next time the profile takes the sheet back, and its columns with it.
        Main m;
        m.api.fields = {"CONTACT"};
        m.form.setFileDialog([&](QWidget *, const FileRequest &request) {
            // Save dialogs get nothing and open dialogs get the profile, so Load reads it back.
            return request.save ? QString() : profile;
        });
        m.browse(book);
        // Email is a heading of Contacts, the sheet shown first, so the mapping window opens;
        // loading the profile then switches to Leads and Mail.
        m.emailColumn()->setEditText("Email");
        QStringList entries;
        m.openMappings([&](FrmMappings &window) {
            window.findChild<QPushButton *>(QStringLiteral("btnLoad"))->click();
            entries = shownEntries(window.entries());
            clickOk(window);
        });
        QCOMPARE(m.get<QComboBox>("cmbSheet")->currentText(), QStringLiteral("Leads"));
        QCOMPARE(m.emailColumn()->currentText(), QStringLiteral("Mail"));
        QCOMPARE(entries, QStringList{"Who\tCONTACT"});
        QVERIFY(m.prompts.messages().isEmpty());
    }

    // The e-mail column box says how many of the column's values the check
    // will take for addresses: the same count the check's warning gives.
    void emailColumnSaysHowManyLookLikeAddresses()
    {
        const QString book = m_dir.filePath("mixed.xlsx");
        // In the Mixed column the sixth data row is empty, leaving seven values; the Empty column
        // has its heading and no values, since every row fills only its first cell.
        QVERIFY(writeXlsx(book, QList<QVariantList>{{"Mixed", "Empty"},
                                                    {"a@x.com"},
                                                    {"Ann <ann@x.com>"},
                                                    {QStringLiteral("c\uFF20x.com")},
                                                    {"n/a"},
                                                    {"c@x"},
                                                    {QVariant()},
                                                    {"0171 555"},
                                                    {"d @ x"}}));
        Main m;
        m.browse(book);
        auto *label = m.get<QLabel>("lblEmailCheck");
        // The label says nothing until a column is chosen.
        QVERIFY(label->text().isEmpty());
        m.emailColumn()->setCurrentIndex(0);
        QCOMPARE(label->text(), QStringLiteral("3 of 7 look like e-mail addresses"));
        m.get<QPushButton>("btnCheck")->click();
        // The problem list has to be shown before its problems can be read.
        const QList<import::Problem> problems = [&] {
            m.form.checkSummary()->showProblems();
            return m.form.checkSummary()->problemList()->shownProblems();
        }();
        m.form.checkSummary()->close();
        // The check's own warning gives the same count, 3 of 7, as the label.
        QVERIFY(std::any_of(problems.begin(), problems.end(), [](const import::Problem &p) {
            return p.message == "3 of 7 values in Mixed look like e-mail addresses.";
        }));
        m.emailColumn()->setCurrentIndex(1);
        QCOMPARE(label->text(), QStringLiteral("The column holds no values."));
        // A path typed over the one read leaves nothing to count.
        m.emailColumn()->setCurrentIndex(0);
        m.fileName()->setText(m_people);
        // The label is emptied, not left counting the workbook that was read.
        QVERIFY(label->text().isEmpty());
    }

    // Problems by kind, with counts; a group opens to its rows; a filter and
    // a header click narrow and order them; a long one reads in full when
    // selected; what the list shows can be exported.
    void problemsGroupedFilteredSortedExported()
    {
        QList<QVariantList> rows{{"Email", "Name"}};
        // Rows 2 to 10. Rows 3, 5, 7 and 9 repeat an earlier address, since case and a trailing
        // space do not make one address differ, and rows 6 and 8 hold text that is no address.
        for (const char *email : {"a@x.com", "A@x.com", "b@x.com", "a@X.com", "n/a", "b@x.com", "-",
                                  "a@x.com ", "c@x.com"})
            rows.append(QVariantList{email, "N"});
        const QString book = m_dir.filePath("problems.xlsx");
        QVERIFY(writeXlsx(book, rows));
        Main m;
        const QString exported = m_dir.filePath("exported.csv");
        QList<FileRequest> requests;
        m.form.setFileDialog([&](QWidget *, const FileRequest &request) {
            requests.append(request);
            return exported;
        });
        m.browse(book);
        m.emailColumn()->setEditText("Email");
        m.get<QPushButton>("btnCheck")->click();
        m.form.checkSummary()->showProblems();
        ProblemList *list = m.form.checkSummary()->problemList();
        QTreeView *tree = list->tree();
        const QAbstractItemModel *model = tree->model();
        // Texts of the top-level rows: one heading per kind of problem.
        const auto groups = [model] {
            QStringList texts;
            for (int row = 0; row < model->rowCount(); ++row)
                texts.append(model->index(row, 0).data().toString());
            return texts;
        };
        // Row numbers of the problems under one group, read from its row column.
        const auto rowsOf = [model](int group) {
            QStringList texts;
            const QModelIndex parent = model->index(group, 0);
            for (int row = 0; row < model->rowCount(parent); ++row)
                texts.append(model->index(row, ProblemModel::RowColumn, parent).data().toString());
            return texts;
        };
        // The bigger group comes first, its 4 before the other's 2.
        QCOMPARE(groups(), QStringList({"4 rows repeat an earlier address",
                                        "2 e-mail cells hold text that is no address"}));
        QCOMPARE(model->index(0, ProblemModel::ColumnColumn).data().toString(),
                 QStringLiteral("Email"));
        QCOMPARE(rowsOf(0), QStringList({"3", "5", "7", "9"}));

        // Sorted by row, largest first: the groups by their counts, the rows by number.
        tree->sortByColumn(ProblemModel::RowColumn, Qt::DescendingOrder);
        QCOMPARE(rowsOf(0), QStringList({"9", "7", "5", "3"}));
        // Ascending puts the smaller group first, so the no-address group leads.
        tree->sortByColumn(ProblemModel::RowColumn, Qt::AscendingOrder);
        QCOMPARE(groups().first(), QStringLiteral("2 e-mail cells hold text that is no address"));

        // Filtered: a row's number, or words of a group's heading.
        list->setFilter("n/a");
        // "n/a" matches only row 6's problem, leaving one group with a single row.
        QCOMPARE(groups(), QStringList{"2 e-mail cells hold text that is no address"});
        QCOMPARE(rowsOf(0), QStringList{"6"});
        // A word of a heading keeps its whole group: all four repeats.
        list->setFilter("repeat");
        QCOMPARE(rowsOf(0).size(), 4);

        // Selected, a problem reads whole below the list.
        tree->setCurrentIndex(model->index(1, 0, model->index(0, 0)));
        // After the filter the first group is the repeats, and its second problem is row 5's.
        QCOMPARE(list->detailText(),
                 QStringLiteral("Row 5, Email: The address is in row 2 too: this row would match "
                                "that row's contact."));

        // Exported as shown: the filtered list, beside the workbook by default.
        list->findChild<QPushButton *>(QStringLiteral("btnExport"))->click();
        QCOMPARE(requests.size(), 1);
        // The default name is the workbook's base name followed by " problems.csv", in the
        // workbook's folder.
        QCOMPARE(requests[0].startIn, m_dir.filePath("problems problems.csv"));
        QFile file(exported);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QString text = QString::fromUtf8(bytes.mid(3));
        QVERIFY2(text.startsWith(QStringLiteral("Kind,Row,Column,Problem,Fails the row\r\n"
                                                "Repeated address,3,Email,")),
                 qPrintable(text));
        // The heading line and the four filtered repeats make five line ends, so rows the filter
        // hides are left out.
        QCOMPARE(text.count("\r\n"), 5);
        m.form.checkSummary()->close();

        // A problem that fails its row says so inside its sentence.
        const ProblemModel failing(
            {import::Problem{7, "Company", "Company: 41 characters, COMPANY holds 40.", true,
                             import::ProblemKind::TooLong, "COMPANY"}});
        // A model built straight from one Problem whose fails-the-row flag is true; its group
        // heading counts by kind and names the field.
        const QModelIndex group = failing.index(0, 0);
        QCOMPARE(group.data().toString(), QStringLiteral("1 value too long for COMPANY"));
        // The flag adds "(the row would fail)" before the sentence's closing full stop.
        QCOMPARE(failing.index(0, 0, group).data().toString(),
                 QStringLiteral("Company: 41 characters, COMPANY holds 40 (the row would fail)."));
    }

    // What a screen reader says for each control: never nothing, never "...".
    void everyControlHasAName()
    {
        Main m;
        m.browse(m_people);
        m.emailColumn()->setCurrentIndex(1);
        QStringList unnamed;
        // Collects every control of one window that Tab can reach and whose accessible name is
        // empty or "...", with its class and parent for the failure message.
        const auto check = [&unnamed](QWidget &window) {
            for (QWidget *widget : window.findChildren<QWidget *>()) {
                // A combo box's list is a window of its own, named by the box.
                if (!(widget->focusPolicy() & Qt::TabFocus) || widget->window() != &window)
                    continue;
                // queryAccessibleInterface can give null, which then counts as unnamed.
                QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
                const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
                if (name.isEmpty() || name == "...")
                    unnamed.append(widget->metaObject()->className() + QStringLiteral(" in ") +
                                   widget->parentWidget()->objectName() + ": " + name);
            }
        };
        check(m.form);
        // The mapping window is checked too, while it is open.
        m.openMappings([&](FrmMappings &window) {
            check(window);
            clickOk(window);
        });
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
        // The "?" warning: its words reach the keyboard's user through the
        // check box.
        QCOMPARE(QAccessible::queryAccessibleInterface(m.update())->text(QAccessible::Description),
                 FrmMain::UpdateWarningText);
    }

    // At their smallest both windows show every control whole: none covers
    // another, no text is cut, and the status bar's count fits beside the
    // buttons after a check of a big workbook.
    void controlsShowWholeAtTheSmallestSize()
    {
#ifdef _WIN32
        QSKIP("The offscreen platform under Wine draws with a stand-in font of other widths "
              "than the window is laid out for.");
#endif
        Main m;
        m.browse(m_people);
        m.emailColumn()->setCurrentIndex(1);
        m.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m.form));
        // Shrinks the window to its minimum, the size at which controls are tightest.
        m.form.resize(m.form.minimumSize());
        QStringList faults;
        // Looks only at the area's direct children that are shown and have a size, comparing each
        // with those before it for overlap.
        const auto check = [&faults](QWidget &area) {
            QList<QWidget *> shown;
            for (QWidget *widget : area.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (!widget->isVisibleTo(&area) || widget->geometry().isEmpty())
                    continue;
                // The text itself: a style's least width or margin is no cut.
                const auto *button = qobject_cast<QAbstractButton *>(widget);
                const QStyle *style = widget->style();
                // The width of the button's text without the "&" that marks its access key, since
                // that character is not drawn.
                const int text = button ? button->fontMetrics().horizontalAdvance(
                                              QString(button->text()).remove('&'))
                                        : 0;
                // A check box needs its text, its indicator and the gap between them; a push
                // button its text plus 4 pixels; a label its size hint; anything else needs
                // nothing.
                const int needed = qobject_cast<QCheckBox *>(widget)
                                       ? text + style->pixelMetric(QStyle::PM_IndicatorWidth) +
                                             style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing)
                                   : button                         ? text + 4
                                   : qobject_cast<QLabel *>(widget) ? widget->sizeHint().width()
                                                                    : 0;
                // Two pixels short is the designed layout under this
                // platform's fonts, and no letter is lost.
                if (needed > widget->width() + 2)
                    faults.append(QStringLiteral("%1 cuts its text (%2 of %3 pixels)")
                                      .arg(widget->objectName())
                                      .arg(widget->width())
                                      .arg(needed));
                // A pixel's overlap is the designed layout's own.
                for (const QWidget *other : std::as_const(shown)) {
                    const QRect both = widget->geometry() & other->geometry();
                    // Only an overlap of two or more pixels in both directions counts as a fault.
                    if (both.width() > 1 && both.height() > 1)
                        faults.append(widget->objectName() + " covers " + other->objectName());
                }
                shown.append(widget);
            }
        };
        check(*m.get<QWidget>("centralwidget"));
        m.openMappings([&](FrmMappings &window) {
            window.resize(window.minimumSize());
            check(window);
            clickOk(window);
        });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(", ")));

        // After a check the status bar shows the checked count in place of Stop, with Save report
        // beside it.
        m.get<QPushButton>("btnCheck")->click();
        m.form.checkSummary()->close();
        QCoreApplication::processEvents();
        auto *bar = m.get<QProgressBar>("prgRows");
        QVERIFY(!m.stop()->isVisible());
        QVERIFY(m.get<QPushButton>("btnSaveReport")->isVisible());
        QVERIFY(bar->format().startsWith("Checked "));
        // Room is checked for the count of a 50,000-row workbook, written with the locale's digit
        // grouping.
        const QString longest =
            QStringLiteral("Checked %1 of %1 rows").arg(QLocale().toString(50000));
        QVERIFY2(bar->fontMetrics().horizontalAdvance(longest) < bar->contentsRect().width(),
                 qPrintable(QString::number(bar->width())));
        QVERIFY(bar->toolTip().contains("rows"));
    }

    void workbookFilterOffersEveryKind()
    {
        // The first filter is the one the dialog opens with.
        const QString first = FrmMain::WorkbookFilter.section(";;", 0, 0);
        QVERIFY(first.endsWith("(*.xls *.xlsx *.csv)"));
        // The default filter must have a name before its patterns, not start with a bare pattern.
        QVERIFY(!first.startsWith("*"));
        QVERIFY(FrmMain::WorkbookFilter.contains("Excel workbooks (*.xls *.xlsx)"));
    }

    void profileRoundTrip()
    {
        const QString path = m_dir.filePath("fair.json");
        {
            Main m;
            m.api.fields = {"CONTACT", "PHONE1", "SOURCE"};
            m.form.setFileDialog([&](QWidget *, const FileRequest &request) {
                return request.save ? path : QString();
            });
            m.browse(m_people);
            m.emailColumn()->setCurrentIndex(1);
            // Ticking Update raises its warning here; the second session expects the same warning
            // when the profile ticks it.
            m.update()->click();
            m.group()->click();
            m.get<QLineEdit>("txtGroupName")->setText("Fair");
            m.openMappings([&](FrmMappings &window) {
                pick(window, "lstExcel", "Name");
                pick(window, "lstGoldMine", "CONTACT");
                window.btnMap_Click();
                pick(window, "lstGoldMine", "SOURCE");
                // Fixed Text asks for its value in an input box, which answers "Spring fair", so
                // that text is mapped to SOURCE.
                m.prompts.answerInput("Spring fair");
                window.findChild<QPushButton *>(QStringLiteral("btnFixedText"))->click();
                // Saved before Ok, so the file holds both entries and the form's options.
                window.findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
                clickOk(window);
            });
        }
        // Read with readProfile, outside any window, after the first session has ended.
        const mapping::Result<Profile> saved = readProfile(path);
        QVERIFY(saved);
        QCOMPARE(saved->emailColumn, QStringLiteral("Email"));
        QVERIFY(saved->match && saved->updateMatches && saved->group);
        QCOMPARE(saved->groupName, QStringLiteral("Fair"));
        QCOMPARE(saved->mappings.size(), 2);
        QCOMPARE(saved->mappings[0].source, QStringLiteral("Name"));
        QVERIFY(!saved->mappings[0].isFixedText());
        QCOMPARE(saved->mappings[1].source, QStringLiteral("Spring fair"));
        QVERIFY(saved->mappings[1].isFixedText());
        QCOMPARE(saved->mappings[1].field, QStringLiteral("SOURCE"));

        // A new session takes it all back.
        Main m;
        m.api.fields = {"CONTACT", "PHONE1", "SOURCE"};
        m.form.setFileDialog(
            [&](QWidget *, const FileRequest &request) { return request.save ? QString() : path; });
        m.browse(m_people);
        // Phone is chosen here so that the load can be seen to change it back to Email.
        m.emailColumn()->setEditText("Phone");
        QStringList entries;
        QStringList excel;
        QStringList goldMine;
        m.openMappings([&](FrmMappings &window) {
            window.findChild<QPushButton *>(QStringLiteral("btnLoad"))->click();
            entries = shownEntries(window.entries());
            auto texts = [&](const char *name) {
                QStringList result;
                auto *list = window.findChild<QListWidget *>(QString::fromLatin1(name));
                for (int row = 0; row < list->count(); ++row)
                    result.append(list->item(row)->text());
                return result;
            };
            excel = texts("lstExcel");
            goldMine = texts("lstGoldMine");
            clickOk(window);
        });
        // Fixed text is shown between slashes.
        QCOMPARE(entries, QStringList({"Name\tCONTACT", "/Spring fair/\tSOURCE"}));
        QCOMPARE(m.emailColumn()->currentText(), QStringLiteral("Email"));
        QVERIFY(m.match()->isChecked());
        QVERIFY(m.update()->isChecked());
        QVERIFY(m.group()->isChecked());
        QCOMPARE(m.get<QLineEdit>("txtGroupName")->text(), QStringLiteral("Fair"));
        // The e-mail column and the mapped names leave the pick lists.
        QCOMPARE(excel, QStringList({"Phone"}));
        QCOMPARE(goldMine, QStringList({"PHONE1", "Website"}));
        // Set as the operator would tick it: the update warning, and nothing else.
        const QList<ScriptedPrompts::Shown> shown = m.prompts.messages();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("Match Update Warning"));
    }

    void profileWithAMissingColumn()
    {
        QString path = m_dir.filePath("other.json");
        Profile profile;
        // A profile naming an e-mail column, E-mail, that people.xlsx lacks, and four entries of
        // which Fax to PHONE2 and Phone to NOSUCH cannot be taken.
        profile.emailColumn = "E-mail";
        profile.mappings = {Mapping::column("Fax", "PHONE2"), Mapping::column("Name", "CONTACT"),
                            Mapping::column("Phone", "NOSUCH"), Mapping::fixedText("x", "PHONE1")};
        QVERIFY(writeProfile(path, profile));

        Main m;
        m.api.fields = {"CONTACT", "PHONE1", "PHONE2"};
        m.form.setFileDialog([&](QWidget *, const FileRequest &) { return path; });
        m.browse(m_people);
        m.emailColumn()->setCurrentIndex(1);
        QStringList entries;
        m.openMappings([&](FrmMappings &window) {
            window.findChild<QPushButton *>(QStringLiteral("btnLoad"))->click();
            entries = shownEntries(window.entries());
            clickOk(window);
        });
        // Only entries whose column and field both exist are taken; fixed text needs no column.
        QCOMPARE(entries, QStringList({"Name\tCONTACT", "/x/\tPHONE1"}));
        // The e-mail column stays Email, the one chosen before the load.
        QCOMPARE(m.emailColumn()->currentText(), QStringLiteral("Email"));
        const QList<ScriptedPrompts::Shown> shown = m.prompts.messages();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, PromptIcon::Warning);
        QCOMPARE(shown[0].title, QStringLiteral("Field Mappings"));
        // One warning lists each refused part, one per line.
        QCOMPARE(shown[0].text,
                 QStringLiteral("These parts of the mapping profile could not be taken:\n"
                                "The e-mail column E-mail is not in the workbook.\n"
                                "Fax to PHONE2: the workbook has no column Fax.\n"
                                "Phone to NOSUCH: GoldMine has no contact field NOSUCH."));
    }

    void missingColumnEntryIsRefusedByTheRunAndCanBeDeleted()
    {
        Main m;
        m.api.fields = {"CONTACT"};
        m.browse(m_people);
        m.emailColumn()->setCurrentIndex(1);
        m.openMappings([](FrmMappings &window) {
            pick(window, "lstExcel", "Name");
            pick(window, "lstGoldMine", "CONTACT");
            window.btnMap_Click();
            clickOk(window);
        });
        // Next month's workbook has no Name column.
        m.browse(m_five);
        // Email is the only heading in five.xlsx.
        m.emailColumn()->setEditText("Email");
        m.prompts.clear();
        // The run refuses because the Name entry has no column, before any API command.
        m.get<QPushButton>("btnImport")->click();
        QCOMPARE(m.prompts.messages().size(), 1);
        QVERIFY(m.prompts.messages()[0].text.startsWith(
            "The workbook's first sheet has no column named:\nName"));
        QVERIFY(m.api.executed.isEmpty());

        bool markedBefore = false;
        m.openMappings([&](FrmMappings &window) {
            markedBefore = window.isMissing(0);
            // Selects the first entry in the list view and deletes it, then confirms with Ok.
            window.findChild<QListView *>(QStringLiteral("lstMappings"))
                ->setCurrentIndex(window.entries().index(0));
            window.findChild<QPushButton *>(QStringLiteral("btnDelete"))->click();
            clickOk(window);
        });
        QVERIFY(markedBefore);
        QCOMPARE(m.form.mappingWindow()->entries().count(), 0);
        m.prompts.clear();
        m.get<QPushButton>("btnImport")->click();
        // With no entries left, the run writes all five rows.
        QCOMPARE(m.prompts.messages().last().text, closing(5, 5));
    }

    void formLoadRunsStartUp()
    {
        Main m;
        FakeDdeLink link;
        // Answers the start-up's DDE requests from this table; the queued input answers the
        // Authenticate box.
        link.items = {{"&sysdir", "/srv/gm"},
                      {"&golddir", "GoldMine:"},
                      {"&commondir", "Common:"},
                      {"&username", "MASTER"}};
        m.prompts.answerInput("secret");
        ConnectionSettings settings;
        // Ready after one Authenticate box, with the user name taken from &username.
        QCOMPARE(m.form.Form_Load(link, settings), StartupOutcome::Ready);
        QCOMPARE(m.prompts.shown().size(), 1);
        QCOMPARE(m.prompts.shown().first().title, QStringLiteral("Authenticate"));
        QCOMPARE(settings.sUserName, QStringLiteral("MASTER"));

        Main refused;
        // Only &golddir changes; with this value Form_Load ends the program after one message.
        link.items.insert("&golddir", "/srv/gm/");
        ConnectionSettings refusedSettings;
        QCOMPARE(refused.form.Form_Load(link, refusedSettings), StartupOutcome::EndProgram);
        QCOMPARE(refused.prompts.messages().size(), 1);
        QCOMPARE(refused.prompts.messages().first().text,
                 QStringLiteral("Sorry, GoldMine 6 and older are NOT supported.."));
    }
};

// QTEST_MAIN makes the application object and runs every test slot of TestFrmMain.
QTEST_MAIN(TestFrmMain)
#include "TestFrmMain.moc"
