/*
 * Starts the child with CreateProcessW, giving it inheritable ends of two anonymous pipes as
 * standard input and output plus this process's standard error, a command line quoted for the C
 * runtime's argument splitting, and a filtered environment. Waiting uses the process handle, and
 * the exit text is cached in m_exit.
 */
#include "bridge/ChildProcess.h"

#include <cstdio>
#include <cstring>

#include <windows.h>

namespace bridge {

namespace {

// The first call measures the UTF-16 length, the second converts into a string of that length;
// empty input gives an empty string.
std::wstring wide(const std::string &utf8)
{
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
    return text;
}

// One argument quoted the way the C runtime splits a command line again.
void appendQuoted(std::wstring &line, const std::wstring &argument)
{
    // Arguments with no space, tab, newline, vertical tab or quote go in as they are; an empty one
    // must be quoted to survive as an argument.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes matter only before a quote: there they double and one more escapes the
        // quote, so a\"b becomes "a\\\"b".
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::string failure(const char *what)
{
    // Reads GetLastError at once, so it must be called before any other call can change it.
    return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

} // namespace

std::string ChildProcess::start(const std::string &program,
                                const std::vector<std::string> &arguments)
{
    // Both pipes start inheritable; the parent's ends lose that flag just after.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    HANDLE toChild = nullptr;
    HANDLE fromChild = nullptr;
    if (!CreatePipe(&childInput, &toChild, &inherit, 0))
        return failure("CreatePipe");
    if (!CreatePipe(&fromChild, &childOutput, &inherit, 0)) {
        CloseHandle(childInput);
        CloseHandle(toChild);
        return failure("CreatePipe");
    }
    // Only the child's ends are inherited.
    SetHandleInformation(toChild, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);

    std::wstring line;
    // The program goes first, quoted like any argument, as the child's argv[0].
    appendQuoted(line, wide(program));
    for (const std::string &argument : arguments) {
        line += L' ';
        appendQuoted(line, wide(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // The environment block: "NAME=value" strings, each ended by a zero,
    // then one more zero.
    std::wstring environment;
    if (wchar_t *block = GetEnvironmentStringsW()) {
        for (const wchar_t *variable = block; *variable; variable += wcslen(variable) + 1) {
            const std::wstring text(variable);
            // A narrow copy with '?' for non-ASCII characters serves only to test the name; the
            // child gets the original wide text.
            std::string narrow;
            for (const wchar_t c : text)
                narrow += c < 0x80 ? static_cast<char>(c) : '?';
            // "=C:=C:\..." entries carry the current folders of the drives.
            if (text.front() == L'=' || passedToChild(narrow)) {
                environment += text;
                environment += L'\0';
            }
        }
        FreeEnvironmentStringsW(block);
    }
    environment += L'\0';
    PROCESS_INFORMATION process{};
    const std::wstring path = wide(program);
    // CREATE_UNICODE_ENVIRONMENT because the block is UTF-16; the command line is passed as a
    // writable buffer since CreateProcessW may modify it.
    const BOOL created = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                                        environment.data(), nullptr, &startup, &process);
    // The error text is taken before CloseHandle can change the last error.
    const std::string why = created ? std::string() : failure("CreateProcess");
    // The child's ends are closed here whether or not it started; a started child holds its
    // inherited copies.
    CloseHandle(childInput);
    CloseHandle(childOutput);
    if (!created) {
        CloseHandle(toChild);
        CloseHandle(fromChild);
        return why;
    }
    // Only the process handle is kept, for waiting and terminating.
    CloseHandle(process.hThread);
    m_process = process.hProcess;
    m_processId = process.dwProcessId;
    m_toChild = toChild;
    m_fromChild = fromChild;
    m_input.emplace(m_toChild);
    m_output.emplace(m_fromChild);
    m_started = true;
    return {};
}

void ChildProcess::closeInput()
{
    if (m_toChild) {
        CloseHandle(m_toChild);
        m_toChild = nullptr;
    }
}

std::optional<std::string> ChildProcess::wait(int milliseconds)
{
    if (m_exit || !m_started)
        return m_exit;
    // A negative time waits without limit; a timeout or a failed wait returns nothing and leaves
    // m_exit unset.
    if (WaitForSingleObject(m_process,
                            milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds)) !=
        WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    char text[64];
    // Exit codes at or above 0xC0000000 are shown in hex as a crash, others in decimal.
    if (code >= 0xC0000000u)
        std::snprintf(text, sizeof text, "crashed (exception 0x%08lX)",
                      static_cast<unsigned long>(code));
    else
        std::snprintf(text, sizeof text, "exited with status %lu",
                      static_cast<unsigned long>(code));
    m_exit = text;
    return m_exit;
}

void ChildProcess::kill()
{
    // Terminates with exit code 1, and only while no exit has been recorded.
    if (m_started && !m_exit)
        TerminateProcess(m_process, 1);
}

long long ChildProcess::processId() const
{
    return m_processId;
}

void ChildProcess::closeHandles()
{
    closeInput();
    if (m_fromChild)
        CloseHandle(m_fromChild);
    if (m_process)
        CloseHandle(m_process);
    m_fromChild = nullptr;
    m_process = nullptr;
}

} // namespace bridge
