#pragma once

#include <cstdint>

#include "foundation/memory/Ptr.h"

// The engine's 64-bit block cipher. It protects enciphered content: pages of container files, enciphered
// meta streams and their legacy forms, scripts and voice data. One process-wide instance, keyed at
// start-up with the built-in key, serves all of these; other code may key private instances from a key
// text. Instances are counted atomically and held through Ptr<Blowfish>; the last release deletes them.
//
// Buffers are processed in independent 8-byte blocks (no chaining). A block is two 32-bit halves read
// little-endian (bytes 0..3, then 4..7); the enciphered block stores the halves crossed over, so that a
// block of this layout equals the textbook cipher applied to the same two numbers. The first four rounds
// take subkeys P1..P4 in the order of kFirstRoundSubkeys (docs/cipher.md).
//
// Encrypt and Decrypt only read the tables and may run on many threads at once. Keying writes the tables
// without a lock: it must not run while other threads use the same instance.
class Blowfish : public RefCountObj_DebugPtr {
public:
    using Word = uint32_t;

    static constexpr int kNumSubkeys = 18;
    static constexpr uint32_t kBlockSize = 8;
    // Key bytes beyond this count never reach the tables.
    static constexpr uint32_t kMaxUsedKeyBytes = 72;
    // Which of P1..P4 the first four enciphering rounds use, in round order; deciphering reverses it.
    static constexpr int kFirstRoundSubkeys[4] = {1, 2, 3, 4};

    // The process-wide instance. When there is none yet, creates one with its tables unset (all zero)
    // and installs it; a later Initialize keys that same object in place.
    static Blowfish* Get();
    // Creates the process-wide instance when there is none, then keys it with the built-in key. Called by
    // engine start-up and again when the key setting changes; never while cipher jobs run.
    static void Initialize();
    // Drops the process-wide reference; the instance dies once no other holder remains.
    static void Shutdown();

    // Replaces the built-in key (the process-wide setting that Initialize and InitWithDefaultPassword
    // use) by the NUL-terminated text `key`; takes effect at the next keying. Only the first
    // kMaxUsedKeyBytes bytes are kept, which gives the same tables as the whole text. False, and the
    // setting unchanged, when `key` is null. Content enciphered under one key reads back only under it.
    static bool SetBuiltInKey(const char* key);
    // Restores the engine's default built-in key.
    static void ResetBuiltInKey();

    // Tables unset (all zero); key it before use.
    Blowfish();
    // Keyed with the NUL-terminated text `key` (see Init).
    explicit Blowfish(const char* key);
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    // Re-keys this instance: the initial tables, then the key schedule over the text `key` up to its
    // NUL. An empty (or null) key leaves the plain initial tables.
    void Init(const char* key);
    // Re-keys this instance with the built-in key.
    void InitWithDefaultPassword();

    // Enciphers (deciphers) `length` bytes in place. A length that is not a multiple of 8 leaves the
    // whole buffer untouched; callers that must treat such buffers round the length down themselves.
    void Encrypt(void* buffer, uint32_t length) const;
    void Decrypt(void* buffer, uint32_t length) const;

    // One block of the textbook cipher on two numbers (standard round order P0..P17). BF_De inverts BF_En.
    void BF_En(Word* left, Word* right) const;
    void BF_De(Word* left, Word* right) const;

    // The current tables: P0..P17, and S-box `box` (0..3) of 256 words.
    const Word* GetSubkeys() const { return mP; }
    const Word* GetSBox(int box) const { return mS[box]; }

private:
    // The key schedule proper over `length` key bytes, on tables that hold the initial values.
    void Gen_Subkeys(const unsigned char* key, uint32_t length);
    Word F(Word x) const {
        return ((mS[0][x >> 24] + mS[1][(x >> 16) & 255]) ^ mS[2][(x >> 8) & 255]) + mS[3][x & 255];
    }

    Word mP[kNumSubkeys] = {};
    Word mS[4][256] = {};
};

// Atomic count change; deletes the instance when the count reaches 0.
void PtrModifyRefCount(Blowfish* cipher, int delta);
