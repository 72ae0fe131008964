#pragma once

#include "excel/Errors.h"

#include <QString>

namespace excel {

// Inside a reader a problem is first a detail ("the part x is not well-formed
// XML") whose code says what kind of problem it is (Failed counts as Damaged);
// the reader then words it for the operator with the file's path.
Error describeDetail(const Error &detailError, const QString &path);

// Descriptions of what went wrong with a file, worded for the operator.
namespace fault {
QString missing(const QString &path);
QString unreadable(const QString &path, const QString &reason);
QString notWorkbook(const QString &path);
QString encrypted(const QString &path);
QString oldFormat(const QString &path);
QString damaged(const QString &path, const QString &detail);
QString unsafe(const QString &path, const QString &detail);
} // namespace fault

} // namespace excel
