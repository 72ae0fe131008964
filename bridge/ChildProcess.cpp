/*
 * Decides which of the parent's environment variables a child may see, and makes sure a started
 * child is ended and reaped when its object goes away.
 */
#include "bridge/ChildProcess.h"

#include <array>
#include <cctype>

namespace bridge {

// Only the name before '=' is compared, upper-cased, so "lc_all=C" matches the prefix "LC_" and
// "Path" matches "PATH"; a string with no '=' is taken whole as the name.
bool ChildProcess::passedToChild(std::string_view variable)
{
    const std::size_t equals = variable.find('=');
    std::string name(variable.substr(0, equals));
    for (char &c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // What a program needs to start, find its libraries, its temporary
    // folder, its language and (for a bridge under Wine) Wine's own settings.
    static constexpr std::array<std::string_view, 17> names{
        "PATH",       "HOME",   "USER",        "LOGNAME",     "TMPDIR",         "TEMP",
        "TMP",        "LANG",   "LANGUAGE",    "TZ",          "DISPLAY",        "XAUTHORITY",
        "SYSTEMROOT", "WINDIR", "SYSTEMDRIVE", "USERPROFILE", "LD_LIBRARY_PATH"};
    static constexpr std::array<std::string_view, 7> prefixes{
        "LC_", "WINE", "XDG_", "ASAN_", "UBSAN_", "LSAN_", "PROCESSOR_"};
    for (const std::string_view allowed : names) {
        if (name == allowed)
            return true;
    }
    for (const std::string_view prefix : prefixes) {
        if (std::string_view(name).substr(0, prefix.size()) == prefix)
            return true;
    }
    return false;
}

ChildProcess::~ChildProcess()
{
    // Closing the input lets a child that reads to the end finish by itself; only after 5000 ms is
    // it killed, then waited for without limit so it is reaped.
    if (m_started && !m_exit) {
        closeInput();
        if (!wait(5000)) {
            kill();
            wait(-1);
        }
    }
    closeHandles();
}

} // namespace bridge
