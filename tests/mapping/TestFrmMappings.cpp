/*
 * Drives the FrmMappings dialog with a fake FieldListApi and ScriptedPrompts, against xlsx files
 * written into a temporary directory. The fake FieldListApi records queries, handles and sizing
 * calls and serves scripted field names. ScriptedPrompts records every message, input and question
 * box and plays back scripted answers. Each test builds a fresh Window, calls load to run
 * Form_Load with a workbook, an e-mail column and a match flag, then picks items, clicks buttons
 * or sends events. It then compares list texts, the entry model via shownEntries, and the recorded
 * prompts. Tests that need real mouse input or painting show the window, and tests of exec() act
 * from zero-delay timers because exec blocks.
 */
#include "mapping/FieldListApi.h"
#include "mapping/FrmMappings.h"
#include "mapping/Profile.h"
#include "support/ScriptedPrompts.h"
#include "support/ShownEntries.h"
#include "support/XlsxBuilder.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

using util::PromptIcon;
using namespace mapping;

// The mapping window over a fake GoldMine and real workbook files.
class TestFrmMappings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Written once in initTestCase and read by most tests. "Email" and "email" differ only in
    // case, which lets the tests check that the e-mail column is skipped case-sensitively.
    QString m_book; // columns Name, Email, company, email, Phone

    // The declaration order matters: api and prompts are built before form, which takes them by
    // reference in its initializer, and are destroyed after it.
    struct Window
    {
        FieldListApi api;
        ScriptedPrompts prompts;
        FrmMappings form{api, prompts};

        // These finders look children up by object name and return null when no child has that
        // name. button() instead aborts the run with qFatal, so a renamed button fails at once
        // instead of crashing later.
        QListWidget *excel() { return form.findChild<QListWidget *>("lstExcel"); }
        QListWidget *goldMine() { return form.findChild<QListWidget *>("lstGoldMine"); }
        QListView *mappings() { return form.findChild<QListView *>("lstMappings"); }
        QCheckBox *clearFields() { return form.findChild<QCheckBox *>("chkClearFields"); }
        QPushButton *map() { return form.findChild<QPushButton *>("btnMap"); }
        QPushButton *button(const char *name)
        {
            auto *found = form.findChild<QPushButton *>(QString::fromLatin1(name));
            if (!found)
                qFatal("no button %s", name);
            return found;
        }

        // The defaults name "Email" as the e-mail column and turn matching on. The filling test
        // shows that this drops "Email", and only "Email", from the workbook list.
        void load(const QString &book, const QString &emailColumn = QStringLiteral("Email"),
                  bool match = true)
        {
            form.Form_Load({book, emailColumn, match});
        }
        // Matching is exact and case-sensitive, and the last of several equal items is taken. A
        // failed QVERIFY2 returns from this helper only, so the calling test goes on. Setting the
        // current item fires the form's selection handling, which is what the preselecting tests
        // rely on.
        void pick(QListWidget *list, const QString &text)
        {
            const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
            QVERIFY2(!found.isEmpty(), qPrintable(text));
            list->setCurrentItem(found.last());
        }
        // Makes the row current in the lstMappings view, using an index taken from the form's own
        // entry model.
        void selectEntry(int row) { mappings()->setCurrentIndex(form.entries().index(row)); }
        // Only a key release is sent, with no press. The deleting tests show that the form acts on
        // the release, and the event goes straight to the view regardless of keyboard focus.
        void keyUp(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
        {
            QKeyEvent release(QEvent::KeyRelease, key, modifiers);
            QCoreApplication::sendEvent(mappings(), &release);
        }
    };

    // Returns the item texts in row order, whether or not they are selected.
    static QStringList texts(const QListWidget *list)
    {
        QStringList result;
        for (int row = 0; row < list->count(); ++row)
            result.append(list->item(row)->text());
        return result;
    }
    // The tool tip the entry list shows over an entry.
    static QString tipOver(Window &w, int row)
    {
        QListView *view = w.mappings();
        const QPoint at = view->visualRect(w.form.entries().index(row)).center();
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &help);
        QString text = QToolTip::text();
        QToolTip::hideText();
        return text;
    }
    // The colours of the text drawn in a row, the background left out.
    static QSet<QRgb> inkColours(const QImage &image, const QRect &row)
    {
        const QRgb background = image.pixel(row.right() - 1, row.center().y());
        QSet<QRgb> colours;
        for (int x = row.left(); x < row.right(); ++x) {
            for (int y = row.top(); y <= row.bottom(); ++y) {
                const QRgb pixel = image.pixel(x, y);
                // Only solid strokes: anti-aliased edges blend with the background.
                if (pixel != background && qAlpha(pixel) == 255 &&
                    qGray(pixel) <= qGray(darkest(image, row, background)))
                    colours.insert(pixel);
            }
        }
        return colours;
    }
    // Starts from the background colour, so a row with nothing darker returns the background
    // itself.
    static QRgb darkest(const QImage &image, const QRect &row, QRgb background)
    {
        QRgb dark = background;
        for (int x = row.left(); x < row.right(); ++x)
            for (int y = row.top(); y <= row.bottom(); ++y)
                if (qGray(image.pixel(x, y)) < qGray(dark))
                    dark = image.pixel(x, y);
        return dark;
    }

    // Returns the texts in selectedItems() order; in single-selection lists this is at most one
    // text.
    static QStringList selectedTexts(const QListWidget *list)
    {
        QStringList result;
        for (const QListWidgetItem *item : list->selectedItems())
            result.append(item->text());
        return result;
    }

