#include "app/CheckSummary.h"

#include "import/RowReport.h"

#include <QDialogButtonBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace app {

namespace {

using import::ProblemKind;

// One noun and verb for one, another for several: "1 row repeats", "3 rows repeat".
QString counted(qsizetype count, const QString &one, const QString &several)
{
    return QLocale().toString(static_cast<qlonglong>(count)) + QLatin1Char(' ') +
           (count == 1 ? one : several);
}

// The words a kind is exported under.
QString kindName(ProblemKind kind)
{
    switch (kind) {
    case ProblemKind::NulCharacters:
        return QStringLiteral("NUL characters");
    case ProblemKind::ControlCharacters:
        return QStringLiteral("Control characters");
    case ProblemKind::AddressCleaned:
        return QStringLiteral("Address cleaned");
    case ProblemKind::NotAnAddress:
        return QStringLiteral("Not an address");
    case ProblemKind::EmptyAddress:
        return QStringLiteral("No address");
    case ProblemKind::DoubtfulAddress:
        return QStringLiteral("Doubtful address");
    case ProblemKind::RepeatedAddress:
        return QStringLiteral("Repeated address");
    case ProblemKind::TooLong:
        return QStringLiteral("Too long");
    case ProblemKind::LookupFailed:
        return QStringLiteral("Lookup failed");
    case ProblemKind::LossyCharacters:
        return QStringLiteral("Characters lost");
    case ProblemKind::SeveralContacts:
        return QStringLiteral("Several contacts");
    case ProblemKind::NoEmailColumn:
        return QStringLiteral("No e-mail column");
    case ProblemKind::FewAddresses:
        return QStringLiteral("Few addresses");
    case ProblemKind::FieldEmptied:
        return QStringLiteral("Field emptied");
    case ProblemKind::HiddenSheet:
        return QStringLiteral("Hidden sheet");
    case ProblemKind::CellValue:
        return QStringLiteral("Cell value");
    case ProblemKind::RowFault:
        return QStringLiteral("Row not read");
    case ProblemKind::HiddenRows:
        return QStringLiteral("Hidden rows");
    case ProblemKind::TextEncoding:
        return QStringLiteral("Text encoding");
    case ProblemKind::Other:
        break;
    }
    return QStringLiteral("Other");
}

QString messageText(const import::Problem &problem)
{
    if (!problem.failsRow)
        return problem.message;
    // Inside the sentence: "... holds 40 (the row would fail)."
    QString text = problem.message;
    const bool stop = text.endsWith(QLatin1Char('.'));
    if (stop)
        text.chop(1);
    return text + QStringLiteral(" (the row would fail)") +
           (stop ? QStringLiteral(".") : QString());
}

QString rowText(const import::Problem &problem)
{
    // Row 0 is the run as a whole: a missing column, the group's name.
    return problem.row > 0 ? QString::number(problem.row) : QStringLiteral("all");
}

// A problem is shown when its own texts or its group's heading hold the
// filter's words; a group when any of its problems is.
class ProblemFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        if (QSortFilterProxyModel::filterAcceptsRow(row, parent))
            return true;
        return parent.isValid() &&
               QSortFilterProxyModel::filterAcceptsRow(parent.row(), parent.parent());
    }
};

} // namespace

ProblemModel::ProblemModel(QList<import::Problem> problems, QObject *parent)
    : QAbstractItemModel(parent)
    , m_problems(std::move(problems))
{
    // Grouped by what they are, not by their words: every row's message
    // names its own row or value.
    QHash<QString, int> groupOf;
    for (int i = 0; i < m_problems.size(); ++i) {
        const import::Problem &problem = m_problems.at(i);
        const QString key = QString::number(int(problem.kind)) + QLatin1Char('\x1f') +
                            problem.column + QLatin1Char('\x1f') + problem.field;
        auto found = groupOf.constFind(key);
        if (found == groupOf.constEnd()) {
            found = groupOf.insert(key, int(m_groups.size()));
            m_groups.append({problem.kind, problem.column, problem.field, false, {}});
        }
        Group &group = m_groups[*found];
        group.members.append(i);
        group.failsRow = group.failsRow || problem.failsRow;
    }
    std::stable_sort(m_groups.begin(), m_groups.end(), [](const Group &a, const Group &b) {
        if (a.failsRow != b.failsRow)
            return a.failsRow;
        return a.members.size() > b.members.size();
    });
}

