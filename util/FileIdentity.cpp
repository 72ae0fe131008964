#include "util/FileIdentity.h"

#include <QFileInfo>

namespace util {

// Platform part: the file's identity when it exists, empty otherwise, and
// whether two canonical paths are one (without regard to case on Windows).
QString fileIdentity(const QString &path);
bool samePath(const QString &a, const QString &b);

namespace {

// A path's canonical spelling, also for a file not made yet.
QString canonical(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    // A dangling symbolic link names the file it would make.
    if (info.isSymLink())
        return canonical(info.symLinkTarget());
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

} // namespace

bool sameFile(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QString first = fileIdentity(a);
    const QString second = fileIdentity(b);
    if (!first.isEmpty() && !second.isEmpty())
        return first == second;
    return samePath(canonical(a), canonical(b));
}

} // namespace util
