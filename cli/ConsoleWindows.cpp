// The console on Windows: console modes, the console control handler, error
// reporting and the process's access rights.
#include "cli/Console.h"

#include <array>
#include <atomic>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

// From werapi.h, which mingw-w64 ships incomplete (it does not compile).
extern "C" HRESULT WINAPI WerAddExcludedApplication(PCWSTR exeName, BOOL allUsers);

namespace cli::console {

namespace {

// A crash ends the process at once, before Windows Error Reporting can write a
// dump of its memory; the exit code is the exception's, as it would have been.
LONG WINAPI endWithoutDump(EXCEPTION_POINTERS *exception)
{
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Other processes of the same user may only wait for this one, ask its name
// and end it; reading or writing its memory, and debugging it, are refused.
void refuseMemoryAccess()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return;
    std::array<unsigned char, 256> userBuffer{};
    DWORD needed = 0;
    const bool gotUser = GetTokenInformation(token, TokenUser, userBuffer.data(),
                                             static_cast<DWORD>(userBuffer.size()), &needed) != 0;
    CloseHandle(token);
    if (!gotUser)
        return;
    PSID user = reinterpret_cast<TOKEN_USER *>(userBuffer.data())->User.Sid;
    std::array<unsigned char, 256> aclBuffer{};
    auto *acl = reinterpret_cast<ACL *>(aclBuffer.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(aclBuffer.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION,
                             SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                             user))
        return;
    SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                    nullptr, acl, nullptr);
}

bool isConsole(DWORD standardHandle)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(standardHandle), &mode) != 0;
}

} // namespace

void keepMemoryPrivate()
{
    // No "stopped working" box and no report: the report would carry a dump.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endWithoutDump);
    // Failures that skip the filter (a corrupted heap, a fail-fast) go to
    // Windows Error Reporting, which leaves out programs excluded so.
    std::array<wchar_t, MAX_PATH> path{};
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length > 0 && length < path.size()) {
        const wchar_t *name = path.data();
        for (const wchar_t *c = path.data(); *c != L'\0'; ++c) {
            if (*c == L'\\' || *c == L'/')
                name = c + 1;
        }
        WerAddExcludedApplication(name, FALSE);
    }
    refuseMemoryAccess();
}

bool inputIsTerminal()
{
    return isConsole(STD_INPUT_HANDLE);
}

// The progress line is redrawn with "\r" and the erase-line sequence, which a
// console understands once its virtual-terminal processing is on.
bool errorIsTerminal()
{
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(error, &mode))
        return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void wipe(void *data, size_t size)
{
    SecureZeroMemory(data, size);
}

// Read from the console as UTF-16: no code page stands between the keys typed
// and the text.
QString readHiddenLine(const QString &prompt)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // The console itself, wherever standard output and error go.
    const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    // Echo goes off before the prompt shows, so nothing typed after the prompt
    // is shown.
    DWORD saved = 0;
    const bool echoOff = GetConsoleMode(input, &saved) != 0;
    if (echoOff)
        SetConsoleMode(input, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) &
                                  ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    if (output != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteConsoleW(output, reinterpret_cast<const wchar_t *>(prompt.utf16()),
                      static_cast<DWORD>(prompt.size()), &written, nullptr);
    }
    std::array<wchar_t, 1024> line{};
    size_t length = 0;
    for (bool ended = false; !ended;) {
        std::array<wchar_t, 256> chunk{};
        DWORD got = 0;
        if (!ReadConsoleW(input, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) ||
            got == 0)
            break;
        for (DWORD i = 0; i < got && !ended; ++i) {
            if (chunk[i] == L'\r' || chunk[i] == L'\n')
                ended = true;
            else if (length < line.size())
                line[length++] = chunk[i];
        }
        wipe(chunk.data(), sizeof chunk);
    }
    if (echoOff)
        SetConsoleMode(input, saved);
    if (output != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteConsoleW(output, L"\r\n", 2, &written, nullptr);
        CloseHandle(output);
    }
    QString text = QString::fromWCharArray(line.data(), static_cast<qsizetype>(length));
    wipe(line.data(), sizeof line);
    return text;
}

namespace {

// The exit status the first stop request asked for, 0 until one comes. The
// console calls the handler on a thread of its own.
std::atomic<int> stopStatus{0};

BOOL WINAPI onConsoleControl(DWORD event)
{
    // Ctrl+C is the interrupt; Ctrl+Break (what other programs send), closing
    // the console, logging off and shutting down ask the program to end.
    const int status = event == CTRL_C_EVENT ? 130 : 143;
    int none = 0;
    if (!stopStatus.compare_exchange_strong(none, status)) {
        // The second one: no more waiting for the row under way.
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
        return TRUE;
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Windows ends the process once this returns, or a few seconds
        // later: until then the row under way may finish and the program end
        // by itself.
        Sleep(INFINITE);
    }
    return TRUE;
}

} // namespace

StopRequests::StopRequests()
{
    stopStatus = 0;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

StopRequests::~StopRequests()
{
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
}

bool StopRequests::requested()
{
    return stopStatus != 0;
}

int StopRequests::exitStatus()
{
    return stopStatus;
}

} // namespace cli::console