const import::Problem *ProblemModel::problemAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() == GroupId)
        return nullptr;
    const Group &group = m_groups.at(qsizetype(index.internalId() - 1));
    return &m_problems.at(group.members.at(index.row()));
}

QString ProblemModel::groupText(int position) const
{
    const Group &group = m_groups.at(position);
    const qsizetype n = group.members.size();
    const QString &column = group.column;
    switch (group.kind) {
    case ProblemKind::RepeatedAddress:
        return counted(n, QStringLiteral("row repeats an earlier address"),
                       QStringLiteral("rows repeat an earlier address"));
    case ProblemKind::TooLong:
        return group.field.isEmpty()
                   ? counted(n, QStringLiteral("address too long for the e-mail record"),
                             QStringLiteral("addresses too long for the e-mail record"))
                   : counted(n, QStringLiteral("value too long for ") + group.field,
                             QStringLiteral("values too long for ") + group.field);
    case ProblemKind::NotAnAddress:
        return counted(n, QStringLiteral("e-mail cell holds text that is no address"),
                       QStringLiteral("e-mail cells hold text that is no address"));
    case ProblemKind::EmptyAddress:
        return counted(n, QStringLiteral("row has no e-mail address"),
                       QStringLiteral("rows have no e-mail address"));
    case ProblemKind::DoubtfulAddress:
        return counted(n, QStringLiteral("address does not look like one"),
                       QStringLiteral("addresses do not look like ones"));
    case ProblemKind::AddressCleaned:
        return counted(n, QStringLiteral("address would be cleaned"),
                       QStringLiteral("addresses would be cleaned"));
    case ProblemKind::NulCharacters:
        return counted(n, QStringLiteral("value in %1 holds NUL characters").arg(column),
                       QStringLiteral("values in %1 hold NUL characters").arg(column));
    case ProblemKind::ControlCharacters:
        return counted(n, QStringLiteral("value in %1 holds control characters").arg(column),
                       QStringLiteral("values in %1 hold control characters").arg(column));
    case ProblemKind::LossyCharacters:
        return counted(
            n, QStringLiteral("value in %1 has characters the code page cannot hold").arg(column),
            QStringLiteral("values in %1 have characters the code page cannot hold").arg(column));
    case ProblemKind::SeveralContacts:
        return counted(n, QStringLiteral("address belongs to several contacts"),
                       QStringLiteral("addresses belong to several contacts"));
    case ProblemKind::LookupFailed:
        return counted(n, QStringLiteral("e-mail lookup failed"),
                       QStringLiteral("e-mail lookups failed"));
    case ProblemKind::CellValue:
        return counted(n, QStringLiteral("cell in %1 does not import as it reads").arg(column),
                       QStringLiteral("cells in %1 do not import as they read").arg(column));
    case ProblemKind::RowFault:
        return counted(n, QStringLiteral("row cannot be read as the header says"),
                       QStringLiteral("rows cannot be read as the header says"));
    case ProblemKind::NoEmailColumn:
    case ProblemKind::FewAddresses:
    case ProblemKind::FieldEmptied:
    case ProblemKind::HiddenSheet:
    case ProblemKind::HiddenRows:
    case ProblemKind::TextEncoding:
    case ProblemKind::Other:
        break;
    }
    // About the run as a whole: its one message says it best.
    if (n == 1)
        return m_problems.at(group.members.first()).message;
    return counted(n, QStringLiteral("other problem"), QStringLiteral("other problems")) +
           (column.isEmpty() ? QString() : QStringLiteral(" in ") + column);
}

