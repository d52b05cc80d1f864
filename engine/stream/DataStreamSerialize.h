#pragma once

#include <cstdint>

struct Color;
class DataSequentialStream;
class String;
struct Vector2;
struct Vector3;

// A few simple values written and read through a cursor, little-endian, fields back to back:
//   String                 u32 length n, then the n bytes of the text (no NUL); readers accept n <= 65536
//   Vector2, Vector3       two or three 32-bit floats (x, y[, z])
//   Color                  four 32-bit floats (r, g, b, a)
// Every function answers true only when everything was transferred in full. Nothing is undone after a
// failure: the cursor stands after whatever was transferred.
class DataStreamSerialize {
public:
    // Longest text a reader accepts.
    static constexpr uint32_t kMaxStringLength = 0x10000;

    // Writes the length, then the text. False when the length or the text was not written in full.
    static bool Write(DataSequentialStream& stream, const String& text);
    // Reads a length and that many bytes. Fails, leaving `text` unchanged, when the length is not read in
    // full, exceeds kMaxStringLength (only the 4 length bytes are consumed then) or the text comes short.
    static bool Read(DataSequentialStream& stream, String& text);
    // Reads a stored text into `buffer` of *capacity bytes (at least 1) followed by a NUL, and sets
    // *capacity to the bytes used with the NUL. Fails when the length cannot be read or exceeds
    // kMaxStringLength, when the text comes short, or when it does not fit with its NUL (the bytes that
    // fit are then consumed and left in the buffer without a NUL). False for a null buffer or capacity 0.
    static bool Read(DataSequentialStream& stream, char* buffer, uint32_t* capacity);

    // The components in order, each as its own 4-byte write; the first failed or short write ends the
    // call with false.
    static bool Write(DataSequentialStream& stream, const Vector2& value);
    static bool Write(DataSequentialStream& stream, const Vector3& value);
    static bool Write(DataSequentialStream& stream, const Color& value);
};
