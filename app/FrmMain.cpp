/*
 * Main window of the contact importer. The operator picks a workbook, chooses the e-mail column
 * and the match, update and group options, sets up mappings, and then runs an import or a check.
 * runEngine builds an ImportRun that logs back into this window, opens the row report or history
 * record only once the run has passed its checks, and records whether a report can be saved.
 * During a run, log text and the progress caption are held back and painted together from
 * processEvents at most once every ShowProgressEveryMs. Everything except Stop is disabled while
 * the run goes on, and a close request waits until the run stops. ensureMappingWindow creates the
 * mapping window on first need and links its profile options to this window's widgets in both
 * directions.
 */
#include "app/FrmMain.h"

#include "app/CheckSummary.h"
#include "app/RunProgress.h"
#include "excel/Workbook.h"
#include "goldmine/ImportLock.h"
#include "import/OutputFiles.h"
#include "import/RowReport.h"
#include "import/RunHistory.h"
#include "import/RunRecord.h"
#include "import/Undo.h"
#include "mapping/FrmMappings.h"
#include "mapping/Profile.h"
#include "mapping/WindowFont.h"
#include "mapping/WorkbookFailure.h"
#include "ui_FrmMain.h"
#include "util/Prompts.h"
#include "util/Version.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTextBlock>

#include <algorithm>

namespace app {

namespace {

// Layout numbers below are in twips and are divided by this factor; for example, 2640 twips / 15 =
// 176 pixels.
constexpr int TwipsPerPixel = 15;

QPushButton *statusButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    // autoDefault is off, so Enter in the window never presses a status-bar button.
    button->setAutoDefault(false);
    // The status bar is one text line high, and it must not stop the window
    // from shrinking as far as the resize rule lets the log go.
    button->setMaximumHeight(21);
    button->setMinimumWidth(1);
    return button;
}

} // namespace

// The chooser returns this value when nothing is picked, and btnBrowse_Click compares against it.
const QString FrmMain::NoFileChosen = QStringLiteral("*.xls*");
const QString FrmMain::WorkbookFilter =
    QStringLiteral("Workbooks and CSV files (*.xls *.xlsx *.csv);;Excel workbooks (*.xls *.xlsx);;"
                   "CSV files (*.csv);;All files (*)");
const QString FrmMain::UpdateWarningText = QStringLiteral(
    "Values (including blanks) from the incoming data will update mapped fields for e-mail "
    "matched records (including those matched on an additional contact's e-mail address!)");

