#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/EngineConstants.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "resource/HandleBase.h"

struct lua_State;
class Blowfish;
class LuaFunctionCollection;
class LuaHeap;
class ResourceAddress;
class PropertySet;
template <class T>
class Handle;
class HandleBase;
struct Color;
struct Polar;
struct Quaternion;
class MetaClassDescription;
class ScriptObject;
class ContainerInterface;
class ScriptThread;
class Scene;
class Agent;

// Owner of the engine's one Lua state. The state is built from nothing by Initialize (allocator,
// collector settings, replaced globals, registered script functions, interned keys, snippets) and
// rebuilt for every script load, so a load discards every global, thread and object of the previous
// state. Static members only. Main thread only.
class ScriptManager {
public:
    // kUseAgentMetatablesKey (the preference), msDlgObjIDPrefix (the text form of a DlgObjID).
    VH_DECLARE_ENGINE_CONSTANTS(ScriptManager)

    // Builds a fresh state (after Shutdown). loadEngineScript runs the preference-named engine script,
    // runSystemScript the system script after it.
    static void Initialize(bool runSystemScript, bool loadEngineScript);
    // Destroys the state and everything bound to it; safe without a state.
    static void Shutdown();
    // Releases the Lua heap's block (it otherwise lives until the program ends).
    static void ShutdownHeap();

    static bool IsInitialized() { return GetState() != nullptr; }
    // The state, or null while none exists.
    static lua_State* GetState();
    // Counts the states built so far: each new state gets the next number (the first is 1), so a value
    // taken in one state (a registry reference) can tell whether that state still runs.
    static uint64_t GetStateSerial();

    // Schedules a load for the next Update; a second call before it replaces the first.
    static void Load(const String& name, bool fromLoadGame);
    // The per-frame work: collector pressure, a pending load (which rebuilds the state), script threads.
    static void Update(float dt);
    // 1: a full collection. Otherwise collector steps, only under memory pressure, at most every third
    // of a second and for at most a thirtieth of a second.
    static void GarbageCollect(int mode);

    // Loads a script resource from the shipped game data and leaves one value on L: the chunk (status 0)
    // or the error (a rich error for a syntax error with a line, a message otherwise). Returns Lua's
    // status; 7 (file error) for a name no shipped location holds, a failed read, content without an
    // enciphered-chunk marker, or a compiled chunk while they are not allowed (AllowCompiledChunks).
    static int LoadResource(lua_State* L, const char* name);
    // The same from one shipped location alone (file error when that location is not shipped or does not
    // hold the name).
    static int LoadResource(lua_State* L, const char* name, const Symbol& location);
    // Loads and runs a script in the global state; true when it ran to its end. Records the script's
    // OnSetupAgent global (or -1) for agent set-up and remembers the name in sMostRecentFile.
    static bool DoLoad(const String& name);
    // Whether the bytes begin as an enciphered script does (the only form the loader accepts); says
    // nothing about whether the rest deciphers and compiles.
    static bool IsEncipheredScript(const void* bytes, size_t size);
    // Whether a script file's bytes would load: the empty text when they are enciphered and compile
    // (with the built-in key, in a state of its own; nothing runs), else "not enciphered", "compiled
    // chunk" (while compiled chunks are not allowed) or "damaged:" and the compiler's message. For checks
    // made before the engine starts.
    static String CheckEncipheredScript(const void* bytes, size_t size);
    // The same, reading the script from one shipped location alone.
    static bool DoLoad(const String& name, const Symbol& location);
    // Compiles source text held in memory (a compiled chunk only when they are allowed, below); true with
    // the function on top of L, false with nothing pushed. The text is its own chunk name; `origin` names
    // it in the line that reports a refused compiled chunk ("dialog X").
    static bool LoadFunction(lua_State* L, const char* text, unsigned long size,
                             const char* origin = nullptr);

    // Whether compiled chunks load (game scripts, the check before start, LoadFunction). Off unless the
    // player allows them (the shell's --allow-compiled-scripts): Lua does not verify a compiled chunk, and
    // a crafted one corrupts memory. A refused chunk is a file error for its loader ("Compiled chunk
    // refused: NAME") and one line naming it; CheckEncipheredScript answers "compiled chunk".
    static void AllowCompiledChunks(bool allow);
    static bool CompiledChunksAllowed();
    // What the refusal line says of the way to allow them.
    static constexpr const char* kCompiledChunksRefusal =
        "the engine loads script text only; the shell's --allow-compiled-scripts allows compiled chunks";

