// Windows implementation of Platform.h.
//
// A new store's folder and files are made with the access the folder they go
// in grants (typically the user's own profile); they are not narrowed to the
// owner alone as on POSIX systems.
#include "Platform.h"

#include <windows.h>

namespace gm7s32 {

namespace {

// GetLastError is read while the message is built, so this must come before any other call that
// sets it.
std::string failure(const std::filesystem::path &path, const char *what)
{
    return std::string(what) + " " + path.string() + ": error " + std::to_string(GetLastError());
}

} // namespace

std::tm localTime(std::time_t seconds)
{
    std::tm local{};
    localtime_s(&local, &seconds);
    return local;
}

// The first call, with no buffer, returns the byte count needed, and the second fills a string of
// exactly that size.
std::string sqliteFileName(const std::filesystem::path &path)
{
    const std::wstring wide = path.wstring();
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                        nullptr, nullptr);
    return utf8;
}

std::u32string codePoints(std::string_view text)
{
    std::u32string result;
    // Returning early keeps a zero length away from MultiByteToWideChar, which treats it as an
    // error.
    if (text.empty())
        return result;
    const int size =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    result.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char32_t unit = wide[i];
        // A high surrogate followed by a low one forms one code point. For example, D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate is passed on as it
        // stands.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            result.push_back(0x10000 + ((unit - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
            ++i;
        } else {
            result.push_back(unit);
        }
    }
    return result;
}

void wipeMemory(void *data, std::size_t size)
{
    SecureZeroMemory(data, size);
}

// No permissions are changed. The folder takes what its parent grants, and an existing directory
// is accepted as it is.
bool makePrivateDirectory(const std::filesystem::path &directory, std::string *error)
{
    std::error_code code;
    if (directory.has_parent_path())
        std::filesystem::create_directories(directory.parent_path(), code);
    // ERROR_ALREADY_EXISTS is also what a file at that name gives, so the is_directory check below
    // tells the two apart.
    if (!CreateDirectoryW(directory.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        *error = failure(directory, "cannot create the directory");
        return false;
    }
    if (!std::filesystem::is_directory(directory, code)) {
        *error = directory.string() + " is not a directory";
        return false;
    }
    return true;
}

NewFile createPrivateFile(const std::filesystem::path &path, std::string *error)
{
    // CREATE_NEW fails when path exists, and share mode 0 keeps others out while the handle is
    // open. The file is closed at once, empty.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)
            return NewFile::Exists;
        *error = failure(path, "cannot create");
        return NewFile::Failed;
    }
    CloseHandle(file);
    return NewFile::Created;
}

} // namespace gm7s32
