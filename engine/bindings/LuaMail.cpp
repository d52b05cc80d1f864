// Script functions of the mail interface. This platform has no mail service: every function reads its
// arguments and answers a fixed neutral value, so scripts meet an empty mail system that accepts nothing.
// No function reaches the mail object, the network or the file system. Plain globals.
#include <lua.hpp>

#include "bindings/BindingArguments.h"
#include "net/VHGMail.h"
#include "resource/HandleBase.h"
#include "script/LuaFixedAnswers.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaMail;

namespace {

// The mailbox of a name, ignoring case: "inbox", "outbox". False (the value untouched) for any other.
bool NameToBox(VHGMail::BoxT& box, const String& name) {
    if (name.IsEquivalentTo_BackCompat_DoNotUse("inbox")) {
        box = VHGMail::eBoxInbox;
        return true;
    }
    if (name.IsEquivalentTo_BackCompat_DoNotUse("outbox")) {
        box = VHGMail::eBoxOutbox;
        return true;
    }
    return false;
}

// The e-mail target of a name, ignoring case: "public_email", "console_email", "console_app".
bool NameToTarget(VHGAuthoredEmail::TargetT& target, const String& name) {
    static const struct {
        const char* mName;
        VHGAuthoredEmail::TargetT mTarget;
    } kTargets[] = {{"public_email", VHGAuthoredEmail::eTargetPublicEmail},
                    {"console_email", VHGAuthoredEmail::eTargetConsoleEmail},
                    {"console_app", VHGAuthoredEmail::eTargetConsoleApp}};
    for (const auto& entry : kTargets) {
        if (name.IsEquivalentTo_BackCompat_DoNotUse(entry.mName)) {
            target = entry.mTarget;
            return true;
        }
    }
    return false;
}

// Leaves the stack as it was: the arguments come back as the results.
int luaMailInit(lua_State* L) {
    return lua_gettop(L);
}

int luaMailGetAllContactIDs(lua_State* L) {
    lua_settop(L, 0);
    lua_createtable(L, 0, 0);
    return 1;
}

int luaMailCreateEmail(lua_State* L) {
    VHGAuthoredEmail::TargetT target = VHGAuthoredEmail::eTargetPublicEmail;
    const bool known = NameToTarget(target, BindingArguments::Text(L, 1));
    lua_settop(L, 0);
    if (known)
        lua_pushinteger(L, 0);
    else
        lua_pushnil(L);
    return 1;
}

// A text is a file name; anything else names a resource, whose handle is resolved and let go again.
int luaMailAddEmailFileAttachment(lua_State* L) {
    lua_tonumberx(L, 1, nullptr);
    if (lua_type(L, 2) != LUA_TSTRING && lua_type(L, 2) != LUA_TNUMBER) {
        HandleBase handle = ScriptManager::GetResourceHandle(L, 2);
        handle.Clear();
    }
    lua_settop(L, 0);
    lua_pushboolean(L, 0);
    return 1;
}

int luaMailCheckMailboxEmail(lua_State* L) {
    VHGMail::BoxT box = VHGMail::eBoxInbox;
    NameToBox(box, BindingArguments::Text(L, 1));
    lua_settop(L, 0);
    return 0;
}

// Reads the mailbox, and the target and the flag as the call's argument count allows; true when the
// mailbox name is known.
bool ReadMailboxQuery(lua_State* L) {
    const int count = lua_gettop(L);
    VHGMail::BoxT box = VHGMail::eBoxInbox;
    const bool known = NameToBox(box, BindingArguments::Text(L, 1));
    if (known && (count == 2 || count == 3)) {
        VHGAuthoredEmail::TargetT target = VHGAuthoredEmail::eTargetPublicEmail;
        NameToTarget(target, BindingArguments::Text(L, 2));
        if (count == 3) static_cast<void>(lua_toboolean(L, 3));
    }
    lua_settop(L, 0);
    return known;
}

int luaMailGetNumMailboxEmails(lua_State* L) {
    ReadMailboxQuery(L);
    lua_pushinteger(L, 0);
    return 1;
}

int luaMailGetMailboxEmailIDs(lua_State* L) {
    if (ReadMailboxQuery(L))
        lua_createtable(L, 0, 0);
    else
        lua_pushnil(L);
    return 1;
}

}  // namespace

LuaFunctionRegObject gLuaMailFunctions[] = {
    {gLuaCollectionLuaMail, luaMailInit, "MailInit"},
    {gLuaCollectionLuaMail, LuaAnswerFixed<LuaFixedAnswer::eFalse>, "MailBeginSession"},
    {gLuaCollectionLuaMail, LuaAnswerFixed<LuaFixedAnswer::eFalse>, "MailEndSession"},
    {gLuaCollectionLuaMail, luaMailGetAllContactIDs, "MailGetAllContactIDs"},
    {gLuaCollectionLuaMail, LuaAnswerFixed<LuaFixedAnswer::eEmptyString>, "MailGetContactName"},
    {gLuaCollectionLuaMail, LuaAnswerFixed<LuaFixedAnswer::eNil>, "MailGetContactProps"},
    {gLuaCollectionLuaMail, LuaAnswerFixed<LuaFixedAnswer::eNil>, "MailGetContactAddressType"},
    {gLuaCollectionLuaMail, luaMailCreateEmail, "MailCreateEmail"},
    {gLuaCollectionLuaMail, LuaAnswerFixed<LuaFixedAnswer::eFalse>, "MailSetEmailSubject"},
    {gLuaCollectionLuaMail, LuaAnswerFixed<LuaFixedAnswer::eFalse>, "MailSetEmailText"},
    {gLuaCollectionLuaMail, LuaAnswerFixed<LuaFixedAnswer::eFalse>, "MailAddEmailRecipient"},
    {gLuaCollectionLuaMail, luaMailAddEmailFileAttachment, "MailAddEmailFileAttachment"},
    {gLuaCollectionLuaMail, LuaAnswerFixed<LuaFixedAnswer::eFalse>, "MailCanBeSent"},
    {gLuaCollectionLuaMail, LuaAnswerFixed<LuaFixedAnswer::eZero>, "MailSendAllEmails"},
    {gLuaCollectionLuaMail, luaMailCheckMailboxEmail, "MailCheckMailboxEmail"},
    {gLuaCollectionLuaMail, luaMailGetNumMailboxEmails, "MailGetNumMailboxEmails"},
    {gLuaCollectionLuaMail, luaMailGetMailboxEmailIDs, "MailGetMailboxEmailIDs"},
    {gLuaCollectionLuaMail, LuaAnswerFixed<LuaFixedAnswer::eEmptyString>, "MailGetMailboxEmailSubject"},
    {gLuaCollectionLuaMail, LuaAnswerFixed<LuaFixedAnswer::eEmptyString>, "MailGetMailboxEmailText"},
    {gLuaCollectionLuaMail, LuaAnswerFixed<LuaFixedAnswer::eZero>, "MailGetMailboxEmailNumAttachments"},
    {gLuaCollectionLuaMail, LuaAnswerFixed<LuaFixedAnswer::eFalse>, "MailSaveMailboxEmailAttachmentAs"},
    {gLuaCollectionLuaMail, LuaAnswerFixed<LuaFixedAnswer::eFalse>, "MailDeleteMailboxEmail"},
};
