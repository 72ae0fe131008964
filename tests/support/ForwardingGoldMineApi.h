/*
 * Wraps another GoldMineApi held by reference and hands every call on to it, arguments unchanged,
 * returning its answer as it is. A test double derives from this class, overrides only the calls
 * it wants to watch or break, and reaches the wrapped API through m_api for the rest, or to go on
 * after it has looked. Counters and faults in the wrapped API, such as those of a
 * DirectGoldMineApi, still see every forwarded call.
 */
#pragma once

#include "goldmine/GoldMineApi.h"

// Passes every call to another API: a test double overrides only the calls it
// watches or breaks. queryToSize stays the base's, made of GMW_DS_Query and
// GMW_DS_Fetch, so a double sees every query.
class ForwardingGoldMineApi : public goldmine::GoldMineApi
{
public:
    // Only a reference is kept, so the wrapped API must outlive the forwarder.
    explicit ForwardingGoldMineApi(goldmine::GoldMineApi &api)
        : m_api(api)
    {}

    int32_t GMW_LoadBDE(const QString &sysDir, const QString &goldDir, const QString &commonDir,
                        const QString &userName, const QString &password) override
    {
        return m_api.GMW_LoadBDE(sysDir, goldDir, commonDir, userName, password);
    }
    int32_t GMW_DS_Query(const QString &sql) override { return m_api.GMW_DS_Query(sql); }
    int32_t GMW_DS_Fetch(int32_t handle, char *buffer, int32_t size, int32_t count) override
    {
        return m_api.GMW_DS_Fetch(handle, buffer, size, count);
    }
    int32_t GMW_DS_Close(int32_t handle) override { return m_api.GMW_DS_Close(handle); }
    int32_t GMW_NV_Create() override { return m_api.GMW_NV_Create(); }
    int32_t GMW_NV_SetValue(int32_t container, const QString &name, const QString &value) override
    {
        return m_api.GMW_NV_SetValue(container, name, value);
    }
    int32_t GMW_NV_AppendNvValue(int32_t container, const QString &name, int32_t nested) override
    {
        return m_api.GMW_NV_AppendNvValue(container, name, nested);
    }
    QString GMW_NV_GetValue(int32_t container, const QString &name,
                            const QString &defaultValue) override
    {
        return m_api.GMW_NV_GetValue(container, name, defaultValue);
    }
    int32_t GMW_NV_EraseAll(int32_t container) override { return m_api.GMW_NV_EraseAll(container); }
    int32_t GMW_NV_Delete(int32_t container) override { return m_api.GMW_NV_Delete(container); }
    int32_t GMW_Execute(const QString &callName, int32_t container) override
    {
        return m_api.GMW_Execute(callName, container);
    }
    bool losesCharacters(const QString &text) const override { return m_api.losesCharacters(text); }
    // The two reasons are also read from the wrapped API, so a double reports the same load
    // failure or stop that the API beneath it reports.
    QString loadFailureReason() const override { return m_api.loadFailureReason(); }
    QString stoppedReason() const override { return m_api.stoppedReason(); }

protected:
    // Protected, so a subclass can call the wrapped API directly after overriding a call.
    goldmine::GoldMineApi &m_api;
};
