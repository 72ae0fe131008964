/*
 * Reads the first table of a workbook into memory: opens the file, takes the first table's name
 * and column list, then pulls every row in that column order. Any failing step returns its error
 * at once. Each listed column is matched to a sheet position once, on the first row. A column the
 * sheet lacks, or a row too short to reach it, yields a null QVariant.
 */
#include "ReadTable.h"

using namespace excel;

Result<WorkbookTable> readFirstTable(const QString &path)
{
    auto workbook = OpenWorkbook(path);
    if (!workbook)
        return workbook.error();
    WorkbookTable table;
    auto name = GetFirstTableName(*workbook.value());
    if (!name)
        return name.error();
    table.name = name.value();
    auto columns = GetColumnNames(*workbook.value(), table.name);
    if (!columns)
        return columns.error();
    table.columns = columns.value();
    auto rows = OpenSheetRows(*workbook.value(), table.name);
    if (!rows)
        return rows.error();
    SheetTable &sheet = *rows.value();
    std::vector<int> positions; // of the listed columns, found once
    for (;;) {
        const Result<bool> more = sheet.next();
        if (!more)
            return more.error();
        // The end of the rows returns what was collected, so a sheet without rows gives a table
        // with no rows.
        if (!*more)
            return table;
        if (positions.empty()) {
            for (qsizetype i = 0; i < table.columns.size(); ++i) {
                // The table names its columns as the column list does.
                if (sheet.columnNames().value(i) == table.columns.at(i)) {
                    positions.push_back(int(i));
                    continue;
                }
                // Falls back to a lookup by name when the position differs; a column that is not
                // found gets -1 and is then read as null in every row.
                const Result<int> found = findColumn(sheet, table.columns.at(i));
                positions.push_back(found ? *found : -1);
            }
        }
        QVariantList row;
        for (const int position : positions)
            row.append(position >= 0 && size_t(position) < sheet.values().size()
                           ? sheet.values()[size_t(position)]
                           : QVariant());
        table.rows.append(row);
    }
}
