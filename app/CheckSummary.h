#pragma once

#include "import/ImportRun.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTreeView;

namespace app {

// Hands the problems a list shows to whoever saves them.
using ProblemExport = std::function<void(const QList<import::Problem> &problems)>;

// A check's problems grouped by kind and column, each group with its count,
// and under it the problems themselves by row. Groups that fail rows come
// first, then the larger ones.
class ProblemModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column { ProblemColumn, ColumnColumn, RowColumn, ColumnCount };
    // What a header click sorts by: a group's count, a problem's row.
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit ProblemModel(QList<import::Problem> problems, QObject *parent = nullptr);

    // The problem an index shows; null for a group.
    const import::Problem *problemAt(const QModelIndex &index) const;
    // A group's heading: "16,366 rows repeat an earlier address".
    QString groupText(int group) const;

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Group
    {
        import::ProblemKind kind;
        QString column;
        QString field;
        bool failsRow = false;
        QList<int> members; // positions in m_problems, in row order
    };
    // Problems carry their group's position plus one in the internal id;
    // groups carry 0.
    static constexpr quintptr GroupId = 0;

    QList<import::Problem> m_problems;
    QList<Group> m_groups;
};

// The list of a check's problems: grouped, filtered by what is typed, sorted
// by a header click, each problem's whole text shown when it is selected.
class ProblemList : public QDialog
{
    Q_OBJECT

public:
    ProblemList(const QList<import::Problem> &problems, QWidget *parent = nullptr);

    QTreeView *tree() const { return m_tree; }
    // Shows only the problems (and groups) whose texts hold the words.
    void setFilter(const QString &text);
    // The problems the list shows, in its order.
    QList<import::Problem> shownProblems() const;
    void setExport(ProblemExport exportProblems);
    // The selected problem's whole text, as the list shows it below itself.
    QString detailText() const;

private:
    void showDetail();

    ProblemModel *m_model = nullptr;
    QSortFilterProxyModel *m_proxy = nullptr;
    QTreeView *m_tree = nullptr;
    QLineEdit *m_filter = nullptr;
    QLabel *m_detail = nullptr;
    QPushButton *m_export = nullptr;
    ProblemExport m_exportProblems;
};

// What a check found: what a run would do, and the problems on request.
class CheckSummary : public QDialog
{
    Q_OBJECT

public:
    CheckSummary(const import::ImportSummary &summary, QWidget *parent = nullptr);

    QString text() const;
    void showProblems();
    // The problem list while it is shown.
    ProblemList *problemList() const { return m_problemList; }
    // What the problem list's "Export..." does.
    void setProblemExport(ProblemExport exportProblems) { m_export = std::move(exportProblems); }
    // The list of what updates would change, while it is shown.
    QDialog *changeList() const { return m_changeList; }

private:
    QList<import::Problem> m_problems;
    QLabel *m_text = nullptr;
    QPushButton *m_showProblems = nullptr;
    QPushButton *m_showChanges = nullptr;
    QPointer<ProblemList> m_problemList;
    ProblemExport m_export;
    QPointer<QDialog> m_changeList;
};

// The problems as CSV for the export: a kind, the row, the column, the
// problem and whether it fails the row, one a line (formulas guarded).
QString problemsCsv(const QList<import::Problem> &problems);

} // namespace app