    // Rewrites legacy script text (Lua 5.0 loops over a bare table, 5.1 implicit `arg` in vararg
    // functions); true with the new text on top of L, false with the stack unchanged when nothing changed.
    static bool Fixup(lua_State* L, const char* text, unsigned len);

    // Writer side of the enciphered-chunk format: marks a compiled chunk ("\x1bLua") or four zero bytes
    // (source text follows) and enciphers bytes 4 onward in whole 8-byte blocks; a marked buffer keeps
    // its marker. DecryptPreserveHeader undoes it, turning a compiled-chunk marker back into "\x1bLua".
    static void EncryptInternal(void* buffer, unsigned n, const Blowfish& cipher);
    static void DecryptPreserveHeader(void* buffer, unsigned n, const Blowfish& cipher);
    // The tools' preparation step of a script resource: nothing to prepare in this engine; the empty text.
    static String Prepare(const String& name, const String& text, bool compile, const Blowfish* cipher, bool strip);

    // A rich error: a table {message, file, line} whose metatable prints it as "file:line: message".
    static void PushRichError(lua_State* L, const String& message, const String& file, int line);
    // True when the value at index is a rich error; fills the outputs from it. The stack is unchanged.
    static bool GetRichErrorInfo(lua_State* L, int index, String& message, String& file, int& line);

    // ---- Running code. Lua errors are caught and dropped; nothing is printed.
    // Runs source text in a new script thread (inside the coroutine being resumed, if any) and returns
    // its results as texts; {"FAILED"} when it does not compile. A chunk that waits without returning
    // values goes on as a script thread.
    static std::vector<String> Execute(const String& text);
    // Runs the function at index with the values above it as arguments in a new script thread; results
    // are dropped. Nothing runs, and the stack is unchanged, when no thread can be made.
    static void Execute(lua_State* L, int index);
    // Protected call of the function at index with the values above it; the results stay on success.
    static bool ExecuteNoThread(lua_State* L, int index);
    // As Execute(L, index), leaving `results` results of the first run on L (-1: all); the thread (it
    // may already be dead), or null.
    static ScriptThread* CreateThread(lua_State* L, int index, int results);
    // lua_pcall without a message handler; the message is popped on failure.
    static bool VHPCall(lua_State* L, int args, int results);
    // Resumes the thread's coroutine with `args` values from the top of L (preceded by the function on
    // its first run) and moves `results` results back (-1: all). Finishing or failing kills the thread.
    static void VHResume(lua_State* L, ScriptThread* thread, int args, int results, bool withFunction);

    // Calls by registry reference or by global name, in a script thread or as a protected call. By name:
    // nothing runs when the global is not a function.
    static void CallFunction(int ref);
    static void CallFunction(int ref, const String& a);
    static void CallFunction(int ref, const String& a, const String& b);
    static void CallFunction(const String& name);
    static void CallFunctionNoThread(const String& name);
    static void CallFunctionNoThread(int ref, const String& a);
    // Whether the global is a function (raw lookup; false without a state or with an empty name).
    static bool ExistFunction(const String& name);
    // Pushes the global (raw lookup) and stores its index; true when it is a function.
    static bool PushFunction(lua_State* L, const String& name, int& index);
    // Registry references of a global by name, or of a value (a string or number there names a
    // global); 0 for nil or no state.
    static int ReferenceFunction(const String& name);
    static int ReferenceFunction(lua_State* L, int index);
    static void UnReferenceFunction(int ref);
    // A registry reference (luaL_ref) of the value at index of L, or, with a name, of the global of that
    // name on the engine's state (raw lookup; nil gives LUA_REFNIL), made inside a protected call: the
    // registry's growth may be refused by the script memory budget while a script runs on another
    // coroutine, where an error on the engine's state would have no handler. False when it was refused:
    // nothing is referenced, and the refusal is noted for the script function's door, which raises "not
    // enough memory" in the script once the function has returned (ScriptStoredValues::RaiseIfRefused).
    static bool ReferenceProtected(lua_State* L, int index, int& ref);
    static bool ReferenceGlobalProtected(const String& name, int& ref, bool& isFunction);
    // The text of any value (honouring __tostring); empty on failure.
    static String ConvertToString(lua_State* L, int index);
    // A string or number argument as text (a number as Lua writes it); anything else, or no argument,
    // gives the empty text.
    static String ArgumentText(lua_State* L, int index);
    // A readable stack trace of L.
    static String GetCurrentStack(lua_State* L);
    static String GetCurrentLine() { return String(); }
    static void SuppressErrors(bool suppress) { mSuppressErrorCount += suppress ? 1 : -1; }
    static void Error(const String&) {}

