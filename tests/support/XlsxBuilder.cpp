/*
 * Writes test workbooks with libxlsxwriter. Each cell goes to the write call that matches its
 * QVariant type, using two shared date formats and one number format per distinct FormattedNumber
 * code. The file is only written out when the workbook is closed.
 */
#include "support/XlsxBuilder.h"

#include <QDateTime>
#include <QHash>

#include <xlsxwriter.h>

bool writeXlsx(const QString &path, const QList<XlsxSheet> &sheets)
{
    const QByteArray file = path.toLocal8Bit();
    lxw_workbook *workbook = workbook_new(file.constData());
    if (workbook == nullptr)
        return false;
    // Both date formats are made once per workbook and shared by every date cell.
    lxw_format *dateFormat = workbook_add_format(workbook);
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    lxw_format *dateTimeFormat = workbook_add_format(workbook);
    format_set_num_format(dateTimeFormat, "yyyy-mm-dd hh:mm:ss");
    QHash<QString, lxw_format *> numberFormats;
    for (const XlsxSheet &sheet : sheets) {
        const QByteArray name = sheet.name.toUtf8();
        lxw_worksheet *worksheet = workbook_add_worksheet(workbook, name.constData());
        // When the library refuses a sheet, for example for an unusable name, the workbook is
        // still closed and false is returned.
        if (worksheet == nullptr) {
            workbook_close(workbook);
            return false;
        }
        if (sheet.hidden)
            worksheet_hide(worksheet);
        for (int row = 0; row < sheet.rows.size(); ++row) {
            const QVariantList &cells = sheet.rows.at(row);
            for (int column = 0; column < cells.size(); ++column) {
                const QVariant &cell = cells.at(column);
                const auto r = static_cast<lxw_row_t>(row);
                const auto c = static_cast<lxw_col_t>(column);
                switch (cell.typeId()) {
                // An invalid QVariant leaves the cell empty.
                case QMetaType::UnknownType:
                    break;
                case QMetaType::Bool:
                    worksheet_write_boolean(worksheet, r, c, cell.toBool(), nullptr);
                    break;
                case QMetaType::Int:
                case QMetaType::LongLong:
                case QMetaType::Double:
                    worksheet_write_number(worksheet, r, c, cell.toDouble(), nullptr);
                    break;
                case QMetaType::QDate:
                case QMetaType::QDateTime: {
                    // A QDate converts to midnight, so its time fields are zero; milliseconds are
                    // dropped because only whole seconds are written.
                    const QDateTime when = cell.toDateTime();
                    lxw_datetime value{
                        when.date().year(),   when.date().month(),
                        when.date().day(),    when.time().hour(),
                        when.time().minute(), static_cast<double>(when.time().second())};
                    worksheet_write_datetime(worksheet, r, c, &value,
                                             cell.typeId() == QMetaType::QDate ? dateFormat
                                                                               : dateTimeFormat);
                    break;
                }
                default: {
                    // FormattedNumber has a type id known only at run time, so it is matched here
                    // rather than by a case label.
                    if (cell.typeId() == qMetaTypeId<FormattedNumber>()) {
                        const FormattedNumber number = cell.value<FormattedNumber>();
                        // The reference into the hash inserts a null entry on first use, which is
                        // then replaced by a new format, so all cells sharing a code such as
                        // "00000" share one format.
                        lxw_format *&format = numberFormats[number.code];
                        if (format == nullptr) {
                            format = workbook_add_format(workbook);
                            format_set_num_format(format, number.code.toUtf8().constData());
                        }
                        worksheet_write_number(worksheet, r, c, number.value, format);
                        break;
                    }
                    // Any other type is written as its string form.
                    const QByteArray text = cell.toString().toUtf8();
                    worksheet_write_string(worksheet, r, c, text.constData(), nullptr);
                }
                }
            }
        }
    }
    return workbook_close(workbook) == LXW_NO_ERROR;
}