QModelIndex ProblemModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    if (!parent.isValid())
        return row < m_groups.size() ? createIndex(row, column, GroupId) : QModelIndex();
    if (parent.internalId() != GroupId || row >= m_groups.at(parent.row()).members.size())
        return {};
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex ProblemModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == GroupId)
        return {};
    return createIndex(int(child.internalId() - 1), 0, GroupId);
}

int ProblemModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_groups.size());
    if (parent.internalId() != GroupId || parent.column() != 0)
        return 0;
    return int(m_groups.at(parent.row()).members.size());
}

int ProblemModel::columnCount(const QModelIndex & /*parent*/) const
{
    return ColumnCount;
}

QVariant ProblemModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (const import::Problem *problem = problemAt(index)) {
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            switch (index.column()) {
            case ProblemColumn:
                return messageText(*problem);
            case ColumnColumn:
                return problem->column;
            case RowColumn:
                return rowText(*problem);
            default:
                return {};
            }
        }
        if (role == SortRole) {
            return index.column() == RowColumn ? QVariant::fromValue(problem->row)
                                               : data(index, Qt::DisplayRole);
        }
        if (role == Qt::TextAlignmentRole && index.column() == RowColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    const Group &group = m_groups.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        if (index.column() == ProblemColumn)
            return groupText(index.row());
        if (index.column() == ColumnColumn)
            return group.column;
        return {};
    }
    if (role == SortRole) {
        // Groups sort by how many problems they hold, or by their kind's name.
        if (index.column() == RowColumn)
            return QVariant::fromValue(qsizetype(group.members.size()));
        if (index.column() == ProblemColumn)
            return kindName(group.kind);
        return group.column;
    }
    if (role == Qt::FontRole && group.failsRow) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return {};
}

QVariant ProblemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ProblemColumn:
        return QStringLiteral("Problem");
    case ColumnColumn:
        return QStringLiteral("Column");
    case RowColumn:
        return QStringLiteral("Row");
    default:
        return {};
    }
}

ProblemList::ProblemList(const QList<import::Problem> &problems, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ProblemList"));
    setWindowTitle(QStringLiteral("Problems Found"));

    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("txtFilter"));
    m_filter->setPlaceholderText(QStringLiteral("Filter: a row, a column or words of a problem"));
    m_filter->setAccessibleName(QStringLiteral("Filter the problems"));
    m_filter->setClearButtonEnabled(true);

    m_model = new ProblemModel(problems, this);
    m_proxy = new ProblemFilter(this);
    m_proxy->setSourceModel(m_model);
    m_proxy->setSortRole(ProblemModel::SortRole);
    m_proxy->setFilterKeyColumn(-1);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_proxy->setRecursiveFilteringEnabled(true);

    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("treProblems"));
    m_tree->setAccessibleName(QStringLiteral("Problems by kind"));
    m_tree->setModel(m_proxy);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The groups' own order (row failures first, then the larger) until a
    // header is clicked.
    m_tree->header()->setSortIndicator(-1, Qt::AscendingOrder);
    m_tree->setSortingEnabled(true);
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(ProblemModel::ProblemColumn, QHeaderView::Stretch);
    m_tree->header()->setSectionResizeMode(ProblemModel::ColumnColumn, QHeaderView::Interactive);
    m_tree->header()->setSectionResizeMode(ProblemModel::RowColumn, QHeaderView::Interactive);
    m_tree->setColumnWidth(ProblemModel::ColumnColumn, 110);
    m_tree->setColumnWidth(ProblemModel::RowColumn, 60);

    // A long message in full, wrapped, for the problem selected.
    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("lblDetail"));
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setMinimumHeight(m_detail->fontMetrics().lineSpacing() * 3);
    m_detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_detail->setFrameShape(QFrame::StyledPanel);
    m_detail->setAccessibleName(QStringLiteral("The selected problem"));
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ProblemList::showDetail);
    connect(m_filter, &QLineEdit::textChanged, this, &ProblemList::setFilter);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_export = buttons->addButton(QStringLiteral("&Export..."), QDialogButtonBox::ActionRole);
    m_export->setObjectName(QStringLiteral("btnExport"));
    m_export->setToolTip(QStringLiteral("Save the problems the list shows as a CSV file"));
    m_export->setEnabled(false);
    connect(m_export, &QPushButton::clicked, this, [this] {
        if (m_exportProblems)
            m_exportProblems(shownProblems());
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_filter);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_detail);
    layout->addWidget(buttons);
    resize(720, 420);
    setMinimumSize(360, 240);
    showDetail();
}