    // Scripts named by the engine preferences.
    static void SetEngineScript();
    static void SetSystemScript();
    static void SetProjectScript();
    static void SetToolScript() {}

    // Registry references of the interned keys "x", "y" and "z".
    static int GetRefX();
    static int GetRefY();
    static int GetRefZ();

    // ---- Engine values (ScriptValues.cpp). Reads take an index and leave the value where it is, except
    // that GetVector3/PopVector3/PopVector2 replace a table or text argument by its Vector3 userdata.
    // A wrong argument is reported as a script error and never raises a Lua error.
    // The interned field keys, in their registry order.
    enum Key {
        eKey_ScriptObject, eKey_X, eKey_Y, eKey_Z, eKey_W, eKey_R, eKey_G, eKey_B, eKey_A, eKey_Code,
        eKey_Type, eKey_Controller, eKey_Agent, eKey_AgentName, eKey_Yaw, eKey_Pitch, eKey_Min, eKey_Max,
    };
    static void PushKey(lua_State* L, Key key);
    // Sets the console's level 0 and category "ScriptError" (the report has no text).
    static void ReportScriptError();
    // A number as an integer: truncated toward zero, clamped to the int32 range, NaN gives 0.
    static int32_t NumberToInt32(double value);
    static int PushVector3(lua_State* L, const Vector3& v);
    static int PushRawVector3(lua_State* L, const Vector3& v) { return PushVector3(L, v); }
    static int PushVector2(lua_State* L, const Vector2& v);
    static int PushColor(lua_State* L, const Color& c);
    static int PushPolar(lua_State* L, const Polar& p);
    static int PushRangeFloat(lua_State* L, const TRange<float>& r);
    static int PushQuaternion(lua_State* L, const Quaternion& q);
    static void PushSymbol(lua_State* L, const Symbol& s);
    // A dialog object id travels as its 64-bit value (the dialog layer sits above scripts and passes
    // DlgObjID::mID): pushed as msDlgObjIDPrefix and the value in decimal.
    static int PushDlgObjID(lua_State* L, const Symbol& idValue);
    // The script object of the handle's record; returns the count of values pushed: 1 for the table, 0
    // when no record can be had. An empty handle pushes nil and returns 0.
    static int PushHandle(lua_State* L, HandleBase& handle);
    // The same for a typed handle; a property-set handle pushes nothing at all when empty.
    template <class T>
    static int PushHandle(lua_State* L, Handle<T>& handle) {
        return PushHandle(L, static_cast<HandleBase&>(handle));
    }
    static Vector3* GetVector3(lua_State* L, int index);
    static bool PopVector3(lua_State* L, int index, Vector3& out);
    static bool IsVector3(lua_State* L, int index);
    static bool PopVector2(lua_State* L, int index, Vector2& out);
    static bool PopColor(lua_State* L, int index, Color& out);
    static bool PopPolar(lua_State* L, int index, Polar& out);
    static bool PopRangeFloat(lua_State* L, int index, TRange<float>& out);
    static bool PopQuaternion(lua_State* L, int index, Quaternion& out);
    static bool IsSymbol(lua_State* L, int index);
    static Symbol PopSymbol(lua_State* L, int index);
    // "dlg_id: <n>" sets idValue; a Symbol userdata, or text other than a GUID, sets name.
    static void PopDlgObjIdentifier(lua_State* L, int index, Symbol& idValue, Symbol& name);
    // 0..3 give key modes 1..4; anything else 0.
    static int PopKeyMode(lua_State* L, int index);
    static void CreateValueMetatables(lua_State* L);
    // Compiles the text on the global state and starts it at once as a script thread; null when it does
    // not compile. The thread may already have finished.
    static ScriptThread* CreateThread(const String& text);
    // Calls the function under the registry reference (or the handler table's method, the handler as its
    // first argument) with an event table {code, type, x, y, controller, agent, agentName}, in a new
    // script thread on L. Leaves the stack as it was.
    // agentName is the agent's name ("" without an agent).
    static void PushInputEvent(lua_State* L, int function, int code, int type, float x, float y, Agent* agent,
                               int controller);
    static void PushInputEventToHandler(lua_State* L, int code, int type, float x, float y, Agent* agent,
                                        int controller, int handler, const String& method);
    // The key's value (the set loaded on demand, parents searched) or nil; a miss is reported under
    // "ScriptOutput" when asked. A container value's table keeps its holding set locked.
    static int PushPropertyValue(lua_State* L, const Handle<PropertySet>& set, const Symbol& key, bool report);
    // Converts the argument to the key's type and stores it in the set's own key (made from a parent's
    // when needed); nothing for a key no set in the chain holds, or for nil. True when stored.
    // A script's write of a start-only key of the engine preferences is refused here too.
    static bool SetPropertyValue(lua_State* L, const Handle<PropertySet>& set, const Symbol& key, int index);
    // Start-only preferences: keys of the engine preferences that a subsystem reads once, from the
    // preference files, when it starts (the back end's address). Scripts may not write, create or remove
    // them: `RefuseStartOnlyPreference` answers true for such a key of the engine preferences and prints
    // one line naming the function and the key; the set is left as it was. The engine preferences are the
    // master set, every set it inherits from, and the set of any preference file start-up reads or the
    // engine keeps (prefs.prop, project.prop, tool.prop ... however a script reached it). The key's text must live as
    // long as the program (a literal); naming keys is safe from any thread, and at static initialization.
    static void AddStartOnlyPreference(const char* key);
    static bool RefuseStartOnlyPreference(const PropertySet* set, const Symbol& key, const char* function);
    // The same for an import of `source`'s keys (its parents' too when asked) into the set: refused whole
    // when the source holds a start-only key.
    static bool RefuseStartOnlyPreferenceImport(const PropertySet* set, PropertySet& source, bool withParents,
                                                const char* function);
    // The metamethods of vectors, symbols, script-object and container tables (ScriptMetatables.cpp).
    static void FillValueMetatables(lua_State* L);
    // The container method "size": the element count; nil for an unbound record.
    static int ContainerSize(lua_State* L);
    // The container method "iterator": a function for a generic for over the container's elements
    // (keyed containers give key and element).
    static int ContainerIteratorFactory(lua_State* L);
    // The container method "insert": adds the value (keyed: key, value) and returns the new element or nil.
    static int ContainerInsert(lua_State* L);
    // Sets or adds one element from stack positions (-1: no index / no key); wrong arguments are
    // reported as script errors and change nothing.
    static void LuaHelperContainerModify(lua_State* L, int container, int index, int value, int key);
    // Pushes a value that lives inside the object of `owner` (a container element or key, a structure
    // member) as PushObject does, and anchors its record to the owner, so the record is unbound when
    // the owner's value dies or is edited. Every push of such a value goes through here.
    static Ptr<ScriptObject> PushContainedObject(lua_State* L, const ScriptObject* owner, void* data,
                                                 const MetaClassDescription* type);
    // Call before a container gains, loses or replaces elements: the records bound to its elements (and
    // anything inside them) are unbound; the container's own records stay. LuaHelperContainerModify
    // calls it for every edit it makes.
    static void UnbindContainerElements(ContainerInterface* container);
    // Call before a value dies or is replaced (a property key's value, an object freed by its owner):
    // its records and those of everything inside it are unbound.
    static void UnbindScriptObjectsOf(void* value, const MetaClassDescription* type);

