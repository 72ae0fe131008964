#pragma once

#include <QString>

namespace util {

// Whether two paths name one file, whatever their spelling: by device and
// file number where the file exists (so "./a.csv", a symbolic link and a hard
// link to it all count), else by the canonical path of its folder and its
// name (a file yet to be made can only be reached by its name).
bool sameFile(const QString &a, const QString &b);

} // namespace util
