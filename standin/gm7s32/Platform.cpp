// POSIX implementation.
#include "Platform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace gm7s32 {

namespace {

// 0700 for directories and 0600 for files, the owner alone.
constexpr mode_t kOwnerOnlyDirectory = S_IRWXU;
constexpr mode_t kOwnerOnlyFile = S_IRUSR | S_IWUSR;

// errno is read here, so this must be called before any other call can change it.
std::string failure(const std::filesystem::path &path, const char *what)
{
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

} // namespace

std::tm localTime(std::time_t seconds)
{
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

std::string sqliteFileName(const std::filesystem::path &path)
{
    return path.string();
}

// The lead byte fixes the sequence length, and C0, C1 and F5–FF count as invalid. For example, C3
// A9 has length 2 and starts with code 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
std::u32string codePoints(std::string_view text)
{
    std::u32string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80                      ? 1
                                   : (lead >= 0xC2 && lead <= 0xDF) ? 2
                                   : (lead >= 0xE0 && lead <= 0xEF) ? 3
                                   : (lead >= 0xF0 && lead <= 0xF4) ? 4
                                                                    : 0;
        // 0x7F >> length keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        char32_t code = length > 1 ? lead & (0x7F >> length) : lead;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // A bad or truncated sequence yields its lead byte and consumes only that byte, so the
        // next byte is read again as a lead.
        result.push_back(valid ? code : lead);
        i += valid ? length : 1;
    }
    return result;
}

void wipeMemory(void *data, std::size_t size)
{
    explicit_bzero(data, size);
}

// Any failure to create the parents is ignored here and surfaces as mkdir's error.
bool makePrivateDirectory(const std::filesystem::path &directory, std::string *error)
{
    std::error_code code;
    if (directory.has_parent_path())
        std::filesystem::create_directories(directory.parent_path(), code);
    const bool made = mkdir(directory.c_str(), kOwnerOnlyDirectory) == 0;
    if (!made && errno != EEXIST) {
        *error = failure(directory, "cannot create the directory");
        return false;
    }
    struct stat info;
    // lstat does not follow links, so a symbolic link at directory is refused as not a directory.
    if (lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = directory.string() + " is not a directory";
        return false;
    }
    // mkdir's mode passed through the creation mask. A folder that already
    // holds other things keeps the mode its owner chose.
    if (!made && !std::filesystem::is_empty(directory, code))
        return true;
    // The comparison covers all permission bits, setuid and sticky included, and chmod runs only
    // when they differ from 0700.
    if ((info.st_mode & 07777) != kOwnerOnlyDirectory &&
        chmod(directory.c_str(), kOwnerOnlyDirectory) != 0) {
        *error = failure(directory, "cannot make private the directory");
        return false;
    }
    return true;
}

// O_CREAT with O_EXCL creates atomically, and EEXIST becomes Exists. O_NOFOLLOW refuses a link as
// the last component.
NewFile createPrivateFile(const std::filesystem::path &path, std::string *error)
{
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFile);
    if (fd < 0) {
        if (errno == EEXIST)
            return NewFile::Exists;
        *error = failure(path, "cannot create");
        return NewFile::Failed;
    }
    // fchmod sets 0600 whatever the creation mask removed, and on failure the file is unlinked so
    // no wider file is left behind.
    const bool privateNow = fchmod(fd, kOwnerOnlyFile) == 0;
    if (!privateNow)
        *error = failure(path, "cannot make private");
    close(fd);
    if (!privateNow) {
        unlink(path.c_str());
        return NewFile::Failed;
    }
    return NewFile::Created;
}

} // namespace gm7s32