// Choosing a workbook, showing file dialogs and ending the program are stored as callables. By
// default they show the real dialogs and quit the application.
FrmMain::FrmMain(goldmine::GoldMineApi &api, util::Prompts &prompts, QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::FrmMain>())
    , m_api(api)
    , m_prompts(prompts)
    , m_chooseFile(&FrmMain::chooseWorkbookWithDialog)
    , m_fileDialog(&mapping::showFileDialog)
    , m_endProgram([] { QCoreApplication::quit(); })
{
    mapping::InstallWindowFontSubstitutes();
    ui->setupUi(this);

    // Designer stores whole points only.
    QFont questionFont(QStringLiteral("MS Sans Serif"));
    questionFont.setPointSizeF(13.5);
    questionFont.setBold(true);
    ui->Label3->setFont(questionFont);
    ui->Label3->setToolTip(UpdateWarningText);

    // The fixed layout leaves the status bar as the place for a run's progress
    // and the buttons that go with the log; the status text shows over the bar
    // while the window reads a workbook's structure.
    m_progressBar = new QProgressBar(ui->Status);
    m_progressBar->setObjectName(QStringLiteral("prgRows"));
    // With range 0..1, value 0 and no text, the bar shows empty until setTotal.
    m_progressBar->setRange(0, 1);
    m_progressBar->setValue(0);
    m_progressBar->setFormat(QString());
    m_progressBar->setMaximumHeight(17);
    m_progressBar->setMinimumWidth(1);
    ui->Status->addWidget(m_progressBar, 1);
    m_btnStop = statusButton(QStringLiteral("btnStop"), QStringLiteral("&Stop"), ui->Status);
    m_btnStop->setEnabled(false);
    m_btnStop->setToolTip(QStringLiteral("Stop after the row under way (Esc)"));
    m_btnSaveLog =
        statusButton(QStringLiteral("btnSaveLog"), QStringLiteral("Save &log..."), ui->Status);
    m_btnSaveReport = statusButton(QStringLiteral("btnSaveReport"),
                                   QStringLiteral("Save re&port..."), ui->Status);
    m_btnSaveReport->setEnabled(false);
    m_btnSaveReport->setToolTip(
        QStringLiteral("Save what happened to each row of the last run or check"));
    m_btnUndo =
        statusButton(QStringLiteral("btnUndo"), QStringLiteral("&Undo import..."), ui->Status);
    m_btnUndo->setToolTip(QStringLiteral("Take back what an earlier import did"));
    // Under "Update Mapped Fields on Match", and only with it.
    m_chkKeepValues = new QCheckBox(
        QStringLiteral("&Keep GoldMine's value where the cell is empty"), ui->centralwidget);
    m_chkKeepValues->setObjectName(QStringLiteral("chkKeepValues"));
    // The twips become pixels: x 176, y 129, width 232, height 15.
    m_chkKeepValues->setGeometry(2640 / TwipsPerPixel, 1935 / TwipsPerPixel, 3480 / TwipsPerPixel,
                                 225 / TwipsPerPixel);
    // It stays disabled until chkUpdateMatches is ticked (see chkUpdateMatches_Click).
    m_chkKeepValues->setEnabled(false);
    m_chkKeepValues->setToolTip(
        QStringLiteral("An empty or all-space cell leaves the matched contact's field as it is"));
    // Permanent widgets sit at the right in the order they are added, and temporary status
    // messages do not hide them.
    ui->Status->addPermanentWidget(m_btnStop);
    ui->Status->addPermanentWidget(m_btnSaveLog);
    ui->Status->addPermanentWidget(m_btnSaveReport);
    ui->Status->addPermanentWidget(m_btnUndo);
    ui->Status->setMinimumWidth(1);
    // The chain runs chkUpdateMatches, Check, Stop, Save log, Save report, Undo. The last call
    // moves the keep-values box in right after chkUpdateMatches, ahead of Check.
    setTabOrder(ui->chkUpdateMatches, ui->btnCheck);
    setTabOrder(ui->btnCheck, m_btnStop);
    setTabOrder(m_btnStop, m_btnSaveLog);
    setTabOrder(m_btnSaveLog, m_btnSaveReport);
    setTabOrder(m_btnSaveReport, m_btnUndo);
    setTabOrder(ui->chkUpdateMatches, m_chkKeepValues);

    connect(ui->btnBrowse, &QPushButton::clicked, this, &FrmMain::btnBrowse_Click);
    connect(ui->btnMap, &QPushButton::clicked, this, &FrmMain::btnMap_Click);
    connect(ui->btnImport, &QPushButton::clicked, this, &FrmMain::btnImport_Click);
    connect(ui->btnCheck, &QPushButton::clicked, this, &FrmMain::btnCheck_Click);
    connect(m_btnStop, &QPushButton::clicked, this, &FrmMain::btnStop_Click);
    connect(m_btnSaveLog, &QPushButton::clicked, this, &FrmMain::btnSaveLog_Click);
    connect(m_btnSaveReport, &QPushButton::clicked, this, &FrmMain::btnSaveReport_Click);
    connect(m_btnUndo, &QPushButton::clicked, this, &FrmMain::btnUndo_Click);
    // toggled also fires on setChecked from code, so applyProfileOptions runs these same handlers.
    connect(ui->chkMatch, &QCheckBox::toggled, this, &FrmMain::chkMatch_Click);
    connect(ui->chkUpdateMatches, &QCheckBox::toggled, this, &FrmMain::chkUpdateMatches_Click);
    connect(ui->chkGroup, &QCheckBox::toggled, this, &FrmMain::chkGroup_Click);
    // The caret is placed again after every change to the log, including each flush during a run.
    connect(ui->txtOutput, &QPlainTextEdit::textChanged, this, &FrmMain::txtOutput_Change);
    ui->txtOutput->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->txtOutput, &QWidget::customContextMenuRequested, this, &FrmMain::showLogMenu);

    // The layout has no room for a menu: the About box is on F1.
    m_about = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(m_about, &QShortcut::activated, this, &FrmMain::showAbout);
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape is only enabled while busy. It clicks Stop only if Stop is still enabled, so a second
    // press after a stop request does nothing.
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, [this] {
        if (m_btnStop->isEnabled())
            m_btnStop->click();
    });
    ui->Status->setToolTip(QStringLiteral("Ruvelo %1 (F1: About)").arg(util::version()));
}

FrmMain::~FrmMain() = default;

goldmine::StartupOutcome FrmMain::Form_Load(goldmine::DdeLink &link,
                                            goldmine::ConnectionSettings &settings)
{
    const goldmine::StartupOutcome outcome = goldmine::RunStartup(link, m_api, m_prompts, settings);
    // Only a Ready outcome keeps the lock, the store and the settings. The kept copy of the
    // settings has its password cleared. Any other outcome leaves the members untouched.
    if (outcome == goldmine::StartupOutcome::Ready) {
        m_lock = goldmine::makeImportLock(settings);
        m_store = goldmine::locateStore(settings);
        m_settings = settings;
        m_settings.sPassword.clear();
    }
    return outcome;
}