    // ---- Reflected values (ScriptObjectConversion.cpp).
    // Pushes exactly one value for the described value: a number, boolean or string for the plain
    // types, a value form above, or the table of a script object (the record is the result).
    static Ptr<ScriptObject> PushObject(lua_State* L, void* data, const MetaClassDescription* type);
    // The same with the value's own type description (key callbacks push their Symbol this way).
    template <class T>
    static Ptr<ScriptObject> PushObject(lua_State* L, T* value) {
        return PushObject(L, value, MetaClassDescription_Typed<T>::GetMetaClassDescription());
    }
    // Fills a constructed value of the type from the argument; true when it converted. Reports nothing.
    static bool ToMetaDescribedObject(lua_State* L, int index, void* out, const MetaClassDescription* type);

    // ---- Arguments that name resources (ScriptArguments.cpp). Nothing raises; a missing resource
    // gives an empty handle.
    static HandleBase ObjCacheMgrRetrieveObject(const ResourceAddress& address, const MetaClassDescription* type);
    // A name (the type's extension added when it has none), a Symbol value, or a script object bound to
    // a handle of that type (a handle of another type gives an empty handle).
    template <class T>
    static Handle<T> GetResourceHandle(lua_State* L, int index) {
        Handle<T> typed;
        typed.SetObject(GetResourceHandle(L, index, MetaClassDescription_Typed<T>::GetMetaClassDescription())
                            .GetHandleObjectInfo());
        return typed;
    }
    static HandleBase GetResourceHandle(lua_State* L, int index, const MetaClassDescription* type);
    // Untyped: a name as its resource address (its extension names the type; kNotFound when no type
    // claims it), a Symbol only when the resource is cached already, or a handle's script object.
    static HandleBase GetResourceHandle(lua_State* L, int index);

