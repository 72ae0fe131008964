/*
 * Turns the current row of a run plan's sheet into what the run and the check both need. prepare
 * gives the row's numbers and its cleaned e-mail address. values gives every mapped value,
 * together with the problems the API would have with it. Both read cells through cellText, which
 * reads the plan's row source as it stands, so the caller must move that source to the row first.
 * The class keeps references to the plan, the options and the API, so those must outlive it.
 */
#include "import/RowPreparation.h"

#include "excel/Workbook.h"
#include "goldmine/ApiText.h"
#include "goldmine/GoldMineApi.h"
#include "import/EmailAddress.h"
#include "import/Preflight.h"

namespace import {

QString TooLong::text() const
{
    return QStringLiteral("%1: %2 characters, %3 holds %4")
        .arg(column)
        .arg(length)
        .arg(field)
        .arg(width);
}

bool removeNulCharacters(QString &value)
{
    // The contains check gives the return value: it is true only when at least one NUL was there
    // to remove, and values() uses that to fill nulColumns.
    if (!value.contains(QChar(u'\0')))
        return false;
    value.remove(QChar(u'\0'));
    return true;
}

bool hasControlCharacters(const QString &value)
{
    for (const QChar c : value) {
        const char16_t unit = c.unicode();
        // Each UTF-16 unit is tested. Units below 0x20 other than TAB, CR and LF are flagged, and
        // so is DEL (0x7F). A cell holding 0x07 is flagged, while one holding only line breaks is
        // not. Units above 0x7F are never flagged.
        if ((unit < 0x20 && unit != u'\t' && unit != u'\r' && unit != u'\n') || unit == 0x7F)
            return true;
    }
    return false;
}

RowPreparation::RowPreparation(const RunPlan &plan, const ImportOptions &options,
                               const goldmine::GoldMineApi &api)
    : m_plan(plan)
    , m_options(options)
    , m_api(api)
{}

QString RowPreparation::cellText(int column) const
{
    const std::vector<QVariant> &values = m_plan.rows->values();
    // A negative or out-of-range column gives empty text instead of failing, so a row shorter than
    // the mapping reads as empty cells.
    if (column < 0 || size_t(column) >= values.size())
        return {};
    return excel::VariantToText(values[size_t(column)]);
}

PreparedRow RowPreparation::prepare(int64_t count) const
{
    PreparedRow row;
    row.count = count;
    const int sheetRow = m_plan.rows->sheetRow();
    // When the row source gives no sheet row number (0 or less), count + 1 is used instead: the
    // third row begun (count 3) is reported as row 4.
    row.sheetRow = sheetRow > 0 ? sheetRow : count + 1;
    row.emailAsRead = cellText(m_plan.emailColumn);
    const CleanedEmail cleaned = cleanEmail(row.emailAsRead);
    row.emailHadNul = cleaned.hadNul;
    row.emailCleaned = cleaned.changedBeyondSpaces;
    // An address, or an empty result, goes into email. Any other cleaned text goes only into
    // notAnAddress, so email stays empty and the row is never matched or stored by it.
    if (cleaned.isAddress || cleaned.address.isEmpty())
        row.email = cleaned.address;
    else
        row.notAnAddress = cleaned.address;
    // The control check runs on email after the split, so text that is not an address never sets
    // it.
    row.emailHasControl = hasControlCharacters(row.email);
    // The length is counted by goldmine::apiCharacterCount and compared with the e-mail record
    // width. emailTooLong stays empty when the address fits.
    const qsizetype length = goldmine::apiCharacterCount(row.email);
    if (length > goldmine::kEmailRecordWidth) {
        // The message names the column as the options give it, not by the plan's column index.
        row.emailTooLong = QStringLiteral("%1: %2 characters, the e-mail record holds %3")
                               .arg(m_options.emailColumn)
                               .arg(length)
                               .arg(goldmine::kEmailRecordWidth);
    }
    return row;
}

RowValues RowPreparation::values() const
{
    RowValues row;
    row.values.reserve(m_plan.mappings.size());
    for (const PreparedMapping &prepared : m_plan.mappings) {
        const mapping::Mapping &mapping = prepared.mapping;
        // A fixed-text mapping's value is its own source text, and every other mapping reads its
        // resolved column. Problems are listed by column name, which for fixed text is the target
        // field, since it has no workbook column.
        QString value = mapping.isFixedText() ? mapping.source : cellText(prepared.column);
        const QString column = mapping.isFixedText() ? mapping.field : mapping.source;
        // NULs are removed before the other checks and before the value is stored, so neither the
        // later checks nor the API see them. Each list names a column once, even when several
        // mappings read it.
        if (removeNulCharacters(value) && !row.nulColumns.contains(column))
            row.nulColumns.append(column);
        if (hasControlCharacters(value) && !row.controlColumns.contains(column))
            row.controlColumns.append(column);
        if (m_api.losesCharacters(value) && !row.lossyColumns.contains(column))
            row.lossyColumns.append(column);
        // Only the first too-long value is kept, and a width of 0 or less skips the check. For
        // example, 41 characters into width 40 records the column, the field, 41 and 40.
        if (!row.tooLong && prepared.width > 0) {
            const qsizetype length = goldmine::apiCharacterCount(value);
            if (length > prepared.width) {
                row.tooLong =
                    TooLong{mapping.isFixedText() ? QStringLiteral("Fixed text") : mapping.source,
                            mapping.field, length, prepared.width};
            }
        }
        // A fixed text names no column, so its text is its notes text.
        if (mapping.isNotes())
            row.notes = value;
        // Every mapping appends exactly one value, even an empty or flagged one, so values stays
        // aligned with the mapping list. When several mappings are notes, the last one sets notes.
        row.values.append(value);
    }
    return row;
}

} // namespace import