void FrmMain::setFileDialog(mapping::FileDialog dialog)
{
    m_fileDialog = std::move(dialog);
    // An existing mapping window gets the new dialog as well; one created later gets it in
    // ensureMappingWindow.
    if (m_mappings)
        m_mappings->setFileDialog(m_fileDialog);
}

QString FrmMain::chooseWorkbookWithDialog(QWidget *parent)
{
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(WorkbookFilter);
    dialog.selectFile(NoFileChosen);
    // A cancelled dialog or an empty selection returns NoFileChosen, never an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return NoFileChosen;
    return dialog.selectedFiles().constFirst();
}

void FrmMain::btnBrowse_Click()
{
    const QString chosen = m_chooseFile(this);
    if (chosen == NoFileChosen)
        return;
    ui->txtFilename->setText(chosen);

    m_prompts.setWaitCursor(true);
    ui->Status->showMessage(QStringLiteral("Loading excel structure...'"));
    // repaint makes the status text appear before the workbook is read, because the read blocks
    // the event loop.
    ui->Status->repaint();
    // The combo box is cleared first, so a failed read leaves it empty.
    ui->cmbEmailCol->clear();
    ui->cmbEmailCol->clearEditText();

    excel::Result<QStringList> columns = excel::ReadFirstTableColumns(ui->txtFilename->text());
    if (columns) {
        ui->cmbEmailCol->addItems(*columns);
        // The operator picks or types the column; nothing is preselected.
        ui->cmbEmailCol->setCurrentIndex(-1);
        ui->cmbEmailCol->clearEditText();
        ui->cmbEmailCol->setEnabled(true);
    }
    ui->Status->clearMessage();
    m_prompts.setWaitCursor(false);
    // The failure is reported after the wait cursor and the status text are reset.
    if (!columns)
        mapping::ShowWorkbookFailure(m_prompts, columns.error());
}

void FrmMain::btnMap_Click()
{
    // Mappings are refused only when matching is on and no e-mail column is chosen.
    if (ui->cmbEmailCol->currentText().isEmpty() && ui->chkMatch->isChecked()) {
        m_prompts.messageBox(QStringLiteral("Please select an e-mail address field for matching "
                                            "purposes before setting up mappings!"),
                             QStringLiteral("Opps!"), util::PromptIcon::Information);
        return;
    }
    mapping::FrmMappings &window = ensureMappingWindow();
    // Built from the workbook named here now, which may not be the one the
    // window was last filled from.
    window.refresh(mappingSource());
    // "&Ok" accepts and only hides; the window's own close command rejects and
    // takes the entries with it.
    if (window.exec() != QDialog::Accepted)
        m_mappings.reset();
}

// "::import::" at the start of a line: clang-format takes "import::" there
// for a C++20 module import.
::import::ImportOptions FrmMain::options() const
{
    import::ImportOptions options;
    // Every option is read from the widgets at the moment of the call.
    options.workbookPath = ui->txtFilename->text();
    options.emailColumn = ui->cmbEmailCol->currentText();
    options.match = ui->chkMatch->isChecked();
    options.updateMatches = ui->chkUpdateMatches->isChecked();
    options.keepValuesForEmptyCells = m_chkKeepValues->isChecked();
    options.group = ui->chkGroup->isChecked();
    options.groupName = ui->txtGroupName->text();
    return options;
}

void FrmMain::btnImport_Click()
{
    const import::ImportSummary summary = runEngine(false);
    // runEngine returns only after the run has ended. If a close was asked for during the run, the
    // window closes now instead of reporting.
    if (m_closeAfterRun) {
        // The operator asked to close during the run; it has stopped now.
        m_closeAfterRun = false;
        close();
        return;
    }
    // A run that was refused before it started shows no closing message.
    if (summary.started)
        m_prompts.messageBox(summary.closingText(), util::applicationTitle(),
                             util::PromptIcon::None);
}

void FrmMain::btnCheck_Click()
{
    const import::ImportSummary summary = runEngine(true);
    if (m_closeAfterRun) {
        m_closeAfterRun = false;
        close();
        return;
    }
    if (!summary.started)
        return;
    // The summary opens window-modal without blocking. runEngine closes it before the next run.
    m_checkSummary = new CheckSummary(summary, this);
    m_checkSummary->setFont(font());
    m_checkSummary->open();
}

void FrmMain::btnStop_Click()
{
    if (!m_busy)
        return;
    // The row under way finishes; the engine asks after it.
    m_stopRequested = true;
    // Disabling Stop makes further clicks and Escape do nothing; setBusy(true) turns Stop back on
    // for the next run.
    m_btnStop->setEnabled(false);
}

