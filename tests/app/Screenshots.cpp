// ruvelo-screenshots FOLDER: drives the real windows over a fresh stand-in
// store and a 300-row workbook, as an operator would, and saves what the
// screen shows at each step as a PNG in FOLDER. Run it on a display of its
// own (scripts/screenshots starts one with Xvfb).

#include "app/CheckSummary.h"
#include "app/FrmMain.h"
#include "app/QtPrompts.h"
#include "mapping/FrmMappings.h"
#include "support/StoreFixture.h"
#include "support/XlsxBuilder.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QHelpEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>

#include <cstdio>
#include <functional>

namespace {

// The folder the shots go to, set once from the command line.
QString g_folder;
// Counts shots that could not be written and windows that did not become active or exposed; any
// count turns the exit code to 1.
int g_failures = 0;

// What the screen shows of the window, as the operator sees it.
void shoot(QWidget &window, const QString &name, const QRect &area = QRect())
{
    QTest::qWait(300); // the window system paints
    // Without an area, the whole frame, title bar included, is grabbed; an area lets the caller
    // take in a tool tip lying outside the window.
    const QRect frame = area.isValid() ? area : window.frameGeometry();
    // Grabbing from the screen rather than rendering the widget captures what the window system
    // painted, popups and tips included.
    const QPixmap shot =
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const QString path = QDir(g_folder).filePath(name);
    if (!shot.save(path)) {
        std::fprintf(stderr, "ruvelo-screenshots: cannot write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// Runs act once a window of the given kind is shown (a modal one blocks the
// caller that opened it).
template <typename Window> void whenShown(const std::function<void(Window &)> &act)
{
    // The timer is heap-allocated and outlives this call: a modal window runs its own event loop,
    // and the timer fires inside it every 20 ms. It is stopped and deleted before act runs, so act
    // runs once even if act opens another loop; if no such window ever shows, the timer keeps
    // polling.
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = qobject_cast<Window *>(widget);
            if (window && window->isVisible()) {
                poll->stop();
                poll->deleteLater();
                act(*window);
                return;
            }
        }
    });
    poll->start();
}

QString workbook(const QString &folder, const QStringList &known)
{
    QList<QVariantList> rows{{"Firma", "Name", "E-Mail", "Tel.", "PLZ", "Ort", "Job title",
                              "Remarks", "Interesse", "Stand"}};
    const QStringList interests{"Pumps", "Valves, seals", "Service contract", "Spare parts"};
    const QStringList cities{"Berlin", "Hamburg", "Leipzig", "Bremen", "Dresden"};
    // Rows 1 to 300 with planted cases, later rules winning: every tenth row takes a known address
    // (row 10 takes known.at(1), known2); rows 7 and 150 give n/a; rows 12, 140 and 260 repeat row
    // 3's contact3 address; row 33 has no @.
    for (int row = 1; row <= 300; ++row) {
        QString email = QStringLiteral("contact%1@example.com").arg(row);
        if (row % 10 == 0)
            email = known.at((row / 10) % known.size());
        if (row == 7 || row == 150)
            email = QStringLiteral("n/a");
        if (row == 12 || row == 140 || row == 260)
            email = QStringLiteral("contact3@example.com");
        if (row == 33)
            email = QStringLiteral("sales at example.com");
        QString company = QStringLiteral("Example Trading %1 GmbH").arg(row);
        // Rows 25 and 95 carry a company name far longer than the others.
        if (row == 25 || row == 95)
            company =
                QStringLiteral("Internationale Handelsgesellschaft f\u00fcr Maschinenbau mbH");
        // Remarks fall on every fourth row and Interesse on odd rows, leaving empty cells
        // elsewhere; phone and postcode differ on each row.
        rows.append({company, QStringLiteral("Person %1").arg(row), email,
                     QStringLiteral("+49 30 %1").arg(5550000 + row),
                     QStringLiteral("%1").arg(10000 + row * 7), cities.at(row % cities.size()),
                     row % 3 == 0 ? QStringLiteral("Buyer") : QStringLiteral("Engineer"),
                     row % 4 == 0 ? QVariant(QStringLiteral("Met at the fair")) : QVariant(),
                     row % 2 == 0 ? QVariant() : QVariant(interests.at(row % interests.size())),
                     QStringLiteral("Hall %1").arg(row % 6 + 1)});
    }
    const QString path = QDir(folder).filePath(QStringLiteral("Fair 2026.xlsx"));
    // A second sheet, Old list, gives the sheet chooser more than one entry.
    writeXlsx(path, {XlsxSheet{QStringLiteral("Contacts"), rows},
                     XlsxSheet{QStringLiteral("Old list"), {{"Email"}, {"x@example.com"}}, true}});
    return path;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // The usage error returns 2, distinct from the 1 of a failed run.
    if (argc != 2) {
        std::fprintf(stderr, "usage: ruvelo-screenshots FOLDER\n");
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_folder);

    StoreFixture store;
    if (!store.ok()) {
        std::fprintf(stderr, "ruvelo-screenshots: the stand-in store could not be made\n");
        return 1;
    }
    QStringList known;
    // Five contacts stored up front, so the workbook's tenth rows match contacts already there.
    for (int i = 1; i <= 5; ++i) {
        known.append(QStringLiteral("known%1@example.com").arg(i));
        store.addContact({{QStringLiteral("Email"), known.last()},
                          {QStringLiteral("CONTACT"), QStringLiteral("Known %1").arg(i)}});
    }
    // The temporary folder lives until main returns, so the workbook stays on disk through the
    // whole run.
    QTemporaryDir folder;
    const QString book = workbook(folder.path(), known);

    app::QtPrompts prompts;
    app::FrmMain window(store.api(), prompts);
    prompts.setFont(window.font());
    prompts.setParent(&window);
    // The chooser returns the workbook without a dialog. In the end-to-end test, closing the
    // window calls the end hook once; here the hook does nothing.
    window.setFileChooser([&book](QWidget *) { return book; });
    window.setEndProgram([] {});
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    // Browse loads the workbook; the e-mail column is picked by its header text, not its position.
    window.findChild<QPushButton *>(QStringLiteral("btnBrowse"))->click();
    auto *emailColumn = window.findChild<QComboBox *>(QStringLiteral("cmbEmailCol"));
    emailColumn->setCurrentIndex(emailColumn->findText(QStringLiteral("E-Mail")));
    shoot(window, QStringLiteral("main-window.png"));
    auto *sheets = window.findChild<QComboBox *>(QStringLiteral("cmbSheet"));
    // The list stays open while the shot is taken, then is closed so it does not cover later
    // shots.
    sheets->showPopup();
    shoot(window, QStringLiteral("main-window-sheets.png"));
    sheets->hidePopup();
    // The "?" warning's tip, wrapped, with the pointer resting on it.
    auto *question = window.findChild<QWidget *>(QStringLiteral("Label3"));
    // Tool tips show only for an active window; a window that does not activate is counted as a
    // failure, yet the run goes on.
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        ++g_failures;
    // The pointer is put where the help event says it is, and the wait lets its moves arrive
    // first, so the tip is not hidden as the pointer settles.
    QCursor::setPos(question->mapToGlobal(QPoint(8, 12)));
    QTest::qWait(500); // the pointer's moves reach the window first
    // Sending the help event directly shows the tip without waiting out the hover delay.
    QHelpEvent help(QEvent::ToolTip, QPoint(8, 12), question->mapToGlobal(QPoint(8, 12)));
    QCoreApplication::sendEvent(question, &help);
    QTest::qWait(200);
    // The shot covers the window and any visible tool-tip label, joined into one rectangle.
    QRect shown = window.frameGeometry();
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible())
            shown |= top->frameGeometry();
    }
    shoot(window, QStringLiteral("main-window-warning.png"), shown);
    QToolTip::hideText();
    // The pointer is parked at the window's top-right corner, so no tip appears in later shots.
    QCursor::setPos(window.mapToGlobal(QPoint(window.width() - 4, 4)));

    // Match all, then a column selected to see its first values.
    whenShown<mapping::FrmMappings>([](mapping::FrmMappings &mappings) {
        mappings.findChild<QPushButton *>(QStringLiteral("btnMatchAll"))->click();
        auto *excel = mappings.findChild<QListWidget *>(QStringLiteral("lstExcel"));
        // Interesse is selected so the shot shows that column's first values.
        const QList<QListWidgetItem *> interest =
            excel->findItems(QStringLiteral("Interesse"), Qt::MatchExactly);
        if (!interest.isEmpty())
            excel->setCurrentItem(interest.first());
        shoot(mappings, QStringLiteral("mapping-window.png"));
        mappings.findChild<QPushButton *>(QStringLiteral("Command2"))->click();
    });
    window.findChild<QPushButton *>(QStringLiteral("btnMap"))->click();

    // A check, its problems by kind, one group open and a long one selected.
    window.findChild<QPushButton *>(QStringLiteral("btnCheck"))->click();
    // checkSummary may give null; then the summary and problem shots are skipped.
    if (app::CheckSummary *summary = window.checkSummary()) {
        shoot(*summary, QStringLiteral("check-summary.png"));
        summary->showProblems();
        if (app::ProblemList *list = summary->problemList()) {
            if (!QTest::qWaitForWindowExposed(list))
                ++g_failures;
            QTreeView *tree = list->tree();
            // The first group is opened and its first child selected, so the shot shows one
            // problem selected inside its group.
            const QModelIndex first = tree->model()->index(0, 0);
            tree->expand(first);
            tree->setCurrentIndex(tree->model()->index(0, 0, first));
            shoot(*list, QStringLiteral("problems.png"));
            list->close();
        }
        summary->close();
    }
    shoot(window, QStringLiteral("main-window-checked.png"));

    // The run and its closing message.
    whenShown<QMessageBox>([](QMessageBox &box) {
        shoot(box, QStringLiteral("closing-message.png"));
        box.accept();
    });
    window.findChild<QPushButton *>(QStringLiteral("btnImport"))->click();
    shoot(window, QStringLiteral("main-window-after-run.png"));
    // Nonzero when any shot could not be written or a window did not come up.
    return g_failures == 0 ? 0 : 1;
}
