#pragma once

// The connection to a shared editing record store. This engine always works on its local files: no
// connection is ever made, so every caller takes its local path. Main thread.
struct VHSQL {
    static bool WorkingLocally() { return true; }
    static bool Connect() { return false; }
    static bool IsConnected() { return false; }
    static void Disconnect() {}
};