::import::ImportSummary FrmMain::runEngine(bool check)
{
    // A summary left open from an earlier check is closed, and it deletes itself on close.
    if (m_checkSummary)
        m_checkSummary->close();
    // closeEvent uses this flag to choose between the check and import wording.
    m_checking = check;
    // An import of this workbook into this store that stopped before its end
    // can be gone on with, with its own mappings and options.
    std::optional<import::Journal> resumed;
    // Resuming is offered only for imports with history kept; a check always starts fresh. If the
    // operator agrees, the run takes its options and mappings from the journal, not from the
    // widgets.
    if (!check && import::history::enabled()) {
        std::optional<import::Journal> unfinished =
            import::history::unfinishedRun(ui->txtFilename->text(), m_store.contactDatabase,
                                           m_settings.sSysDir, m_settings.sCommonDir);
        if (unfinished &&
            m_prompts.question(QStringLiteral("The last import of this workbook stopped after row "
                                              "%1. Resume it?")
                                   .arg(unfinished->lastRow()),
                               util::applicationTitle()))
            resumed = std::move(unfinished);
    }
    import::LoggingSink sink(*this);
    import::ImportRun run(m_api, m_prompts, sink);
    // This is null when Form_Load did not reach Ready.
    run.setLock(m_lock.get());
    if (resumed)
        run.setResume(&*resumed);
    const import::ImportOptions runOptions = resumed ? resumed->options : options();
    // Made once the run has passed its checks: a refused run keeps the last
    // run's report for "Save report...".
    std::unique_ptr<import::RowReport> report;
    std::unique_ptr<import::RunRecord> record;
    // The callback captures these locals by reference, and they outlive run.check or run.run. It
    // clears the ready flag first, so a failure while opening outputs leaves Save report off. With
    // history kept, the record supplies the report, the journal and the sink's log target;
    // otherwise a temporary report is used.
    run.setOpenOutputs([&]() -> import::Result<void> {
        m_reportReady = false;
        m_btnSaveReport->setEnabled(false);
        if (import::history::enabled()) {
            import::JournalHeader header;
            header.workbook = runOptions.workbookPath;
            header.sysDir = m_settings.sSysDir;
            header.commonDir = m_settings.sCommonDir;
            header.contactDatabase = m_store.contactDatabase;
            header.options = runOptions;
            header.mappings =
                resumed ? resumed->mappings : ensureMappingWindow().entries().mappings();
            import::Result<std::unique_ptr<import::RunRecord>> made =
                resumed ? import::RunRecord::resume(*resumed)
                        : import::RunRecord::begin(header, check);
            if (!made)
                return made.error();
            record = std::move(*made);
            m_reportPath = record->reportPath();
            run.setReport(&record->report());
            run.setJournal(record->journal());
            sink.setRecord(record.get());
        } else {
            report = openRunReport();
            run.setReport(report.get());
        }
        return {};
    });
    // Mappings are asked for only when the run needs them. A fresh run reads them from the mapping
    // window, which is created first if it is absent.
    const import::MappingsSource mappings = [&] {
        return resumed ? resumed->mappings : ensureMappingWindow().entries().mappings();
    };
    import::ImportSummary summary =
        check ? run.check(runOptions, mappings) : run.run(runOptions, mappings);
    // Outputs are finished only if the callback opened them. A report is saveable only when the
    // run started and finishing succeeded; otherwise the tooltip shows the finishing error.
    if (report || record) {
        const import::Result<void> finished = record ? record->finish() : report->finish();
        m_reportReady = summary.started && finished;
        m_btnSaveReport->setToolTip(
            finished ? QStringLiteral("Save what happened to each row of the last run or check")
                     : finished.error().message);
    }
    m_btnSaveReport->setEnabled(m_reportReady);
    return summary;
}

std::unique_ptr<import::RowReport> FrmMain::openRunReport()
{
    // The temporary folder is made once per window, so each run writes report.csv again in the
    // same place. If the folder is invalid, null is returned and no report is finished afterwards.
    if (!m_reportDir)
        m_reportDir = std::make_unique<QTemporaryDir>();
    if (!m_reportDir->isValid())
        return nullptr;
    m_reportPath = m_reportDir->filePath(QStringLiteral("report.csv"));
    import::Result<std::unique_ptr<import::RowReport>> opened = import::openReport(m_reportPath);
    if (!opened) {
        m_btnSaveReport->setToolTip(opened.error().message);
        return nullptr;
    }
    return std::move(*opened);
}

