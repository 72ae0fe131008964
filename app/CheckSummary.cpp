/*
 * Shows what a check found in a dialog: the summary text in a selectable label, plus buttons that
 * open a table of problems and a plain-text list of the changes updates would make. ProblemModel
 * holds its own list of problems and serves it as a read-only three-column table, and ProblemList
 * puts that model in a table view inside a dialog. CheckSummary keeps a copy of the problems so
 * that it can build the table later, when it is asked for. It tracks both child dialogs with
 * guarded pointers, which turn null once a dialog deletes itself on close.
 */
#include "app/CheckSummary.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace app {

namespace {

// Column indices used by data, headerData and the dialog's resize settings; ColumnCount stays last
// so that it equals the number of columns, 3.
enum Column { RowColumn, ColumnColumn, MessageColumn, ColumnCount };

} // namespace

// The list is moved into the member, so the model owns its rows for its whole life.
ProblemModel::ProblemModel(QList<import::Problem> problems, QObject *parent)
    : QAbstractTableModel(parent)
    , m_problems(std::move(problems))
{}

int ProblemModel::rowCount(const QModelIndex &parent) const
{
    // A flat table has no children, so any valid parent gives zero rows.
    return parent.isValid() ? 0 : static_cast<int>(m_problems.size());
}

int ProblemModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProblemModel::data(const QModelIndex &index, int role) const
{
    // Invalid indexes and rows past the end give an empty QVariant.
    if (!index.isValid() || index.row() >= m_problems.size())
        return {};
    const import::Problem &problem = m_problems.at(index.row());
    // Tooltips repeat the display text, so a cut-off message can be read in full on hover, since
    // ProblemList turns word wrap off.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case RowColumn:
            // Row 0 is the run as a whole: a missing column, the group's name.
            return problem.row > 0 ? QString::number(problem.row) : QStringLiteral("all");
        case ColumnColumn:
            return problem.column;
        case MessageColumn:
            // When failsRow is set, a note is appended; for example "bad date" becomes "bad date
            // (the row would fail)".
            return problem.failsRow ? problem.message + QStringLiteral(" (the row would fail)")
                                    : problem.message;
        default:
            return {};
        }
    }
    // Only the Row column is right-aligned, so that its numbers line up.
    if (role == Qt::TextAlignmentRole && index.column() == RowColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant ProblemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // ProblemList hides the vertical header, so only horizontal display text is supplied.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case RowColumn:
        return QStringLiteral("Row");
    case ColumnColumn:
        return QStringLiteral("Column");
    case MessageColumn:
        return QStringLiteral("Problem");
    default:
        return {};
    }
}

ProblemList::ProblemList(const QList<import::Problem> &problems, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ProblemList"));
    setWindowTitle(QStringLiteral("Problems Found"));
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("tblProblems"));
    // The model's parent is the view, so the model is deleted together with the table.
    m_table->setModel(new ProblemModel(problems, m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    // Each row is one text line plus 4 pixels high, which is enough because text never wraps.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    // Row fits its contents, Column starts at 120 pixels and can be dragged, and Problem takes the
    // rest of the width.
    m_table->horizontalHeader()->setSectionResizeMode(RowColumn, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(ColumnColumn, QHeaderView::Interactive);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(ColumnColumn, 120);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addWidget(buttons);
    resize(640, 360);
}

CheckSummary::CheckSummary(const import::ImportSummary &summary, QWidget *parent)
    : QDialog(parent)
    , m_problems(summary.problems)
{
    setObjectName(QStringLiteral("CheckSummary"));
    setWindowTitle(QStringLiteral("Check"));
    m_text = new QLabel(summary.checkText(), this);
    m_text->setObjectName(QStringLiteral("lblSummary"));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *buttons = new QDialogButtonBox(this);
    m_showProblems =
        buttons->addButton(QStringLiteral("Show &problems"), QDialogButtonBox::ActionRole);
    m_showProblems->setObjectName(QStringLiteral("btnShowProblems"));
    // Disabled when there are no problems, so a click can only reach showProblems with a non-empty
    // list.
    m_showProblems->setEnabled(!m_problems.isEmpty());
    // What updates would change, field by field, beside the problems.
    QStringList changes;
    // Each contact's changes become one line of the text shown by "Show changes".
    for (const import::ContactChanges &contact : summary.changes)
        changes.append(contact.text());
    m_showChanges =
        buttons->addButton(QStringLiteral("Show &changes"), QDialogButtonBox::ActionRole);
    m_showChanges->setObjectName(QStringLiteral("btnShowChanges"));
    m_showChanges->setEnabled(!changes.isEmpty());
    // changes is captured by value, so it outlives the constructor. Each click builds a new
    // self-deleting dialog, and m_changeList follows the newest one.
    connect(m_showChanges, &QPushButton::clicked, this, [this, changes] {
        auto *list = new QDialog(this);
        list->setObjectName(QStringLiteral("ChangeList"));
        list->setWindowTitle(QStringLiteral("Changes"));
        list->setAttribute(Qt::WA_DeleteOnClose);
        auto *text = new QPlainTextEdit(changes.join(QLatin1Char('\n')), list);
        text->setObjectName(QStringLiteral("txtChanges"));
        text->setReadOnly(true);
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        auto *layout = new QVBoxLayout(list);
        layout->addWidget(text);
        auto *close = new QDialogButtonBox(QDialogButtonBox::Close, list);
        connect(close, &QDialogButtonBox::rejected, list, &QDialog::reject);
        layout->addWidget(close);
        list->resize(720, 360);
        list->setFont(font());
        m_changeList = list;
        // open() shows the dialog window-modal and returns at once.
        list->open();
    });
    QPushButton *close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("btnClose"));
    // Close is the default button, so Enter closes the summary.
    close->setDefault(true);
    connect(m_showProblems, &QPushButton::clicked, this, &CheckSummary::showProblems);
    // The Close-role button emits rejected, which closes the dialog through reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(buttons);
    // The summary is deleted once it is closed.
    setAttribute(Qt::WA_DeleteOnClose);
}

QString CheckSummary::text() const
{
    return m_text->text();
}

void CheckSummary::showProblems()
{
    // While the list is still open it is brought to the front instead of being opened a second
    // time. Once a closed list has deleted itself the guarded pointer is null, so the next call
    // builds a fresh list.
    if (m_problemList) {
        m_problemList->raise();
        m_problemList->activateWindow();
        return;
    }
    m_problemList = new ProblemList(m_problems, this);
    m_problemList->setAttribute(Qt::WA_DeleteOnClose);
    m_problemList->setFont(font());
    m_problemList->open();
}

} // namespace app