void ProblemList::setFilter(const QString &text)
{
    if (m_filter->text() != text)
        m_filter->setText(text);
    m_proxy->setFilterFixedString(text);
    // A filter is typed to see problems: the groups left open their rows.
    if (!text.isEmpty())
        m_tree->expandAll();
}

QList<import::Problem> ProblemList::shownProblems() const
{
    QList<import::Problem> shown;
    for (int group = 0; group < m_proxy->rowCount(); ++group) {
        const QModelIndex parent = m_proxy->index(group, 0);
        for (int row = 0; row < m_proxy->rowCount(parent); ++row) {
            const QModelIndex index = m_proxy->mapToSource(m_proxy->index(row, 0, parent));
            shown.append(*m_model->problemAt(index));
        }
    }
    return shown;
}

void ProblemList::setExport(ProblemExport exportProblems)
{
    m_exportProblems = std::move(exportProblems);
    m_export->setEnabled(bool(m_exportProblems));
}

QString ProblemList::detailText() const
{
    return m_detail->text();
}

void ProblemList::showDetail()
{
    const QModelIndex current = m_proxy->mapToSource(m_tree->currentIndex());
    if (!current.isValid()) {
        m_detail->setText(QStringLiteral("Select a problem to read it whole; open a group to see "
                                         "its rows."));
        return;
    }
    const import::Problem *problem = m_model->problemAt(current);
    if (!problem) {
        m_detail->setText(m_model->groupText(current.row()));
        return;
    }
    QString where = problem->row > 0 ? QStringLiteral("Row %1").arg(problem->row)
                                     : QStringLiteral("The whole run");
    // A message that starts with its column names it already.
    if (!problem->column.isEmpty() &&
        !problem->message.startsWith(problem->column + QLatin1Char(':')))
        where += QStringLiteral(", ") + problem->column;
    m_detail->setText(where + QStringLiteral(": ") + messageText(*problem));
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
    m_showProblems->setEnabled(!m_problems.isEmpty());
    // What updates would change, field by field, beside the problems.
    QStringList changes;
    for (const import::ContactChanges &contact : summary.changes)
        changes.append(contact.text());
    m_showChanges =
        buttons->addButton(QStringLiteral("Show &changes"), QDialogButtonBox::ActionRole);
    m_showChanges->setObjectName(QStringLiteral("btnShowChanges"));
    m_showChanges->setEnabled(!changes.isEmpty());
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
        list->open();
    });
    QPushButton *close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setDefault(true);
    connect(m_showProblems, &QPushButton::clicked, this, &CheckSummary::showProblems);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(buttons);
    setAttribute(Qt::WA_DeleteOnClose);
}

QString CheckSummary::text() const
{
    return m_text->text();
}

void CheckSummary::showProblems()
{
    if (m_problemList) {
        m_problemList->raise();
        m_problemList->activateWindow();
        return;
    }
    m_problemList = new ProblemList(m_problems, this);
    m_problemList->setAttribute(Qt::WA_DeleteOnClose);
    m_problemList->setFont(font());
    m_problemList->setExport(m_export);
    m_problemList->open();
}

QString problemsCsv(const QList<import::Problem> &problems)
{
    QString text =
        import::csvRecord({QStringLiteral("Kind"), QStringLiteral("Row"), QStringLiteral("Column"),
                           QStringLiteral("Problem"), QStringLiteral("Fails the row")},
                          true);
    for (const import::Problem &problem : problems) {
        text += import::csvRecord({kindName(problem.kind), rowText(problem), problem.column,
                                   problem.message,
                                   problem.failsRow ? QStringLiteral("yes") : QStringLiteral("no")},
                                  true);
    }
    return text;
}

} // namespace app