void FrmMain::btnUndo_Click()
{
    const QString chosen =
        m_fileDialog(this, {false, QStringLiteral("Undo Import"),
                            QStringLiteral("Run reports (report.csv journal.jsonl);;All files (*)"),
                            QString(), import::history::folder()});
    if (chosen.isEmpty())
        return;
    // Whatever file is chosen, the journal is read from that file's run folder under its fixed
    // name.
    const import::Result<import::Journal> journal =
        import::readJournal(import::history::runFolderOf(chosen) + QLatin1Char('/') +
                            QLatin1String(import::history::kJournalName));
    if (!journal) {
        m_prompts.messageBox(journal.error().message, QStringLiteral("Undo Import"),
                             util::PromptIcon::Critical);
        return;
    }
    m_prompts.setWaitCursor(true);
    // Planning only reads through the API; nothing is changed until the operator agrees.
    const import::Result<import::UndoPlan> plan = import::planUndo(m_api, *journal);
    m_prompts.setWaitCursor(false);
    if (!plan) {
        m_prompts.messageBox(plan.error().message, QStringLiteral("Undo Import"),
                             util::PromptIcon::Critical);
        return;
    }
    // Its own check first, in full, then the question.
    for (const QString &line : plan->lines())
        appendLog(line + QStringLiteral("\r\n"));
    flushLog(true);
    const QString summary = plan->summary(false);
    // The question names the workbook's file name and the first 16 characters of the start stamp,
    // with T turned into a space.
    if (!m_prompts.question(
            QStringLiteral("Undo the import of %1 (%2)?\n\nIt %3.")
                .arg(QFileInfo(journal->workbook).fileName(),
                     journal->started.left(16).replace(QLatin1Char('T'), QLatin1Char(' ')),
                     summary),
            QStringLiteral("Undo Import")))
        return;
    // With no lock configured, this counts as success. The lock is held across runUndo and
    // released afterwards even if some steps failed.
    const goldmine::Result<void> locked = m_lock ? m_lock->acquire() : goldmine::Result<void>();
    if (!locked) {
        m_prompts.messageBox(locked.error().message, QStringLiteral("Undo Import"),
                             util::PromptIcon::Critical);
        return;
    }
    // runUndo reports through this window, so its log and progress are buffered and throttled as
    // in a run.
    setBusy(true);
    const import::UndoOutcome outcome = import::runUndo(m_api, *plan, *this);
    setBusy(false);
    if (m_lock)
        m_lock->release();
    if (import::history::enabled()) {
        // The undo gets its own history folder, named "undo of" plus the folder of the run it
        // undoes. A failure to write its report is ignored.
        const import::Result<QString> folder = import::history::newRun(
            QStringLiteral("undo of ") + QFileInfo(journal->path).absoluteDir().dirName());
        if (folder) {
            (void)import::writeUndoReport(folder.value() + QLatin1Char('/') +
                                              QLatin1String(import::history::kReportName),
                                          *plan, &outcome);
        }
    }
    const QString done = plan->summary(true);
    appendLog(done + QStringLiteral(".\r\n"));
    flushLog(true);
    // The first letter is upper-cased and a full stop is added. The Warning icon is used when any
    // undo step failed.
    m_prompts.messageBox(done.left(1).toUpper() + done.mid(1) + QLatin1Char('.'),
                         QStringLiteral("Undo Import"),
                         outcome.failed > 0 ? util::PromptIcon::Warning : util::PromptIcon::None);
}

void FrmMain::btnSaveLog_Click()
{
    const QString path =
        m_fileDialog(this, {true,
                            QStringLiteral("Save Log"),
                            QStringLiteral("Text files (*.txt);;Log files (*.log);;All files (*)"),
                            QStringLiteral("txt"),
                            {}});
    // An empty path means the dialog was cancelled. mayWrite shows any refusal itself.
    if (path.isEmpty() || !mayWrite(path, QStringLiteral("The log"), QStringLiteral("Save Log")))
        return;
    // UTF-8, with the CR LF line ends the import writes.
    writeFile(path, logText().toUtf8(), QStringLiteral("Save Log"));
}

void FrmMain::btnSaveReport_Click()
{
    if (!m_reportReady)
        return;
    const QString path =
        m_fileDialog(this, {true,
                            QStringLiteral("Save Report"),
                            QStringLiteral("CSV files (*.csv);;Excel workbooks (*.xlsx)"),
                            QStringLiteral("csv"),
                            {}});
    if (path.isEmpty() ||
        !mayWrite(path, QStringLiteral("The report"), QStringLiteral("Save Report")))
        return;
    // An .xlsx name converts the CSV report; any other name gets the CSV bytes copied unchanged.
    if (path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) {
        const import::Result<void> converted = import::convertReportToXlsx(m_reportPath, path);
        if (!converted) {
            m_prompts.messageBox(converted.error().message, QStringLiteral("Save Report"),
                                 util::PromptIcon::Critical);
        }
        return;
    }
    QFile report(m_reportPath);
    if (!report.open(QIODevice::ReadOnly)) {
        m_prompts.messageBox(QStringLiteral("The report of the last run cannot be read: %1.")
                                 .arg(report.errorString()),
                             QStringLiteral("Save Report"), util::PromptIcon::Critical);
        return;
    }
    writeFile(path, report.readAll(), QStringLiteral("Save Report"));
}

bool FrmMain::mayWrite(const QString &path, const QString &role, const QString &title)
{
    // The single path is checked against the files to keep for the current workbook and store, and
    // a refusal is shown under the given title.
    const import::Result<void> allowed =
        import::checkOutputs({{path, role}}, import::filesToKeep(ui->txtFilename->text(), m_store));
    if (!allowed)
        m_prompts.messageBox(allowed.error().message, title, util::PromptIcon::Critical);
    return allowed.ok();
}

