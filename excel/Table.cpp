/*
 * Reads one sheet as a table: the first row holding a cell names the columns, and the rows after
 * it are handed out one by one. readHeader fixes m_firstColumn and the column count from several
 * sources: the header, the sheet's declared span, and the cells SheetRows read ahead. When these
 * leave the left edge unsure, it also does a second, independent reading. next then places each
 * cell at its column minus m_firstColumn in m_values, adding columns at the right as they appear.
 * ColumnNamer keeps names unique, and findColumn matches exactly, then ignoring case, rereading
 * the sheet for later columns before it gives up.
 */
#include "excel/Table.h"

#include "excel/CellText.h"
#include "excel/Limits.h"

#include <algorithm>

namespace excel {

namespace {

QString positionName(qsizetype position)
{
    // Positions count from 1, so the third column is F3.
    return QStringLiteral("F%1").arg(position);
}

// The columns of every cell from here to the end of a sheet's runs.
Result<std::optional<ColumnSpan>> scanColumns(SheetCells &cells)
{
    // Stays empty when no runs are left.
    std::optional<ColumnSpan> span;
    RowCells run;
    for (;;) {
        Result<bool> more = cells.nextRun(run);
        if (!more)
            return more.error();
        if (!more.value())
            return span;
        for (const Cell &cell : run.cells) {
            if (!span)
                span = ColumnSpan{cell.column, cell.column};
            span->first = std::min(span->first, cell.column);
            span->last = std::max(span->last, cell.column);
        }
    }
}

// The columns of every cell of a sheet, from a reading of its own.
Result<std::optional<ColumnSpan>> scanColumnsAgain(const SheetRows &rows)
{
    // A reopened reading, so the rows being handed out keep their place.
    auto again = rows.reopen();
    if (!again)
        return again.error();
    return scanColumns(*again.value());
}

void widen(int &first, int &last, const std::optional<ColumnSpan> &span)
{
    if (!span)
        return;
    first = std::min(first, span->first);
    last = std::max(last, span->last);
}

} // namespace

QStringList ColumnNamer::nameAll(const std::vector<QString> &headerTexts)
{
    // Every wanted name is marked taken before any is given, so a suffix never takes a later
    // header's name. Headers Id, Id, Id1 give Id, Id2, Id1, where naming in one pass would give
    // Id, Id1, Id11.
    QStringList wanted;
    wanted.reserve(qsizetype(headerTexts.size()));
    for (size_t i = 0; i < headerTexts.size(); ++i)
        wanted.append(headerTexts[i].isEmpty() ? positionName(qsizetype(i) + 1) : headerTexts[i]);
    for (const QString &name : std::as_const(wanted))
        m_taken.insert(name);
    QStringList names;
    names.reserve(wanted.size());
    for (const QString &name : std::as_const(wanted))
        names.append(unique(name));
    return names;
}

QString ColumnNamer::nameAnother(int position)
{
    // Marked taken like a header's name, so no suffix made later can equal it.
    const QString wanted = positionName(position);
    m_taken.insert(wanted);
    return unique(wanted);
}

QString ColumnNamer::unique(const QString &wanted)
{
    if (!m_used.contains(wanted)) {
        m_used.insert(wanted);
        return wanted;
    }
    // Numbers below the one kept for this name were given or wanted already,
    // and names never stop being given or wanted: the search goes on from it.
    int &number = m_nextNumber[wanted];
    // Example: a second Id tries Id1 (taken), then Id2, returns it and leaves 3 as the start for
    // the next Id.
    number = std::max(number, 1);
    for (;; ++number) {
        QString candidate = wanted + QString::number(number);
        if (!m_used.contains(candidate) && !m_taken.contains(candidate)) {
            m_used.insert(candidate);
            ++number;
            return candidate;
        }
    }
}

QStringList makeColumnNames(const std::vector<QString> &headerTexts)
{
    // A fresh namer, so names given in other calls never count as used.
    ColumnNamer namer;
    return namer.nameAll(headerTexts);
}

Result<std::unique_ptr<SheetTable>> SheetTable::open(WorkbookFile &workbook, int sheet)
{
    std::unique_ptr<SheetTable> table(new SheetTable);
    // Only the header is read here; the rows come later through next.
    Result<void> header = table->readHeader(workbook, sheet, false);
    if (!header)
        return header.error();
    return table;
}

Result<QStringList> SheetTable::readColumnNames(WorkbookFile &workbook, int sheet)
{
    SheetTable table;
    // Reads every row to learn the full column span, then keeps only the names.
    Result<void> header = table.readHeader(workbook, sheet, true);
    if (!header)
        return header.error();
    return table.m_names;
}

Result<void> SheetTable::readHeader(WorkbookFile &workbook, int sheet, bool wholeSheet)
{
    auto cells = workbook.openSheet(sheet);
    if (!cells)
        return cells.error();
    m_rows = std::make_unique<SheetRows>(std::move(cells.value()));
    Result<bool> row = m_rows->next(m_row);
    if (!row)
        return row.error();
    if (!row.value()) {
        m_done = true; // an empty sheet: no columns, no rows
        m_allColumnsKnown = true;
        return {};
    }
    RowCells header = std::move(m_row);
    m_row = {};
    // Starts above any column index so that the first cell lowers it.
    int first = limits::maxColumns;
    int last = -1;
    for (const Cell &cell : header.cells) {
        first = std::min(first, cell.column);
        last = std::max(last, cell.column);
    }
    const std::optional<ColumnSpan> declared = m_rows->declaredColumns();
    widen(first, last, declared);
    // The cells read ahead: the whole sheet when it is small.
    widen(first, last, m_rows->columnsSeen());
    // True when SheetRows held the whole sheet before handing out the header.
    m_allColumnsKnown = m_rows->readToEnd();
    // Only readColumnNames asks for this. The remaining rows are read through this same SheetRows
    // and dropped once their columns are noted.
    if (!m_allColumnsKnown && wholeSheet) {
        RowCells rest;
        for (;;) {
            Result<bool> more = m_rows->next(rest);
            if (!more)
                return more.error();
            if (!more.value())
                break;
            for (const Cell &cell : rest.cells) {
                first = std::min(first, cell.column);
                last = std::max(last, cell.column);
            }
        }
        m_allColumnsKnown = true;
    } else if (!m_allColumnsKnown && (!declared || first > 0)) {
        // Nothing says where the columns start, so a column met later could
        // not be put in its place: read the whole sheet for them first.
        auto span = scanColumnsAgain(*m_rows);
        if (!span)
            return span.error();
        widen(first, last, span.value());
        m_allColumnsKnown = true;
    }
    m_firstColumn = first;
    // Example: header cells in columns 2 and 4 with first 2 give three texts. The middle one is
    // empty, so it is named F2.
    std::vector<QString> texts(size_t(last - first + 1));
    for (const Cell &cell : header.cells)
        texts[size_t(cell.column - first)] = VariantToText(cell.value);
    m_names = m_namer.nameAll(texts);
    m_values.resize(texts.size());
    return {};
}

void SheetTable::addColumnsUpTo(int column)
{
    // Each new index is named by its 1-based position. With first 2 and three names, column 6 is
    // index 4, so indices 3 and 4 are added as F4 and F5.
    const int position = column - m_firstColumn;
    while (m_names.size() <= position)
        m_names.append(m_namer.nameAnother(int(m_names.size()) + 1));
    m_values.resize(size_t(m_names.size()));
}

Result<bool> SheetTable::findAllColumns()
{
    if (m_allColumnsKnown)
        return false;
    // Marked before the scan, so the sheet is read again at most once, whatever the scan returns.
    m_allColumnsKnown = true;
    auto span = scanColumnsAgain(*m_rows);
    if (!span)
        return span.error();
    const qsizetype before = m_names.size();
    // Only the right edge is used; m_firstColumn stays as readHeader fixed it.
    if (span.value())
        addColumnsUpTo(span.value()->last);
    return m_names.size() > before;
}

Result<bool> SheetTable::next()
{
    // Only the positions the previous row filled are reset, not the whole row.
    for (int position : m_filled)
        m_values[size_t(position)] = QVariant();
    m_filled.clear();
    while (!m_done) {
        Result<bool> row = m_rows->next(m_row);
        if (!row) {
            // A failed read ends the table, so later calls return false.
            m_done = true;
            return row.error();
        }
        if (!row.value()) {
            m_done = true;
            break;
        }
        for (Cell &cell : m_row.cells) {
            const int position = cell.column - m_firstColumn;
            // The first column is column A or was found by reading the whole
            // sheet: a cell left of it comes from a file changed under us.
            if (position < 0)
                continue;
            // A cell right of the known columns widens the table, naming the new columns by
            // position.
            if (size_t(position) >= m_values.size())
                addColumnsUpTo(cell.column);
            m_values[size_t(position)] = std::move(cell.value);
            m_filled.push_back(position);
        }
        // A row whose cells all lie left of the first column is skipped rather than returned
        // empty.
        if (!m_filled.empty())
            return true;
    }
    return false;
}

namespace {

Result<int> findKnownColumn(const QStringList &names, const QString &name)
{
    // An exact match wins even when others match ignoring case. With names Id and ID, "ID" gives
    // 1, but "id" is ambiguous and reported as "Id, ID".
    const qsizetype exact = names.indexOf(name);
    if (exact >= 0)
        return int(exact);
    QStringList folded;
    int found = -1;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0) {
            folded.append(names.at(i));
            found = int(i);
        }
    }
    if (folded.size() > 1)
        return Error{folded.join(QStringLiteral(", ")), ErrorCode::AmbiguousColumn};
    if (found < 0)
        return Error{name, ErrorCode::NoSuchColumn};
    return found;
}

} // namespace

Result<int> findColumn(SheetTable &table, const QString &name)
{
    Result<int> column = findKnownColumn(table.columnNames(), name);
    // Only a name that is not found leads to rereading; an ambiguous one is returned at once.
    if (column || column.error().code != ErrorCode::NoSuchColumn)
        return column;
    // A column first met below the rows read so far.
    const Result<bool> more = table.findAllColumns();
    if (!more)
        return more.error();
    // When the reread added no column, the first NoSuchColumn error stands.
    return *more ? findKnownColumn(table.columnNames(), name) : column;
}

} // namespace excel
