/*
 * On POSIX, a file's identity is its device and inode number from stat, and two paths match only
 * when they are spelled exactly alike.
 */
#include "util/FileIdentity.h"

#include <QFile>

#include <sys/stat.h>

namespace util {

QString fileIdentity(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return QStringLiteral("%1:%2").arg(quint64(status.st_dev)).arg(quint64(status.st_ino));
}

bool samePath(const QString &a, const QString &b)
{
    return a == b;
}

} // namespace util