    // ---- Arguments that name scenes and agents (ScriptArguments.cpp). Nothing raises and nothing is
    // reported for a missing scene or agent; the caller gets an empty handle or null.
    // A scene name (the scene extension added when it has none) or a Symbol value, read as
    // GetResourceHandle reads them (an empty handle while the scene type is not yet described); anything
    // else, a script object included, gives an empty handle without a report.
    static Handle<Scene> TryToGetHandleToScene(lua_State* L, int index);
    // The scene named by the argument (a name or a Symbol, loaded when it is not), the scene of a handle's
    // script object, or the scene an agent's script object is in; null for anything else, without a report
    // (but a table whose script-object field is forged, which GetScriptObject reports).
    static Ptr<Scene> GetSceneObject(lua_State* L, int index);
    // The live agent of that name (a name or a Symbol), or the agent of a script object; null when there is
    // none. A wrong argument type (neither a name, a Symbol, nil nor a script object) is reported as
    // GetScriptObject reports it.
    static Ptr<Agent> GetAgentObject(lua_State* L, int index);

    // ---- Script objects (ScriptObject.cpp).
    // The record of the object (whatever type it was bound with), else a new one; null for null.
    static Ptr<ScriptObject> RetrieveScriptObject(void* object, const MetaClassDescription* type);
    // A new record, without looking for one.
    static Ptr<ScriptObject> CreateScriptObject(void* object, const MetaClassDescription* type);
    static Ptr<ScriptObject> FindScriptObject(void* object);
    // Leaves the record's table to the collector; a record that never had a table is deleted at once.
    static void ReleaseScriptObject(ScriptObject* record);
    static void ReleaseScriptObject(ScriptObject* record, lua_State* L, int unused);
    static void DestroyScriptObject(ScriptObject* record);
    // Whether the value is a table whose "__ScriptObject" field is a userdata.
    static bool IsScriptObject(lua_State* L, int index);
    // The record behind a table argument: null (silent) for nil; null and a script error for anything
    // else without an engine "__ScriptObject" userdata (a missing field is silent when quiet).
    static Ptr<ScriptObject> GetScriptObject(lua_State* L, int index, bool quietWhenMissing);
    // Pushes the interned key "__ScriptObject".
    static void PushScriptObjectKey(lua_State* L);
    // __gc of a released record's userdata: marks the record collected and deletes it.
    static int ScriptObjectHasBeenGarbageCollected(lua_State* L);
    static void CreateScriptObjectMetatables(lua_State* L);
    static void ReleaseScriptObjectMetatables(lua_State* L);
    static void DeleteAllScriptObjects();
    static void DeleteGarbageCollectedScriptObjects();
    // The script-object pool in units of one pooled record (40 bytes): all of its blocks, and those not
    // in use. Both are 0 when the pool holds nothing.
    static int LuaGetTotalPoolObjects();
    static int LuaGetRemainingPoolObjects();
    // Agent tables get the agent metatable (else an "mProps" field); follows the engine preference.
    static inline bool smbUseAgentMetatables = false;

