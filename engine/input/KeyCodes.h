#pragma once

// Translations between input codes (the Windows virtual-key numbers for keys, on every platform) and two
// outside numberings: virtual keys as scripts pass them, and the key characters of AppKit key events. Each
// gives 0 when there is no counterpart.
int WinVKeyToInputCode(int vkey);
int InputCodeToWinVKey(int code);
int MacKeyCodeToInputCode(int ch);
int InputCodeToMacKeyCode(int code);
