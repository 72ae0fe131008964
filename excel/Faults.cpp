/*
 * Words file and workbook problems for the operator. Each fault function fills the path, and a
 * reason or detail where it takes one, into a fixed sentence. describeDetail turns a reader's
 * detail error into the matching sentence for the path.
 */
#include "excel/Faults.h"

namespace excel {

namespace fault {

QString missing(const QString &path)
{
    return QStringLiteral("The file does not exist: %1").arg(path);
}

QString unreadable(const QString &path, const QString &reason)
{
    return QStringLiteral("The file cannot be read: %1 (%2)").arg(path, reason);
}

QString notWorkbook(const QString &path)
{
    return QStringLiteral("The file is not an Excel workbook: %1").arg(path);
}

QString encrypted(const QString &path)
{
    return QStringLiteral("The workbook is protected by a password and cannot be read: %1")
        .arg(path);
}

QString oldFormat(const QString &path)
{
    // This is the only sentence that tells the operator what to do next.
    return QStringLiteral("The workbook was saved in an Excel format older than Excel 5.0 and "
                          "cannot be read; open it in Excel and save it as .xls or .xlsx: %1")
        .arg(path);
}

QString damaged(const QString &path, const QString &detail)
{
    return QStringLiteral("The workbook is damaged and cannot be read: %1 (%2)").arg(path, detail);
}

QString unsafe(const QString &path, const QString &detail)
{
    return QStringLiteral("The workbook cannot be read safely: %1 (%2)").arg(path, detail);
}

} // namespace fault

Error describeDetail(const Error &detailError, const QString &path)
{
    switch (detailError.code) {
    // Unsafe and every unlisted code keep the detail's message in parentheses; Encrypted,
    // NotWorkbook and OldFormat are fully told by their own sentence.
    case ErrorCode::Unsafe:
        return Error{fault::unsafe(path, detailError.message), ErrorCode::Unsafe};
    case ErrorCode::Encrypted:
        return Error{fault::encrypted(path), ErrorCode::Encrypted};
    case ErrorCode::NotWorkbook:
        return Error{fault::notWorkbook(path), ErrorCode::NotWorkbook};
    case ErrorCode::OldFormat:
        return Error{fault::oldFormat(path), ErrorCode::OldFormat};
    // Failed, Damaged and every other code, Missing and NoSuchColumn included, come out as
    // Damaged.
    default:
        return Error{fault::damaged(path, detailError.message), ErrorCode::Damaged};
    }
}

} // namespace excel
