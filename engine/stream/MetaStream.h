#pragma once

#include <cstdint>

#include "foundation/text/Symbol.h"

class String;

// Direction of a meta stream. Serializers treat every mode other than write as reading.
enum MetaStreamMode : int32_t {
    eMetaStream_Closed = 0,
    eMetaStream_Read = 1,
    eMetaStream_Write = 2,
};

// The serializer handed to every SerializeAsync operation (binary and JSON streams derive from it).
// This is the narrow part that the reflection core and the containers call; the streams themselves are
// built with the data-stream subsystem. The structure markers shape only the JSON form: the binary
// stream writes and reads nothing for them, and its BeginAnonObject returns 0.
class MetaStream {
public:
    virtual ~MetaStream() = default;

    MetaStreamMode GetMode() const { return mMode; }
    bool IsWrite() const { return mMode == eMetaStream_Write; }

    // Write mode: writes the value as 4 bytes; read mode: reads 4 bytes into it. The stream records its
    // own errors (a read past the end leaves the value as it was).
    virtual void serialize_int(int& value) = 0;
    virtual void serialize_uint(unsigned int& value) = 0;
    virtual void serialize_float(float& value) = 0;
    // The symbol's 64-bit value.
    virtual void serialize_Symbol(Symbol& value) = 0;
    // A 32-bit length, then the bytes (no terminator).
    virtual void serialize_String(String& value) = 0;
    // count raw bytes at data.
    virtual void serialize_bytes(void* data, unsigned int count) = 0;
    // Moves the read position forward by count bytes without reading them.
    virtual void Advance(int count) = 0;

    virtual void BeginObject(const char* name, void* object) = 0;
    virtual void EndObject(const char* name) = 0;
    // An object named by a symbol (the entries of a map keyed by Symbol). A stream that does not tell the
    // two apart gets the symbol's decimal text.
    virtual void BeginSymbolObject(const Symbol& name, void* object) {
        BeginObject(name.CRCAsCstr(), object);
    }
    virtual void EndSymbolObject(const Symbol& name) { EndObject(name.CRCAsCstr()); }
    virtual void SetObjectAsArrayType() = 0;
    virtual int BeginAnonObject(void* object) = 0;
    virtual void EndAnonObject(int token) = 0;

    // Bytes a reader can still take from the stream; readers check counts against it before they
    // allocate. 0 when writing.
    virtual uint64_t GetBytesLeftToRead() const = 0;

protected:
    MetaStreamMode mMode = eMetaStream_Closed;
};
