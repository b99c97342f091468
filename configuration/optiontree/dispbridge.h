#pragma once
// The script site's bridge between the script engine and IDispatch objects (private to
// scriptsite.cpp). Objects are known by handles: items hold theirs until removed, objects
// a call returns hold theirs until the evaluation ends (ReleaseTemporaries). Scripts see
// each handle as a Proxy whose traps call back into the bridge; the bridge itself is
// reachable only from those traps' closures.

#include <map>
#include <vector>

#include <QJSValue>
#include <QObject>
#include <QString>

#include "platform/com/comptr.h"
#include "platform/com/dispatch.h"

class QJSEngine;

namespace ScriptSite::ScriptSiteDetail {

class CDispatchBridge : public QObject {
    Q_OBJECT
public:
    explicit CDispatchBridge(QJSEngine& engine);
    ~CDispatchBridge() override;

    // Sets up the script side; false when the engine refused it.
    [[nodiscard]] bool Install();
    // Drops every script-side value and handle (before the engine goes).
    void Detach();

    [[nodiscard]] int AddHandle(IDispatch* object, bool permanent);
    void ReleaseHandle(int handle);
    void ReleaseTemporaries();
    void SetGlobalMembers(int handle, bool global);

    // The script object of an item's handle.
    [[nodiscard]] QJSValue Wrap(int handle);
    // The script value as a VARIANT (see CScriptSite::Evaluate).
    [[nodiscard]] HRESULT ToVariant(const QJSValue& value, VARIANT& out);
    [[nodiscard]] QJSValue FromVariant(const VARIANT& value);
    // The handle behind a script value, -1 when it is no bridged object.
    [[nodiscard]] int HandleOf(const QJSValue& value);

    // Called by the script side.
    // [dispatch id, kind] of a member (kind 1 method, 2 property), or null when unknown.
    Q_INVOKABLE QJSValue lookup(int handle, const QString& name);
    // [handle, dispatch id, kind] of the first global-members item that knows the name,
    // or null.
    Q_INVOKABLE QJSValue globalLookup(const QString& name);
    Q_INVOKABLE QJSValue invoke(int handle, int dispid, int flags, const QJSValue& args, const QString& name);
    Q_INVOKABLE QJSValue put(int handle, const QString& name, const QJSValue& value);

private:
    struct SMember {
        DISPID id = DISPID_UNKNOWN;
        int kind = 0;
    };
    struct SHandle {
        ComPtr<IDispatch> object;
        bool permanent = false;
        int type = 0;                          // key of the type information's GUID; 0: none
        std::map<QString, SMember> members;   // for objects without type information
    };

    [[nodiscard]] SHandle* Find(int handle);
    [[nodiscard]] bool Member(SHandle& entry, const QString& name, SMember& member);
    static int KindOf(IDispatch* object, DISPID id);
    [[nodiscard]] int TypeKeyOf(IDispatch* object);
    void Throw(const QString& what, HRESULT hr, const EXCEPINFO* info = nullptr);

    QJSEngine& m_engine;
    QJSValue m_wrap;
    QJSValue m_handleOf;
    QJSValue m_resetGlobals;
    QJSValue m_pair;
    std::map<int, SHandle> m_handles;
    std::vector<int> m_globals;
    std::map<GUID, int> m_typeKeys;
    std::map<int, std::map<QString, SMember>> m_typeMembers;   // by type key
    int m_next = 1;
};

}   // namespace ScriptSite::ScriptSiteDetail
