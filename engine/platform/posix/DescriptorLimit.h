#pragma once

// The process's file descriptors running out. A game folder can hold more files and folders than the
// process may keep open, and a failed open there would otherwise only look like a missing file: the code
// that opens a game's folders and files notes each failure here, the first one of the kind prints one line
// on the error stream with the limit, and the shell ends with a non-zero status once it was reached.
// Thread-safe.
class DescriptorLimit {
public:
    // Records an errno of a failed open: EMFILE and ENFILE count, every other value is ignored.
    static void NoteFailure(int error);
    // Whether an open failed for want of a descriptor since the start (or the last Forget).
    static bool Reached();
    // Forgets the failures (tests).
    static void Forget();
};