    // The fixed heap behind the Lua allocator.
    static LuaHeap& GetLuaHeap();

    // Enters a collection into every new state after the engine's fixed list (for collections outside
    // it, such as a tool's or a test's own). False when all slots are taken.
    static bool AddExtraCollection(const LuaFunctionCollection* collection);
    static void RemoveExtraCollection(const LuaFunctionCollection* collection);
    // Enters a part collection into a slot of the fixed table (the binding floor fills its slots this
    // way): a slot takes several parts, entered after the slot's own collection in installation order.
    // Takes effect for states made afterwards. Installing the same part again changes nothing (true); an
    // unknown slot name, a null collection or a full slot is refused (false, logged). A slot that neither
    // has a collection nor a part stays "not built" in the start-up log.
    static bool InstallCollection(const char* slotName, const LuaFunctionCollection* collection);
    // Takes a part out of every slot it was installed into (tests that install their own).
    static void UninstallCollection(const LuaFunctionCollection* collection);
    // Every collection a new state enters, in the order it enters them, under the name of its slot (the
    // parts of the miscellaneous collection under "LuaMisc", installed parts under their slot's name, extra
    // collections under "(extra)"); slots
    // whose bindings are not built are left out.
    struct RegisteredCollection {
        const char* mpName;
        const LuaFunctionCollection* mpCollection;
    };
    static std::vector<RegisteredCollection> GetRegisteredCollections();
    // Each name entered more than once into the same table (the globals or a named table), as
    // "name (FirstCollection and LaterCollection)"; empty when every name is unique. A new state reports
    // each of them and keeps the first record of the name.
    static std::vector<String> FindDuplicateFunctionNames();

    // The coroutine being resumed right now, else null.
    static inline lua_State* smpExecutingState = nullptr;
    // The script to load at the next update (empty when none) and whether a saved game asked for it.
    static inline String smLoadFile;
    static inline bool smLoadFileFromLoadGame = false;
    // The last script that ran to its end through DoLoad.
    static inline String sMostRecentFile;
    // Registry references to the OnSetupAgent function of each script DoLoad ran (-1 where it had none).
    static inline std::vector<int> sOnAgentCreateFuncId;
    static inline int mSuppressErrorCount = 0;
    // Pressure-driven collector runs so far (diagnostics).
    static inline int smPressureCollections = 0;
    // Bytes of Lua memory held in the general heap.
    static inline int64_t sLuaInMainHeap = 0;
    // The generator behind math.random.
    static inline Random::RandomNumberGenerator sRand;

private:
    // Null location: every shipped location, highest priority first.
    static int LoadResourceFrom(lua_State* L, const char* name, const Symbol* location);
    static bool DoLoadFrom(const String& name, const Symbol* location);
};

template <>
int ScriptManager::PushHandle<PropertySet>(lua_State* L, Handle<PropertySet>& handle);

// Scenes and agents count no references yet: the scene system owns them and keeps them alive, so a Ptr
// to one only points. Defined in ScriptArguments.cpp until the scene system defines its own.
void PtrModifyRefCount(Scene* scene, int delta);
void PtrModifyRefCount(Agent* agent, int delta);

// Thin stack helpers.
// Pushes the global's own value. Raw: a metatable a script gave the globals table never runs, so the
// read cannot raise; every read of a global by the engine outside a protected call goes through here.
void LuaRawGetGlobal(lua_State* L, const char* name);
// Sets the global, raw, to the value on top of L and pops that value.
void LuaRawSetGlobal(lua_State* L, const char* name);
bool LuaIsNil(lua_State* L, int index);
bool LuaIsString(lua_State* L, int index);
const char* LuaToString(lua_State* L, int index);