private Q_SLOTS:
    // The first row becomes the column names the form lists; the second row only gives the
    // workbook some data.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_book = m_dir.filePath("people.xlsx");
        QVERIFY(writeXlsx(m_book, QList<QVariantList>{
                                      {"Name", "Email", "company", "email", "Phone"},
                                      {"Ann", "ann@example.com", "Acme", "x", "1"},
                                  }));
    }

    // The expected rects are in twips, and captions keep their '&' access-key marks. Captions are
    // compared only for labels and buttons, so the empty captions given for the lists and the
    // group box are never checked.
    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<QString>("caption");
        QTest::newRow("lstExcel") << "lstExcel" << QRect(120, 1440, 2535, 3570) << "";
        QTest::newRow("lstGoldMine") << "lstGoldMine" << QRect(3960, 1440, 2535, 3570) << "";
        QTest::newRow("lstMappings") << "lstMappings" << QRect(120, 6000, 6375, 2985) << "";
        QTest::newRow("btnMap") << "btnMap" << QRect(2880, 1680, 855, 735) << "&MAP!";
        QTest::newRow("Frame1") << "Frame1" << QRect(120, 120, 6375, 855) << "";
        QTest::newRow("Label1") << "Label1" << QRect(120, 240, 6015, 495)
                                << "To add a field mapping, select the excel field on the left "
                                   "and the appropriate GoldMine field on the right and hit the "
                                   "MAP button.";
        QTest::newRow("Label2") << "Label2" << QRect(120, 5640, 2055, 255) << "Defined Mappings:";
        QTest::newRow("Command2") << "Command2" << QRect(5280, 9120, 1095, 495) << "&Ok";
        QTest::newRow("Label3") << "Label3" << QRect(120, 1080, 1815, 255) << "Excel Fields";
        QTest::newRow("Label4") << "Label4" << QRect(3960, 1080, 1815, 255) << "GoldMine Fields";
        QTest::newRow("chkClearFields") << "chkClearFields" << QRect(240, 5160, 5295, 255)
                                        << "&Remove fields from the list after I map them";
    }
    // geometry() is relative to the parent, so Label1 is measured inside Frame1. Scaling pixels by
    // 15 gives twips, so every edge must fall on a whole pixel; a one-pixel shift shows up as 15
    // twips.
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        QFETCH(QString, caption);
        Window w;
        auto *widget = w.form.findChild<QWidget *>(name);
        QVERIFY(widget);
        const QRect pixels = widget->geometry();
        QCOMPARE(QRect(pixels.x() * 15, pixels.y() * 15, pixels.width() * 15, pixels.height() * 15),
                 twips);
        if (auto *label = qobject_cast<QLabel *>(widget))
            QCOMPARE(label->text(), caption);
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            QCOMPARE(button->text(), caption);
    }

    // Runs against the form as constructed, with no load call, so it checks the defaults: the
    // title, the size in twips, a ticked clear-fields box, single selection, no sorting and no
    // entries.
    void windowAndStartState()
    {
        Window w;
        QCOMPARE(w.form.windowTitle(), QStringLiteral("Field Mappings"));
        QCOMPARE(w.form.size() * 15, QSize(6585, 9795));
        QVERIFY(w.clearFields()->isChecked());
        QCOMPARE(w.form.findChild<QLabel *>("Label1")->parent(),
                 w.form.findChild<QGroupBox *>("Frame1"));
        QCOMPARE(w.form.findChild<QLabel *>("Label2")->font().pointSizeF(), 9.75);
        QCOMPARE(w.excel()->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(w.goldMine()->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(!w.excel()->isSortingEnabled());
        QCOMPARE(w.form.entries().count(), 0);

        // Tab order over the controls that take focus.
        QStringList order;
        QWidget *widget = w.excel();
        // Walks the circular focus chain from lstExcel back round to it. Widgets without tab
        // focus, without a name, or named with Qt's internal "qt_" prefix are left out, which
        // leaves the form's own controls in tab order.
        do {
            if (widget->focusPolicy() & Qt::TabFocus && !widget->objectName().isEmpty() &&
                !widget->objectName().startsWith("qt_"))
                order.append(widget->objectName());
            widget = widget->nextInFocusChain();
        } while (widget != w.excel());
        QCOMPARE(order, QStringList({"lstExcel", "lstGoldMine", "lstMappings", "btnMap", "Command2",
                                     "chkClearFields", "btnFixedText", "btnDelete", "btnSave",
                                     "btnLoad"}));
    }

    // The e-mail column is compared case-sensitively: naming "email" skips only the lowercase
    // column. With matching off, or with no column named, every column is listed.
    void filling_data()
    {
        QTest::addColumn<QString>("emailColumn");
        QTest::addColumn<bool>("match");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"Name", "Email", "company", "email", "Phone"};
        QTest::newRow("matching skips the e-mail column")
            << "Email" << true << QStringList{"Name", "company", "email", "Phone"};
        QTest::newRow("other case is not skipped")
            << "email" << true << QStringList{"Name", "Email", "company", "Phone"};
        QTest::newRow("not matching lists every column") << "Email" << false << all;
        QTest::newRow("no e-mail column") << "" << false << all;
    }
    // The workbook list reflects the skip rule, while the field list is the fake's names plus a
    // final "Website". The exact query text is compared, and so are the sizing and closing calls
    // recorded by the fake.
    void filling()
    {
        QFETCH(QString, emailColumn);
        QFETCH(bool, match);
        QFETCH(QStringList, expected);
        Window w;
        w.api.fields = {"ADDRESS1", " CITY ", "COMPANY"};
        w.load(m_book, emailColumn, match);
        QCOMPARE(texts(w.excel()), expected);
        // Read as GoldMine gives them, untrimmed, with Website always last.
        QCOMPARE(texts(w.goldMine()), QStringList({"ADDRESS1", " CITY ", "COMPANY", "Website"}));
        QCOMPARE(w.api.queries,
                 QStringList{"select field_name from contudef where dbfname like 'contact%' and "
                             "field_name<>'ACCOUNTNO' and field_name<>'RECID' order by "
                             "field_name"});
        QCOMPARE(w.api.sizingCounts, QList<int32_t>{2000});
        QCOMPARE(w.api.closed, QList<int32_t>{7});
        QVERIFY(w.prompts.shown().isEmpty());
    }

    // Both a zero and a negative handle count as a failed query. The expected texts differ in that
    // a space precedes 0 but none precedes -3.
    void queryFailureStillOpensWithWebsite_data()
    {
        QTest::addColumn<int>("handle");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0
                              << "Connectivity to GoldMine Unexpectedly LOST!  GoldMine "
                                 "responded: 0";
        QTest::newRow("negative") << -3
                                  << "Connectivity to GoldMine Unexpectedly LOST!  "
                                     "GoldMine responded:-3";
    }
    // A failed query still fills the workbook list and leaves only "Website" in the field list. It
    // shows exactly one critical message, under the title checked below.
    void queryFailureStillOpensWithWebsite()
    {
        QFETCH(int, handle);
        QFETCH(QString, text);
        Window w;
        w.api.fields = {"COMPANY"};
        w.api.fieldQueryHandle = handle;
        w.load(m_book);
        QCOMPARE(texts(w.goldMine()), QStringList{"Website"});
        QCOMPARE(texts(w.excel()), QStringList({"Name", "company", "email", "Phone"}));
        const QList<ScriptedPrompts::Shown> shown = w.prompts.messages();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, text);
        QCOMPARE(shown[0].title, QStringLiteral("GoldMine DDE Record Seek -- Error"));
        QCOMPARE(shown[0].icon, PromptIcon::Critical);
    }

    // Covers four ways the workbook can be unreadable: no path at all, a name that is not a
    // workbook, a file that does not exist, and a file with non-zip content.
    void unreadableWorkbookShowsOneMessage_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty path") << "" << QByteArray();
        QTest::newRow("not a workbook ending") << "notes.txt" << QByteArray("Name\n");
        QTest::newRow("missing file") << "missing.xlsx" << QByteArray();
        QTest::newRow("garbage") << "garbage.xlsx" << QByteArray("not a zip file");
    }
    // The path stays empty for the first row, and a file is written only when content is given, so
    // "missing.xlsx" never exists. The field list is still filled, and exactly one "Data Error"
    // message is shown.
    void unreadableWorkbookShowsOneMessage()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QString path;
        if (!fileName.isEmpty()) {
            path = m_dir.filePath(fileName);
            if (!content.isEmpty()) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(content);
            }
        }
        Window w;
        w.api.fields = {"COMPANY"};
        w.load(path);
        QCOMPARE(w.excel()->count(), 0);
        QCOMPARE(texts(w.goldMine()), QStringList({"COMPANY", "Website"}));
        const QList<ScriptedPrompts::Shown> shown = w.prompts.messages();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("Data Error"));
        QCOMPARE(shown[0].icon, PromptIcon::Critical);
        // A file that is not there is named as such, in the run's words.
        const QString lead = QFile::exists(path) ? QStringLiteral("Can't read the workbook.\n\n")
                                                 : QStringLiteral("Can't find the specified file!");
        QVERIFY2(shown[0].text.startsWith(lead), qPrintable(shown[0].text));
    }

    // Clear-fields is ticked by default, so MAP takes both mapped names out of their lists and
    // leaves nothing selected. For example, mapping Name to CONTACT leaves "company", "email" and
    // "Phone" on the left, because "Email" was already skipped.
    void mapWithClearFields()
    {
        Window w;
        w.api.fields = {"COMPANY", "CONTACT"};
        w.load(m_book);
        w.pick(w.excel(), "Name");
        w.pick(w.goldMine(), "CONTACT");
        w.map()->click();
        QCOMPARE(shownEntries(w.form.entries()), QStringList{"Name\tCONTACT"});
        QCOMPARE(texts(w.excel()), QStringList({"company", "email", "Phone"}));
        QCOMPARE(texts(w.goldMine()), QStringList({"COMPANY", "Website"}));
        QVERIFY(w.excel()->selectedItems().isEmpty());
        QVERIFY(w.goldMine()->selectedItems().isEmpty());

        // Nothing selected: a second MAP does nothing and says nothing.
        w.map()->click();
        QCOMPARE(w.form.entries().count(), 1);
        // Only one side selected: still nothing.
        w.pick(w.goldMine(), "Website");
        w.map()->click();
        QCOMPARE(w.form.entries().count(), 1);

        // Deleting the entry does not give the names back.
        w.selectEntry(0);
        w.keyUp(Qt::Key_Delete);
        QCOMPARE(w.form.entries().count(), 0);
        QCOMPARE(texts(w.excel()), QStringList({"company", "email", "Phone"}));
        QCOMPARE(texts(w.goldMine()), QStringList({"COMPANY", "Website"}));
        QVERIFY(w.prompts.shown().isEmpty());
    }

    // With clear-fields off, both names stay in their lists and stay selected, so a second MAP
    // adds an identical entry.
    void mapWithoutClearFieldsRepeats()
    {
        Window w;
        w.api.fields = {"PHONE1"};
        w.load(m_book);
        w.clearFields()->setChecked(false);
        w.pick(w.excel(), "Phone");
        w.pick(w.goldMine(), "PHONE1");
        w.map()->click();
        w.map()->click();
        QCOMPARE(shownEntries(w.form.entries()), QStringList({"Phone\tPHONE1", "Phone\tPHONE1"}));
        QCOMPARE(selectedTexts(w.excel()), QStringList{"Phone"});
        QCOMPARE(selectedTexts(w.goldMine()), QStringList{"PHONE1"});
    }

    // Picking a workbook name selects the field with the same name, ignoring case. Among several
    // matches the last row wins, which is row 3 here. With no match, an earlier field selection
    // (CITY, row 0) is kept, or nothing is selected if there was none.
    void preselecting_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("excelName");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("expectedRow");
        QTest::newRow("case-insensitive") << QStringList{"CITY", "COMPANY"} << "company"
                                          << "" << 1;
        QTest::newRow("last match wins")
            << QStringList{"COMPANY", "Company", "PHONE1", "company"} << "company"
            << "" << 3;
        QTest::newRow("no match keeps selection") << QStringList{"CITY", "COMPANY"} << "Phone"
                                                  << "CITY" << 0;
        QTest::newRow("no match, no selection") << QStringList{"CITY"} << "Name"
                                                << "" << -1;
    }
    // An expectedRow of -1 means that no field may be selected. The field list is picked before
    // the workbook list, so that preselection runs last.
    void preselecting()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, excelName);
        QFETCH(QString, before);
        QFETCH(int, expectedRow);
        Window w;
        w.api.fields = fields;
        w.load(m_book);
        if (!before.isEmpty())
            w.pick(w.goldMine(), before);
        w.pick(w.excel(), excelName);
        const QList<QListWidgetItem *> selected = w.goldMine()->selectedItems();
        if (expectedRow < 0) {
            QVERIFY(selected.isEmpty());
        } else {
            QCOMPARE(selected.size(), 1);
            QCOMPARE(w.goldMine()->row(selected.first()), expectedRow);
        }
    }

    // Clicking the workbook item that is already current must run preselection again, undoing the
    // manual choice of CITY. Real mouse clicks are needed because re-setting the current item
    // changes nothing.
    void clickingTheSelectedNameAgainPreselects()
    {
        Window w;
        w.api.fields = {"CITY", "COMPANY"};
        w.load(m_book);
        w.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        QListWidget *excel = w.excel();
        const QPoint company =
            excel->visualItemRect(excel->findItems("company", Qt::MatchExactly).first()).center();
        QTest::mouseClick(excel->viewport(), Qt::LeftButton, {}, company);
        QCOMPARE(selectedTexts(w.goldMine()), QStringList{"COMPANY"});
        w.pick(w.goldMine(), "CITY");
        QTest::qWait(QApplication::doubleClickInterval() + 50); // a click, not a double-click
        QTest::mouseClick(excel->viewport(), Qt::LeftButton, {}, company);
        QCOMPARE(selectedTexts(w.goldMine()), QStringList{"COMPANY"});
        w.form.hide();
    }

    // Clear-fields is still ticked for the first mapping, so "company" and COMPANY leave their
    // lists. It is then turned off before the second mapping, in which the plain click on CITY
    // makes it current and the double-click on it maps Phone to CITY.
    void doubleClicksMap()
    {
        Window w;
        w.api.fields = {"CITY", "COMPANY"};
        w.load(m_book);
        w.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));

        // Clicking "company" preselects COMPANY; the double-click maps at once.
        QListWidget *excel = w.excel();
        const QPoint company =
            excel->visualItemRect(excel->findItems("company", Qt::MatchExactly).first()).center();
        QTest::mouseClick(excel->viewport(), Qt::LeftButton, {}, company);
        QTest::mouseDClick(excel->viewport(), Qt::LeftButton, {}, company);
        QCOMPARE(shownEntries(w.form.entries()), QStringList{"company\tCOMPANY"});

        // A double-click in the GoldMine list maps too.
        w.clearFields()->setChecked(false);
        w.pick(w.excel(), "Phone");
        QListWidget *goldMine = w.goldMine();
        const QPoint city =
            goldMine->visualItemRect(goldMine->findItems("CITY", Qt::MatchExactly).first())
                .center();
        QTest::mouseClick(goldMine->viewport(), Qt::LeftButton, {}, city);
        QTest::mouseDClick(goldMine->viewport(), Qt::LeftButton, {}, city);
        QCOMPARE(shownEntries(w.form.entries()), QStringList({"company\tCOMPANY", "Phone\tCITY"}));
        w.form.hide();
    }

    // A null QString row means Cancel, and an empty but non-null one means OK with no text. The
    // test tells them apart with isNull().
    void customMapping_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("typed") << "Acme Ltd"
                               << "/Acme Ltd/\tCOMPANY";
        // An empty text accepted with OK empties the field in every contact.
        QTest::newRow("empty, OK") << ""
                                   << "//\tCOMPANY";
        // Cancel keeps the entry: a lost column would blank every matched contact.
        QTest::newRow("cancelled") << QString() << "company\tCOMPANY";
    }
    // Only "company" is picked before the first MAP; preselection supplies COMPANY. The input
    // answer is scripted before the double-click because the box is asked for while the
    // double-click is handled. An accepted answer moves the entry to the end of the list, while
    // Cancel leaves the order unchanged.
    void customMapping()
    {
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        Window w;
        w.api.fields = {"COMPANY", "CONTACT"};
        w.load(m_book);
        w.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        w.pick(w.excel(), "company");
        w.map()->click();
        w.pick(w.excel(), "Name");
        w.pick(w.goldMine(), "CONTACT");
        w.map()->click();
        QCOMPARE(w.form.entries().count(), 2);

        if (answer.isNull())
            w.prompts.cancelInput();
        else
            w.prompts.answerInput(answer);
        QListView *view = w.mappings();
        const QPoint first = view->visualRect(w.form.entries().index(0)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, first);

        QCOMPARE(w.prompts.shown().size(), 1);
        const ScriptedPrompts::Shown box = w.prompts.shown().first();
        QCOMPARE(box.kind, ScriptedPrompts::Shown::Input);
        QCOMPARE(box.title, QStringLiteral("Custom Mapping"));
        QCOMPARE(box.text, QStringLiteral("Current mapping for the COMPANY field is company: "));
        QVERIFY(!box.masked);
        QCOMPARE(shownEntries(w.form.entries()), answer.isNull()
                                                     ? QStringList({expected, "Name\tCONTACT"})
                                                     : QStringList({"Name\tCONTACT", expected}));
        w.form.hide();
    }

    // Delete removes whatever modifiers are held; Backspace and other keys do not. Keys and
    // modifiers are stored as int for the test table.
    void deleting_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("removes");
        QTest::newRow("Delete") << int(Qt::Key_Delete) << int(Qt::NoModifier) << true;
        QTest::newRow("Shift+Delete") << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl+Delete") << int(Qt::Key_Delete) << int(Qt::ControlModifier) << true;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier) << false;
        QTest::newRow("letter") << int(Qt::Key_D) << int(Qt::NoModifier) << false;
    }
    // Clear-fields is off so that Name can be mapped twice. Removing row 0 must leave only the A2
    // entry.
    void deleting()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, removes);
        Window w;
        w.api.fields = {"A1", "A2"};
        w.load(m_book);
        w.clearFields()->setChecked(false);
        w.pick(w.excel(), "Name");
        w.pick(w.goldMine(), "A1");
        w.map()->click();
        w.pick(w.goldMine(), "A2");
        w.map()->click();
        w.selectEntry(0);
        w.keyUp(key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(shownEntries(w.form.entries()),
                 removes ? QStringList{"Name\tA2"} : QStringList({"Name\tA1", "Name\tA2"}));
    }

    // No fields are scripted, so "Website", which is always listed, is the only field there is. A
    // release with no current entry does nothing, and once an entry is removed there is no current
    // entry, so the third release does nothing. The last constructor argument marks the release as
    // auto-repeated, and the count staying 2 shows that it is ignored.
    void deleteWithoutCurrentEntryDoesNothing()
    {
        Window w;
        w.load(m_book);
        w.clearFields()->setChecked(false);
        w.pick(w.excel(), "Name");
        w.pick(w.goldMine(), "Website");
        w.map()->click();
        w.keyUp(Qt::Key_Delete); // no current entry yet
        QCOMPARE(w.form.entries().count(), 1);
        w.selectEntry(0);
        w.keyUp(Qt::Key_Delete);
        w.keyUp(Qt::Key_Delete); // the removal left no current entry
        QCOMPARE(w.form.entries().count(), 0);

        // A held key repeats releases; only the real release counts.
        w.pick(w.excel(), "Phone");
        w.pick(w.goldMine(), "Website");
        w.map()->click();
        w.map()->click();
        w.selectEntry(0);
        QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(w.mappings(), &repeat);
        QCOMPARE(w.form.entries().count(), 2);
    }

    void okHidesAndEscapeDoesNothing()
    {
        Window w;
        w.load(m_book);
        bool keptOpenByEscape = false;
        bool hiddenByAccessKey = false;
        // exec() blocks, so these steps run from a zero-delay timer inside its event loop. If the
        // window never becomes active, Ok is clicked at once so that exec returns, and the flags
        // stay false so the test fails instead of hanging. The final click also ends exec if the
        // access key did not.
        QTimer::singleShot(0, &w.form, [&] {
            w.form.activateWindow();
            if (!QTest::qWaitForWindowActive(&w.form))
                return w.form.findChild<QPushButton *>("Command2")->click();
            QTest::keyClick(&w.form, Qt::Key_Escape);
            keptOpenByEscape = w.form.isVisible();
            // An access key presses its button with a short animation.
            QTest::keyClick(&w.form, Qt::Key_O, Qt::AltModifier);
            hiddenByAccessKey = QTest::qWaitFor([&] { return !w.form.isVisible(); }, 2000);
            if (w.form.isVisible())
                w.form.findChild<QPushButton *>("Command2")->click();
        });
        // Ok ends exec with Accepted, while close() from the second timer ends it with Rejected.
        QCOMPARE(w.form.exec(), int(QDialog::Accepted));
        QVERIFY(keptOpenByEscape);
        QVERIFY(hiddenByAccessKey);
        QVERIFY(!w.form.isVisible());

        QTimer::singleShot(0, &w.form, [&] { w.form.close(); });
        QCOMPARE(w.form.exec(), int(QDialog::Rejected));
    }

    // The fixed-text button is off until a field is chosen, and it takes Tab focus. Its prompt
    // names the field, and the entry is shown with slashes while its stored source keeps the typed
    // text as is. With clear-fields ticked, the field leaves its list and the button turns off
    // again because no field is selected.
    void fixedTextButton()
    {
        Window w;
        w.api.fields = {"COMPANY", "SOURCE"};
        w.load(m_book);
        QPushButton *fixed = w.button("btnFixedText");
        QVERIFY(!fixed->isEnabled()); // no GoldMine field chosen yet
        QVERIFY(fixed->focusPolicy() & Qt::TabFocus);
        w.pick(w.goldMine(), "SOURCE");
        QVERIFY(fixed->isEnabled());

        w.prompts.answerInput("Trade fair");
        fixed->click();
        QCOMPARE(w.prompts.shown().size(), 1);
        const ScriptedPrompts::Shown box = w.prompts.shown().first();
        QCOMPARE(box.kind, ScriptedPrompts::Shown::Input);
        QCOMPARE(box.title, QStringLiteral("Custom Mapping"));
        QCOMPARE(box.text, QStringLiteral("Fixed text for the SOURCE field of every contact: "));
        QCOMPARE(shownEntries(w.form.entries()), QStringList{"/Trade fair/\tSOURCE"});
        // With "Remove fields ..." ticked the field leaves its list, as after MAP.
        QCOMPARE(texts(w.goldMine()), QStringList({"COMPANY", "Website"}));
        QVERIFY(!fixed->isEnabled());

        // Cancel makes nothing: an empty fixed text would blank the field.
        w.clearFields()->setChecked(false);
        w.pick(w.goldMine(), "COMPANY");
        // No answer is scripted for this box, and the test expects that to act as a cancel: no
        // entry is added and the field list stays as it was.
        fixed->click();
        QCOMPARE(w.form.entries().count(), 1);
        QCOMPARE(texts(w.goldMine()), QStringList({"COMPANY", "Website"}));
        // "/" typed into the text is kept, as a double-click's would be.
        w.prompts.answerInput("Sales/EMEA");
        fixed->click();
        QCOMPARE(shownEntries(w.form.entries()),
                 QStringList({"/Trade fair/\tSOURCE", "/Sales/EMEA/\tCOMPANY"}));
        QCOMPARE(w.form.entries().at(1).source, QStringLiteral("Sales/EMEA"));
    }

    // The delete button is enabled only while an entry is current. Removing row 1 leaves none
    // current, so the button turns off and a second click changes nothing.
    void deleteButton()
    {
        Window w;
        w.api.fields = {"A1", "A2"};
        w.load(m_book);
        w.clearFields()->setChecked(false);
        w.pick(w.excel(), "Name");
        w.pick(w.goldMine(), "A1");
        w.map()->click();
        w.pick(w.goldMine(), "A2");
        w.map()->click();
        QPushButton *remove = w.button("btnDelete");
        QVERIFY(!remove->isEnabled()); // no entry chosen
        w.selectEntry(1);
        QVERIFY(remove->isEnabled());
        remove->click();
        QCOMPARE(shownEntries(w.form.entries()), QStringList{"Name\tA1"});
        // Like the Delete key, it leaves no current entry to take next.
        QVERIFY(!remove->isEnabled());
        remove->click();
        QCOMPARE(w.form.entries().count(), 1);
    }

    // The window must be active for access keys to work. Alt+D reaches the delete button and Alt+F
    // the fixed-text button, and QTRY_COMPARE waits for the delayed press.
    void buttonsAnswerTheirAccessKeys()
    {
        Window w;
        w.api.fields = {"A1", "SOURCE"};
        w.load(m_book);
        w.clearFields()->setChecked(false);
        w.pick(w.excel(), "Name");
        w.pick(w.goldMine(), "A1");
        w.map()->click();
        w.form.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.form));
        w.selectEntry(0);
        QTest::keyClick(&w.form, Qt::Key_D, Qt::AltModifier);
        QTRY_COMPARE(w.form.entries().count(), 0);
        w.pick(w.goldMine(), "SOURCE");
        w.prompts.answerInput("Fair");
        QTest::keyClick(&w.form, Qt::Key_F, Qt::AltModifier);
        QTRY_COMPARE(shownEntries(w.form.entries()), QStringList{"/Fair/\tSOURCE"});
        w.form.hide();
    }

    // The setup leaves three entries: Phone to PHONE1, Name to CONTACT, and the fixed text Acme to
    // COMPANY. Clear-fields is ticked, so the workbook list shrinks to "company" and "email" and
    // the field list to "Website". Picking "company" finds no COMPANY left to preselect. The query
    // count is saved to show later that refresh does not ask for the fields again.
    void refreshFollowsTheWorkbook()
    {
        const QString other = m_dir.filePath("other.xlsx");
        QVERIFY(
            writeXlsx(other, QList<QVariantList>{{"Name", "Mail", "Fax"}, {"Bo", "b@x.y", "1"}}));
        Window w;
        w.api.fields = {"COMPANY", "CONTACT", "PHONE1"};
        w.load(m_book);
        w.pick(w.excel(), "Phone");
        w.pick(w.goldMine(), "PHONE1");
        w.map()->click();
        w.pick(w.excel(), "Name");
        w.pick(w.goldMine(), "CONTACT");
        w.map()->click();
        w.pick(w.goldMine(), "COMPANY");
        w.prompts.answerInput("Acme");
        w.button("btnFixedText")->click();
        w.pick(w.excel(), "company");
        const int queries = w.api.fieldQueries();

        // The same workbook and options: the lists stay as they were.
        w.form.refresh({m_book, "Email", true});
        QCOMPARE(selectedTexts(w.excel()), QStringList{"company"});
        QCOMPARE(texts(w.excel()), QStringList({"company", "email"}));

        // Another workbook: its columns, without the e-mail column and those
        // mapped; the entries stay and the one whose column is gone is marked.
        w.form.refresh({other, "Mail", true});
        QCOMPARE(texts(w.excel()), QStringList{"Fax"});
        QCOMPARE(texts(w.goldMine()), QStringList{"Website"});
        QCOMPARE(w.form.entries().count(), 3);
        QVERIFY(w.form.isMissing(0));            // Phone
        QVERIFY(!w.form.isMissing(1));           // Name is there
        QVERIFY(!w.form.isMissing(2));           // a fixed text needs no column
        QCOMPARE(w.api.fieldQueries(), queries); // GoldMine's fields are not asked again

        // Shown greyed with its mark, the whole entry in its tool tip.
        w.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        QCOMPARE(tipOver(w, 0), QStringLiteral("Phone \u2192 PHONE1\nThe workbook has no column "
                                               "of this name."));
        QCOMPARE(tipOver(w, 1), QStringLiteral("Name \u2192 CONTACT"));
        const QImage image = w.mappings()->viewport()->grab().toImage();
        QCOMPARE(
            inkColours(image, w.mappings()->visualRect(w.form.entries().index(0))),
            QSet<QRgb>{w.mappings()->palette().color(QPalette::Disabled, QPalette::Text).rgb()});
        QCOMPARE(inkColours(image, w.mappings()->visualRect(w.form.entries().index(1))),
                 QSet<QRgb>{w.mappings()->palette().color(QPalette::Normal, QPalette::Text).rgb()});
        w.form.hide();

        // The marked entry can go; the rest stay.
        w.selectEntry(0);
        w.button("btnDelete")->click();
        QCOMPARE(shownEntries(w.form.entries()), QStringList({"Name\tCONTACT", "/Acme/\tCOMPANY"}));

        // The same path rewritten since: read again.
        QVERIFY(writeXlsx(other, QList<QVariantList>{{"Name", "Mail", "Mobile"}}));
        // The modification time is pushed a minute ahead, so the rewrite is seen as a change even
        // where file times are coarse. In the new book Name is mapped and Mail is skipped, which
        // leaves "Mobile".
        QFile(other).setFileTime(QDateTime::currentDateTime().addSecs(60),
                                 QFileDevice::FileModificationTime);
        w.form.refresh({other, "Mail", true});
        QCOMPARE(texts(w.excel()), QStringList{"Mobile"});
    }

    // "Email" is the first column and is skipped by the default options, so the long name is the
    // only one listed. The tool tip must carry the whole name, however wide the view is.
    void longNamesReadInFull()
    {
        const QString wide = m_dir.filePath("wide.xlsx");
        const QString longName =
            QStringLiteral("Company name as written on the trade fair's registration form");
        QVERIFY(writeXlsx(wide, QList<QVariantList>{{"Email", longName}}));
        Window w;
        w.api.fields = {"COMPANY"};
        w.load(wide);
        w.pick(w.excel(), longName);
        w.pick(w.goldMine(), "COMPANY");
        w.map()->click();
        w.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        QCOMPARE(tipOver(w, 0), longName + QStringLiteral(" \u2192 COMPANY"));
        w.form.hide();
    }

    // The first exec closes with no question because nothing has changed. In the second, the
    // change is made inside exec, and with no answer scripted the question counts as No, so
    // close() is refused and Ok ends the run. The third exec starts with that entry already
    // present, so it counts as unchanged. In the fourth, a scripted Yes lets close() go through
    // with Rejected.
    void closingWithChangesAsks()
    {
        Window w;
        w.api.fields = {"COMPANY", "CONTACT"};
        w.load(m_book);

        // Unchanged: closing asks nothing.
        QTimer::singleShot(0, &w.form, [&] { w.form.close(); });
        QCOMPARE(w.form.exec(), int(QDialog::Rejected));
        QVERIFY(w.prompts.shown().isEmpty());

        // Changed, and the operator says No: the window stays.
        bool stayed = false;
        QTimer::singleShot(0, &w.form, [&] {
            w.pick(w.excel(), "Name");
            w.pick(w.goldMine(), "CONTACT");
            w.map()->click();
            stayed = !w.form.close() && w.form.isVisible();
            w.button("Command2")->click();
        });
        QCOMPARE(w.form.exec(), int(QDialog::Accepted));
        QVERIFY(stayed);
        QCOMPARE(w.prompts.shown().size(), 1);
        QCOMPARE(w.prompts.shown()[0].kind, ScriptedPrompts::Shown::Question);
        QCOMPARE(w.prompts.shown()[0].text, QStringLiteral("Discard the changes to the mappings?"));
        QCOMPARE(w.prompts.shown()[0].title, QStringLiteral("Field Mappings"));
        QCOMPARE(w.form.entries().count(), 1);

        // Opened again with that entry: no change yet, no question.
        w.prompts.clear();
        QTimer::singleShot(0, &w.form, [&] { w.form.close(); });
        QCOMPARE(w.form.exec(), int(QDialog::Rejected));
        QVERIFY(w.prompts.shown().isEmpty());

        // Changed, and Yes: closed, as closing always did.
        w.prompts.answerQuestion(true);
        QTimer::singleShot(0, &w.form, [&] {
            w.selectEntry(0);
            w.button("btnDelete")->click();
            w.form.close();
        });
        QCOMPARE(w.form.exec(), int(QDialog::Rejected));
        QCOMPARE(w.prompts.shown().size(), 1);
        QVERIFY(!w.form.isVisible());
    }

    void profileSaveAndLoad()
    {
        const QString path = m_dir.filePath("profile.json");
        Window w;
        w.api.fields = {"COMPANY", "CONTACT"};
        w.load(m_book);
        QList<FileRequest> requests;
        w.form.setFileDialog([&](QWidget *parent, const FileRequest &request) {
            requests.append(request);
            return parent == &w.form ? path : QString();
        });
        Profile applied;
        int applies = 0;
        w.form.setOptionsLink({[] {
                                   Profile options;
                                   options.emailColumn = "Email";
                                   options.updateMatches = true;
                                   options.group = true;
                                   options.groupName = "Fair";
                                   return options;
                               },
                               [&](const Profile &profile) {
                                   applied = profile;
                                   ++applies;
                               }});
        w.pick(w.excel(), "company");
        w.map()->click();
        w.pick(w.goldMine(), "CONTACT");
        w.prompts.answerInput("Someone");
        w.button("btnFixedText")->click();
        w.button("btnSave")->click();
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests[0].save);
        QCOMPARE(requests[0].defaultSuffix, QStringLiteral("json"));
        // readProfile gives a Result that tests true when reading succeeded and gives the Profile
        // through ->. The saved profile holds the options from the link and both entries.
        const mapping::Result<Profile> saved = readProfile(path);
        QVERIFY(saved);
        QCOMPARE(saved->emailColumn, QStringLiteral("Email"));
        QVERIFY(saved->updateMatches && saved->group);
        QCOMPARE(saved->mappings.size(), 2);
        QCOMPARE(applies, 0); // saving changes nothing in the main window

        // Loading replaces the entries and hands the options over.
        w.selectEntry(0);
        w.button("btnDelete")->click();
        // Loading brings back the two saved entries in place of the one left after the delete. It
        // also passes the profile's options to the link exactly once, with no message shown.
        w.button("btnLoad")->click();
        QVERIFY(!requests.last().save);
        QCOMPARE(shownEntries(w.form.entries()),
                 QStringList({"company\tCOMPANY", "/Someone/\tCONTACT"}));
        QCOMPARE(applies, 1);
        QCOMPARE(applied.emailColumn, QStringLiteral("Email"));
        QCOMPARE(applied.groupName, QStringLiteral("Fair"));
        QVERIFY(w.prompts.messages().isEmpty());

        // A file that is no profile says so and changes nothing.
        QFile junk(path);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("{\"format\": \"something else\"}");
        junk.close();
        w.button("btnLoad")->click();
        QCOMPARE(w.form.entries().count(), 2);
        QCOMPARE(applies, 1);
        QCOMPARE(w.prompts.messages().size(), 1);
        QCOMPARE(w.prompts.messages()[0].icon, PromptIcon::Critical);
        QVERIFY(w.prompts.messages()[0].text.contains("not a Ruvelo mapping profile"));

        // Cancelled dialogs do nothing.
        w.form.setFileDialog([](QWidget *, const FileRequest &) { return QString(); });
        w.button("btnLoad")->click();
        w.button("btnSave")->click();
        QCOMPARE(w.form.entries().count(), 2);
        QCOMPARE(w.prompts.messages().size(), 1);
    }

    // The TAB between source and field is drawn as a gap. The source must have ink within 60
    // pixels of the left edge, the stretch from 80 pixels in to just before the middle must be
    // blank, and the field's ink must start at the middle. This assumes that "company" ends before
    // 80 pixels.
    void entriesTabShownAsColumnGap()
    {
        Window w;
        w.api.fields = {"COMPANY"};
        w.load(m_book);
        w.pick(w.excel(), "company");
        w.map()->click();
        w.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        const QImage image = w.mappings()->viewport()->grab().toImage();
        const QRect row = w.mappings()->visualRect(w.form.entries().index(0));
        // Ink in the left half (Excel half) and from the middle on (GoldMine half),
        // and a blank stretch between them.
        auto inked = [&](int from, int to) {
            const QColor background = image.pixelColor(row.right() - 1, row.center().y());
            for (int x = from; x < to; ++x)
                for (int y = row.top(); y <= row.bottom(); ++y)
                    if (image.pixelColor(x, y) != background)
                        return true;
            return false;
        };
        const int middle = row.left() + row.width() / 2;
        QVERIFY(inked(row.left(), row.left() + 60));
        QVERIFY(!inked(row.left() + 80, middle - 4));
        QVERIFY(inked(middle, middle + 60));
        w.form.hide();
    }
};

// The form is a widget, so a full QApplication is needed rather than a core one.
QTEST_MAIN(TestFrmMappings)
#include "TestFrmMappings.moc"
