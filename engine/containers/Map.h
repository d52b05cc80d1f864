#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <type_traits>
#include <utility>

#include "containers/ContainerInterface.h"
#include "containers/ContainerSupport.h"
#include "containers/DCArray.h"
#include "containers/NodeContainerBase.h"
#include "foundation/memory/StdAllocator.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "stream/MetaStream.h"

// The order of String keys with letter case ignored: bytes A-Z compare as a-z, every other byte (all
// bytes from 0x80 up included) as it is, unsigned; on a common prefix the shorter text orders first.
// Only ASCII letters fold, so no locale can change the order of stored keys, and nothing is allocated.
struct StringCompareCaseInsensitive {
    static constexpr auto kMetaTypeName = MetaName{"StringCompareCaseInsensitive"};

    static unsigned char Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
    static bool Less(const char* a, size_t aLength, const char* b, size_t bLength) {
        const size_t common = aLength < bLength ? aLength : bLength;
        for (size_t i = 0; i < common; ++i) {
            const unsigned char ca = Fold(static_cast<unsigned char>(a[i]));
            const unsigned char cb = Fold(static_cast<unsigned char>(b[i]));
            if (ca != cb) return ca < cb;
        }
        return aLength < bLength;
    }
    bool operator()(const String& a, const String& b) const {
        return Less(a.data(), a.size(), b.data(), b.size());
    }
};

// How a key type marks its entries in a stream and which object names an entry. Text keys name their
// entry objects by their text, symbol keys by the symbol, every other key anonymously. A pointer key is
// named through the object it points to; an untyped address names nothing.
template <class K, class Lazy = void>
struct MapKeyTraits {
    static int BeginMarker(MetaStream* stream, const void*) { return stream->BeginAnonObject(nullptr); }
    static void EndMarker(MetaStream* stream, const void*, int token) { stream->EndAnonObject(token); }
    static MetaClassDescription* NameDescription() {
        return MetaClassDescription_Typed<K>::GetMetaClassDescription();
    }
    static void* NameObject(const void* key) { return const_cast<void*>(key); }
};
// (Partial specialisations, so that nothing is instantiated before a map with such a key is used.)
template <class Lazy>
struct MapKeyTraits<String, Lazy> {
    static int BeginMarker(MetaStream* stream, const void* key) {
        stream->BeginObject(static_cast<const String*>(key)->c_str(), nullptr);
        return 0;
    }
    static void EndMarker(MetaStream* stream, const void* key, int) {
        stream->EndObject(static_cast<const String*>(key)->c_str());
    }
    static MetaClassDescription* NameDescription() {
        return MetaClassDescription_Typed<String>::GetMetaClassDescription();
    }
    static void* NameObject(const void* key) { return const_cast<void*>(key); }
};
template <class Lazy>
struct MapKeyTraits<Symbol, Lazy> {
    static int BeginMarker(MetaStream* stream, const void* key) {
        stream->BeginSymbolObject(*static_cast<const Symbol*>(key), nullptr);
        return 0;
    }
    static void EndMarker(MetaStream* stream, const void* key, int) {
        stream->EndSymbolObject(*static_cast<const Symbol*>(key));
    }
    static MetaClassDescription* NameDescription() {
        return MetaClassDescription_Typed<Symbol>::GetMetaClassDescription();
    }
    static void* NameObject(const void* key) { return const_cast<void*>(key); }
};
template <class T>
struct MapKeyTraits<T*, void> {
    static int BeginMarker(MetaStream* stream, const void*) { return stream->BeginAnonObject(nullptr); }
    static void EndMarker(MetaStream* stream, const void*, int token) { stream->EndAnonObject(token); }
    static MetaClassDescription* NameDescription() {
        return MetaClassDescription_Typed<T>::GetMetaClassDescription();
    }
    static void* NameObject(const void* key) {
        return const_cast<void*>(static_cast<const void*>(*static_cast<T* const*>(key)));
    }
};
// Untyped addresses name nothing: every entry of a map keyed by them has the empty name.
template <>
struct MapKeyTraits<void*, void> {
    static int BeginMarker(MetaStream* stream, const void*) { return stream->BeginAnonObject(nullptr); }
    static void EndMarker(MetaStream* stream, const void*, int token) { stream->EndAnonObject(token); }
    static MetaClassDescription* NameDescription() { return nullptr; }
    static void* NameObject(const void*) { return nullptr; }
};