bool FrmMain::writeFile(const QString &path, const QByteArray &bytes, const QString &title)
{
    // Written beside and renamed into place: a failed save leaves the old file.
    QSaveFile file(path);
    // A failure to open, a short write or a failed commit each lead to the message. Without a
    // commit, QSaveFile throws away its temporary file.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    m_prompts.messageBox(QStringLiteral("%1 cannot be written: %2.").arg(path, file.errorString()),
                         title, util::PromptIcon::Critical);
    return false;
}

void FrmMain::showLogMenu(const QPoint &position)
{
    // exec blocks until the menu closes, and the unique_ptr then deletes the menu.
    std::unique_ptr<QMenu> menu(ui->txtOutput->createStandardContextMenu(position));
    menu->addSeparator();
    QAction *save = menu->addAction(QStringLiteral("Save log..."));
    save->setEnabled(m_btnSaveLog->isEnabled());
    connect(save, &QAction::triggered, this, &FrmMain::btnSaveLog_Click);
    // The one thing kept between runs: each run's report, log and journal.
    QAction *history = menu->addAction(QStringLiteral("Keep a history of runs"));
    history->setCheckable(true);
    history->setChecked(import::history::enabled());
    // The history switch is off during a run, and also when the RUVELO_NO_HISTORY environment
    // variable is set to anything non-empty.
    history->setEnabled(!m_busy && qEnvironmentVariableIsEmpty("RUVELO_NO_HISTORY"));
    history->setToolTip(import::history::folder());
    connect(history, &QAction::toggled, this, [this](bool keep) {
        // A failure to change the setting is shown; the checked state is not restored.
        if (const import::Result<void> set = import::history::setEnabled(keep); !set)
            m_prompts.messageBox(set.error().message, util::applicationTitle(),
                                 util::PromptIcon::Critical);
    });
    menu->exec(ui->txtOutput->viewport()->mapToGlobal(position));
}

void FrmMain::chkMatch_Click()
{
    if (ui->chkMatch->isChecked()) {
        ui->chkUpdateMatches->setEnabled(true);
        return;
    }
    // Unticking Match warns first, then disables Update and clears it. Clearing it fires
    // chkUpdateMatches_Click, which also clears and disables the keep-values box.
    m_prompts.messageBox(
        QStringLiteral("If the Match on Email option is unchecked, all records in the incoming "
                       "excel file will be imported as new records. This may result in duplicate "
                       "records being added to your GoldMine database."),
        QStringLiteral("Match Warning"), util::PromptIcon::None);
    ui->chkUpdateMatches->setEnabled(false);
    ui->chkUpdateMatches->setChecked(false);
}

void FrmMain::chkUpdateMatches_Click()
{
    // Keep-values follows Update and is cleared when Update goes off. The warning appears each
    // time Update is turned on, including from a profile.
    m_chkKeepValues->setEnabled(ui->chkUpdateMatches->isChecked());
    if (!ui->chkUpdateMatches->isChecked())
        m_chkKeepValues->setChecked(false);
    if (ui->chkUpdateMatches->isChecked())
        m_prompts.messageBox(UpdateWarningText, QStringLiteral("Match Update Warning"),
                             util::PromptIcon::None);
}

void FrmMain::chkGroup_Click()
{
    ui->txtGroupName->setEnabled(ui->chkGroup->isChecked());
}

void FrmMain::txtOutput_Change()
{
    // The box holds each CR LF as one block break; the caret goes just before
    // the final CR LF (before the last two characters in CR LF terms). Every
    // step here is constant in the log's length.
    const QTextDocument *document = ui->txtOutput->document();
    // characterCount includes one final separator, hence the -1, and each block break counts as
    // two characters in CR LF terms. For example, "ab" followed by a break gives length 3 and
    // lengthWithCrLf 4; the last block holds only its separator, so the caret goes to 2, just
    // after "ab".
    const int length = document->characterCount() - 1;
    const int lengthWithCrLf = length + document->blockCount() - 1;
    int position = length;
    if (lengthWithCrLf >= 2) {
        const bool endsWithBreak = document->lastBlock().length() == 1;
        position = endsWithBreak ? length - 1 : length - 2;
    }
    QTextCursor caret = ui->txtOutput->textCursor();
    // The cursor is set only when it has moved or has a selection.
    if (caret.position() != position || caret.hasSelection()) {
        caret.setPosition(position);
        ui->txtOutput->setTextCursor(caret);
    }
    ui->txtOutput->ensureCursorVisible();
}

