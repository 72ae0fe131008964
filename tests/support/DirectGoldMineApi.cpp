/*
 * Test binding of the GoldMine API that converts each QString to the API's text bytes and calls
 * the linked library functions directly. It keeps call counts that tests read back and can answer
 * GMW_Execute or GMW_DS_Query with a set result, or GMW_DS_Fetch with nothing, without calling the
 * library. Container creations and deletions are tallied so a test can see how many containers are
 * still open.
 */
#include "support/DirectGoldMineApi.h"

#include "goldmine/ApiText.h"
#include "goldmine/gm7s32.h"
#include "util/StringFunctions.h"

using namespace goldmine;

namespace {

// Text as the real bindings hand it to the API: the ANSI code page on
// Windows (never best-fit), UTF-8 here.
QByteArray apiBytes(const QString &text)
{
    return toApiText(text).bytes;
}

} // namespace

bool DirectGoldMineApi::losesCharacters(const QString &text) const
{
    return losesApiCharacters(text);
}

int32_t DirectGoldMineApi::GMW_LoadBDE(const QString &sysDir, const QString &goldDir,
                                       const QString &commonDir, const QString &userName,
                                       const QString &password)
{
    return ::GMW_LoadBDE(apiBytes(sysDir).constData(), apiBytes(goldDir).constData(),
                         apiBytes(commonDir).constData(), apiBytes(userName).constData(),
                         apiBytes(password).constData());
}

int32_t DirectGoldMineApi::GMW_DS_Query(const QString &sql)
{
    ++m_queries;
    // The count rises before the check, so queries are numbered from 1 and a refused query still
    // counts; a from of 0 means no fault is set. With failQueriesFrom(3, -1), queries 1 and 2
    // reach the library and every later one returns -1.
    if (m_queryFault.from > 0 && m_queries >= m_queryFault.from)
        return m_queryFault.result;
    return ::GMW_DS_Query(apiBytes(sql).constData(), nullptr, nullptr, nullptr);
}

int32_t DirectGoldMineApi::GMW_DS_Fetch(int32_t handle, char *buffer, int32_t size, int32_t count)
{
    // Only the fetch with count 0 is cut. It is compared with the number of the latest query, not
    // the one that opened this handle, and it returns 0 without reaching the library.
    if (count == 0 && m_cutAnswersFrom > 0 && m_queries >= m_cutAnswersFrom)
        return 0;
    return ::GMW_DS_Fetch(handle, buffer, size, count);
}

int32_t DirectGoldMineApi::GMW_DS_Close(int32_t handle)
{
    return ::GMW_DS_Close(handle);
}

int32_t DirectGoldMineApi::GMW_NV_Create()
{
    const int32_t handle = ::GMW_NV_Create();
    // Only a positive handle is counted, so a failed create leaves liveContainers unchanged.
    if (handle > 0)
        ++m_liveContainers;
    return handle;
}

int32_t DirectGoldMineApi::GMW_NV_SetValue(int32_t container, const QString &name,
                                           const QString &value)
{
    return ::GMW_NV_SetValue(container, apiBytes(name).constData(), apiBytes(value).constData());
}

int32_t DirectGoldMineApi::GMW_NV_AppendNvValue(int32_t container, const QString &name,
                                                int32_t nested)
{
    return ::GMW_NV_AppendNvValue(container, apiBytes(name).constData(), nested);
}

QString DirectGoldMineApi::GMW_NV_GetValue(int32_t container, const QString &name,
                                           const QString &defaultValue)
{
    // The named fallback and the temporary name bytes both live to the end of the return
    // statement, so the pointers given to the library stay valid while PtrToString reads the
    // answer.
    const QByteArray fallback = apiBytes(defaultValue);
    return util::PtrToString(
        ::GMW_NV_GetValue(container, apiBytes(name).constData(), fallback.constData()));
}

int32_t DirectGoldMineApi::GMW_NV_EraseAll(int32_t container)
{
    return ::GMW_NV_EraseAll(container);
}

int32_t DirectGoldMineApi::GMW_NV_Delete(int32_t container)
{
    const int32_t result = ::GMW_NV_Delete(container);
    // Any non-negative result counts as a deletion, so liveContainers is creations minus
    // deletions.
    if (result >= 0)
        --m_liveContainers;
    return result;
}

int32_t DirectGoldMineApi::GMW_Execute(const QString &callName, int32_t container)
{
    // operator[] starts an unseen name at 0, and the count rises even when the call is refused.
    // With failExecute("X", 2, -5), the first X runs and every later X returns -5.
    const int call = ++m_executeCalls[callName];
    const auto fault = m_executeFaults.constFind(callName);
    if (fault != m_executeFaults.constEnd() && call >= fault->from)
        return fault->result;
    return ::GMW_Execute(apiBytes(callName).constData(), container);
}