// What the type-erased map code needs of one instantiation.
struct MapOps {
    const DCArrayElementOps* mpKey;
    const DCArrayElementOps* mpValue;
    int (*mpBeginMarker)(MetaStream* stream, const void* key);
    void (*mpEndMarker)(MetaStream* stream, const void* key, int token);
    MetaClassDescription* (*mpKeyNameDescription)();
    void* (*mpKeyNameObject)(const void* key);
};

// The part of every Map that does not depend on its types: names, keys, editing and the reflection
// operations over the primitives of NodeContainerBase (whose element is an entry's value) and a few
// more that each instantiation supplies.
//
// Positions at or past the last entry answer null (names: the empty text) and are never treated as an
// entry; a negative position reads as the first entry and removes nothing.
class MapBase : public NodeContainerBase {
public:
    virtual const MapOps& GetMapOps() const = 0;

    MetaClassDescription* GetContainerDataClassDescription() const override {
        return GetMapOps().mpValue->mpGetDescription();
    }
    String GetElementName(int index) override;
    String GetIteratedElementName(Iterator* it) override;
    void* GetIteratedKey(Iterator* it) override;
    bool KeyedContainer() const override { return true; }
    void* GetKey(int index) override;
    MetaClassDescription* GetContainerKeyClassDescription() override {
        return GetMapOps().mpKey->mpGetDescription();
    }
    // The SetElement wrapper: DoSetElement, then the change callbacks (AddElement runs them once more).
    void DoAddElement(int index, const void* key, void* value,
                      const MetaClassDescription* valueType) override {
        SetElement(index, key, value, valueType);
    }
    // Stores a copy of *value (or the default value) under *key, adding the entry when the key is new.
    // A present key keeps its stored spelling. A null key changes nothing.
    void DoSetElement(int index, const void* key, void* value,
                      const MetaClassDescription* valueType) override;

    // The name of an entry with this key: the key's text through its type's ToString.
    String NameOfKey(const void* key) const;

    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_ObjectState(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_Equivalence(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData);

    // Container flag, the base-class member, operations 74, 75, 15 and 9.
    static void RegisterMapDescription(MetaClassDescription* d, Registration& records);

protected:
    MapBase() = default;
    MapBase(const MapBase&) : NodeContainerBase() {}
    MapBase& operator=(const MapBase&) { return *this; }

    virtual const void* CursorKey(const ContainerCursor& cursor) const = 0;
    // The value of the entry whose key the order holds equal to *key, inserted with a default value when
    // there is none.
    virtual void* FindOrInsert(const void* key) = 0;
};

// The engine's reflected ordered map of K to V under Compare. It is the standard ordered map (nodes from
// the shared pools through StdAllocator) and, first in the object, a ContainerInterface.
template <class K, class V, class Compare = std::less<K>>
class Map : public std::map<K, V, Compare, StdAllocator<std::pair<const K, V>>>, public MapBase {
public:
    using Tree = std::map<K, V, Compare, StdAllocator<std::pair<const K, V>>>;

    using value_type = typename Tree::value_type;

    Map() = default;
    // Copies the entries, never the change callbacks.
    Map(const Map& other) : Tree(other), MapBase() {}
    Map& operator=(const Map& other) {
        if (this != &other) {
            ForgetPosition();
            Tree::operator=(other);
        }
        return *this;
    }