void FrmMain::showAbout()
{
    m_prompts.messageBox(
        QStringLiteral("Ruvelo %1\n\nImports contacts from Excel workbooks into GoldMine.\n"
                       "Built with Qt %2, running on Qt %3.\n\n%4")
            .arg(util::version(), QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion()),
                 import::history::enabled()
                     ? QStringLiteral("Each run's report, log and journal are kept in %1 (the "
                                      "newest %2; the log's menu turns this off).")
                           .arg(import::history::folder())
                           .arg(import::history::kRunsKept)
                     : QStringLiteral("No history of runs is kept (the log's menu turns it on).")),
        QStringLiteral("About Ruvelo"), util::PromptIcon::Information);
}

void FrmMain::Form_Resize()
{
    const QRect outer = frameGeometry();
    // The outer size is stored so that moveEvent can tell when the frame has changed.
    m_outerSize = outer.size();
    // Example: an outer height of 600 pixels is 9000 twips; 9000 - 4155 = 4845, so the log becomes
    // 323 pixels high. A difference of 10 twips or less leaves that side unchanged.
    const int height = outer.height() * TwipsPerPixel;
    const int width = outer.width() * TwipsPerPixel;
    QRect log = ui->txtOutput->geometry();
    if (height - 4155 > 10)
        log.setHeight((height - 4155) / TwipsPerPixel);
    if (width - 335 > 10)
        log.setWidth((width - 335) / TwipsPerPixel);
    ui->txtOutput->setGeometry(log);
}

QString FrmMain::logText() const
{
    QString text = ui->txtOutput->toPlainText();
    // The box breaks lines with LF, so CR LF is restored. Pending text, already in CR LF, is
    // appended so the saved log includes lines not yet shown.
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text + m_pendingLog;
}

void FrmMain::appendLog(const QString &piece)
{
    if (m_busy) {
        // Shown with the next progress, so that a row costs no repaint and
        // no pass over the log.
        m_pendingLog += piece;
        return;
    }
    // Outside a run, each piece is shown at once.
    m_pendingLog += piece;
    flushLog(true);
}

void FrmMain::flushLog(bool all)
{
    if (m_pendingLog.isEmpty())
        return;
    QString text;
    // A partial flush holds back a trailing CR. For example, pending "row 5\r" inserts "row 5" and
    // keeps "\r" to join the next piece's "\n". A full flush inserts everything.
    if (!all && m_pendingLog.endsWith(QLatin1Char('\r'))) {
        // A CR LF split between two pieces would make two line breaks.
        text = m_pendingLog.left(m_pendingLog.size() - 1);
        m_pendingLog = QStringLiteral("\r");
    } else {
        text.swap(m_pendingLog);
    }
    // A partial flush of a lone "\r" leaves nothing to insert.
    if (text.isEmpty())
        return;
    // Text is inserted at the document's end whatever the caret or selection; textChanged then
    // moves the caret.
    QTextCursor end(ui->txtOutput->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
}

void FrmMain::setProgress(const QString &caption)
{
    if (m_busy) {
        // During a run only the latest caption is kept, and showProgress paints it.
        m_pendingCaption = caption;
        m_captionPending = true;
        return;
    }
    ui->lblProgress->setText(caption);
}

void FrmMain::setTotal(int64_t rows)
{
    // setTotal starts the clock and paints at once; rowDone only records the row and leaves
    // painting to processEvents.
    m_total = rows;
    m_rowsDone = 0;
    m_runClock.start();
    showProgress();
}

void FrmMain::rowDone(int64_t row)
{
    m_rowsDone = row;
}

void FrmMain::processEvents()
{
    // Painting is throttled, but events are processed on every call, so Stop and Escape are seen
    // between rows.
    if (m_busy && m_sinceShown.elapsed() >= ShowProgressEveryMs)
        showProgress();
    QCoreApplication::processEvents();
}

void FrmMain::showProgress()
{
    // While busy, the flush is partial to keep a split CR LF together; after the run it is
    // complete.
    flushLog(!m_busy);
    if (m_captionPending) {
        m_captionPending = false;
        ui->lblProgress->setText(m_pendingCaption);
    }
    RunProgress progress;
    progress.done = m_rowsDone;
    progress.total = m_total;
    progress.elapsedMs = m_runClock.isValid() ? m_runClock.elapsed() : 0;
    // The bar range is clamped to int. A total of -1 (unknown, set by setBusy) or 0 gives a
    // maximum of 1, and done is clamped into the range.
    const int maximum = static_cast<int>(std::clamp<int64_t>(m_total, 1, INT32_MAX));
    m_progressBar->setRange(0, maximum);
    m_progressBar->setValue(static_cast<int>(std::clamp<int64_t>(m_rowsDone, 0, maximum)));
    m_progressBar->setFormat(m_busy ? progress.text() : progress.finishedText());
    m_sinceShown.restart();
}

void FrmMain::setBusy(bool busy)
{
    // Calling with the current state does nothing.
    if (busy == m_busy)
        return;
    if (busy) {
        m_busy = true;
        m_stopRequested = false;
        // A total of -1 stands for an unknown total until setTotal.
        m_total = -1;
        m_rowsDone = 0;
        m_runClock.invalidate();
        m_sinceShown.start();
        m_progressBar->setRange(0, 1);
        m_progressBar->setValue(0);
        m_progressBar->setFormat(QString());
    } else {
        // m_busy is cleared before showProgress, so the final flush is complete and the finished
        // text is shown.
        m_busy = false;
        showProgress();
    }
    // The run's lines are not the operator's typing: Undo must not take
    // them back.
    ui->txtOutput->setUndoRedoEnabled(!busy);
    // Everything but Stop is out of reach while a run goes on; what was
    // disabled before stays disabled afterwards.
    ui->centralwidget->setEnabled(!busy);
    m_btnSaveLog->setEnabled(!busy);
    // Save report comes back only when the last run left a report that is ready.
    m_btnSaveReport->setEnabled(!busy && m_reportReady);
    m_btnStop->setEnabled(busy);
    m_escape->setEnabled(busy);
    // F1 does nothing during a run.
    m_about->setEnabled(!busy);
    m_prompts.setWaitCursor(busy);
}

void FrmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void FrmMain::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // The window manager adds its frame after the first resize; the outer size
    // has changed then even though the client area has not.
    if (frameGeometry().size() != m_outerSize)
        Form_Resize();
}