    // The standard map's editing functions, each forgetting the remembered position first.
    NODE_CONTAINER_EDIT(Tree, insert)
    auto insert(const value_type& entry) { return Edit().insert(entry); }
    auto insert(value_type&& entry) { return Edit().insert(std::move(entry)); }
    void insert(std::initializer_list<value_type> entries) { Edit().insert(entries); }
    NODE_CONTAINER_EDIT(Tree, insert_or_assign)
    NODE_CONTAINER_EDIT(Tree, emplace)
    NODE_CONTAINER_EDIT(Tree, emplace_hint)
    NODE_CONTAINER_EDIT(Tree, try_emplace)
    NODE_CONTAINER_EDIT(Tree, erase)
    NODE_CONTAINER_EDIT(Tree, extract)
    NODE_CONTAINER_EDIT(Tree, merge)
    V& operator[](const K& key) { return Edit()[key]; }
    V& operator[](K&& key) { return Edit()[std::move(key)]; }
    void clear() noexcept { Edit().clear(); }
    void swap(Map& other) {
        other.ForgetPosition();
        Edit().swap(other);
    }
    // MapBase (the callbacks) is destroyed before the entries.
    ~Map() override = default;

    // Removes the entry under key; false when there is none.
    bool Erase(const K& key) {
        auto it = this->find(key);
        if (it == this->end()) return false;
        this->erase(it);
        return true;
    }

    const MapOps& GetMapOps() const override { return kMapOps; }
    int GetNumberOfElements() const override { return static_cast<int>(this->size()); }

    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        static Registration records;
        RegisterMapDescription(d, records);
    }

protected:
    using It = typename Tree::iterator;

    ContainerCursor CursorBegin() const override { return ToCursor(Self().begin()); }
    ContainerCursor CursorEnd() const override { return ToCursor(Self().end()); }
    bool CursorAtEnd(const ContainerCursor& c) const override { return FromCursor<It>(c) == Self().end(); }
    ContainerCursor CursorNext(const ContainerCursor& c) const override {
        return ToCursor(std::next(FromCursor<It>(c)));
    }
    const void* CursorKey(const ContainerCursor& c) const override { return &FromCursor<It>(c)->first; }
    void* CursorElement(const ContainerCursor& c) const override { return &FromCursor<It>(c)->second; }
    void EraseAt(const ContainerCursor& c) override { this->erase(FromCursor<It>(c)); }
    void EraseAll() override { this->clear(); }
    void* FindOrInsert(const void* key) override { return &(*this)[*static_cast<const K*>(key)]; }

private:
    Tree& Self() const { return const_cast<Map&>(*this); }
    Tree& Edit() {
        ForgetPosition();
        return *this;
    }

    static constexpr MapOps kMapOps{
        &DCArrayElementOpsOf<K>::kOps, &DCArrayElementOpsOf<V>::kOps,     &MapKeyTraits<K>::BeginMarker,
        &MapKeyTraits<K>::EndMarker,   &MapKeyTraits<K>::NameDescription, &MapKeyTraits<K>::NameObject,
    };
};

template <class K, class V, class Compare>
struct MetaTypeName<Map<K, V, Compare>> {
    static constexpr auto value = MetaName{"Map<"} + MetaTypeName<K>::value + MetaName{","} +
                                  MetaTypeName<V>::value + MetaName{","} + MetaTypeName<Compare>::value +
                                  MetaName{">"};
};

// The standard ordered multimap with the engine's node allocator: keys may repeat, entries with equal
// keys keep the order of their insertion. No ContainerInterface, no description.
template <class K, class V, class Compare = std::less<K>>
class MultiMap : public std::multimap<K, V, Compare, StdAllocator<std::pair<const K, V>>> {
public:
    // Deletes the object every value points to (null values are skipped), then removes every entry.
    void clear_and_delete_second() {
        static_assert(std::is_pointer_v<V>, "only pointer values are deleted");
        for (auto& entry : *this) {
            if (entry.second != nullptr) delete entry.second;
        }
        this->clear();
    }
    // Adds an entry after every entry with an equal key; never replaces one.
    void Insert(K key, V value) { this->emplace(std::move(key), std::move(value)); }
};

// The text of a value through its type's ToString, else the default ToString (which writes nothing).
template <class T>
void PerformMeta_ToString(String* out, const T& value) {
    ContainerSupport::PerformToString(out, const_cast<T*>(&value),
                                      MetaClassDescription_Typed<T>::GetMetaClassDescription());
}
// The pointer form: the object pointed to, through its class's description.
template <class T>
void PerformMeta_ToString(String* out, T* object) {
    ContainerSupport::PerformToString(out, object, MetaClassDescription_Typed<T>::GetMetaClassDescription());
}