void FrmMain::closeEvent(QCloseEvent *event)
{
    if (m_busy) {
        // The run under way is asked to stop first; the window closes once it
        // has (btnImport_Click and btnCheck_Click see to that).
        event->ignore();
        // Only one question is asked at a time; once a stop has been requested, further close
        // requests are ignored.
        if (m_askingToClose || m_closeAfterRun)
            return;
        m_askingToClose = true;
        const bool stop =
            m_prompts.question(m_checking ? QStringLiteral("Stop the check and close Ruvelo?")
                                          : QStringLiteral("Stop the import and close Ruvelo?"),
                               util::applicationTitle());
        m_askingToClose = false;
        // If the run ended while the question was open, nothing is set, and closing needs a new
        // request.
        if (stop && m_busy) {
            m_closeAfterRun = true;
            btnStop_Click();
        }
        return;
    }
    event->accept();
    // By default this quits the application.
    m_endProgram();
}

mapping::MappingSource FrmMain::mappingSource() const
{
    return {ui->txtFilename->text(), ui->cmbEmailCol->currentText(), ui->chkMatch->isChecked()};
}

mapping::Profile FrmMain::profileOptions() const
{
    mapping::Profile profile;
    profile.emailColumn = ui->cmbEmailCol->currentText();
    profile.match = ui->chkMatch->isChecked();
    profile.updateMatches = ui->chkUpdateMatches->isChecked();
    profile.keepValuesForEmptyCells = m_chkKeepValues->isChecked();
    profile.group = ui->chkGroup->isChecked();
    profile.groupName = ui->txtGroupName->text();
    return profile;
}

void FrmMain::applyProfileOptions(const mapping::Profile &profile)
{
    // An e-mail column that is not among the items becomes the typed text.
    const int index = ui->cmbEmailCol->findText(profile.emailColumn);
    if (index >= 0)
        ui->cmbEmailCol->setCurrentIndex(index);
    else
        ui->cmbEmailCol->setEditText(profile.emailColumn);
    // Set as the operator would tick them, so their warnings and rules apply.
    ui->chkMatch->setChecked(profile.match);
    // Update is set only together with Match, and Keep only with both, which matches what the
    // checkbox handlers allow.
    ui->chkUpdateMatches->setChecked(profile.match && profile.updateMatches);
    m_chkKeepValues->setChecked(profile.match && profile.updateMatches &&
                                profile.keepValuesForEmptyCells);
    ui->chkGroup->setChecked(profile.group);
    ui->txtGroupName->setText(profile.groupName);
}

mapping::FrmMappings &FrmMain::ensureMappingWindow()
{
    // The window is made once and kept until btnMap_Click rejects and resets it. The options link
    // lets the window read this window's options and apply a profile's options to them. Form_Load
    // uses the source as it is at creation; later calls to btnMap_Click refresh it.
    if (!m_mappings) {
        m_mappings = std::make_unique<mapping::FrmMappings>(m_api, m_prompts, this);
        m_mappings->setFileDialog(m_fileDialog);
        m_mappings->setOutputCheck([this](const QString &path) {
            return mayWrite(path, QStringLiteral("The mapping profile"),
                            QStringLiteral("Save Mapping Profile"));
        });
        m_mappings->setOptionsLink({[this] { return profileOptions(); },
                                    [this](const mapping::Profile &profile) {
                                        applyProfileOptions(profile);
                                    }});
        m_mappings->Form_Load(mappingSource());
    }
    return *m_mappings;
}

} // namespace app
