#pragma once
// An HTTPS server for tests, run as threads of the test process. It listens on 127.0.0.1 only, on a port the
// system picks, and speaks TLS 1.2 or newer with a certificate made at start: a throwaway P-256 authority
// valid for one day and a leaf for IP 127.0.0.1 (or for the name "other.test" only, to show a host-name
// mismatch). Nothing of either is written to disk; a test trusts the authority by handing `CaPem()` to the
// transfers it makes, and verification stays on.
//
// Answers are scripted per path. Every request is logged (header names in the case and order sent, the
// body). Bounds: request headers 64 KiB (431 and close), bodies 16 MiB (413 and close), 5 s socket timeouts,
// 64 connections at once, and a total request budget. The destructor opens a held answer's gate, ends every
// connection and joins every thread.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vhtest {

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

struct HttpsAnswer {
    int status = 200;
    HeaderLines headers;  // sent in this order, after the server's own Content-Length
    std::string body;
    bool close = false;     // close the connection after this answer
    bool ranges = false;    // answer "Range: bytes=N-" with 206 and the body from byte N
    bool hold = false;      // send nothing until `ReleaseHeld` or teardown
    // A slow server: the body goes one byte at a time, this many milliseconds apart (0: all at once). The
    // server ends it at teardown.
    int trickleMs = 0;
    // Bytes sent after the answer, in a write of their own (a second answer to a request the client never
    // made, say); `AfterSentCount` counts them out.
    std::string after{};
};

struct HttpsRequestRecord {
    std::string method;
    std::string target;
    HeaderLines headers;
    std::string body;
    int connection = 0;  // which accepted connection carried it, from 1

    // The first value of a header, names compared without case; empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

class LoopbackHttpsServer {
public:
    enum class Leaf { kLoopbackAddress, kOtherName };

    explicit LoopbackHttpsServer(Leaf leaf = Leaf::kLoopbackAddress, int requestBudget = 1000);
    ~LoopbackHttpsServer();
    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    // Empty once the server listens; what went wrong otherwise.
    const std::string& StartError() const { return mStartError; }
    uint16_t Port() const { return mPort; }
    // "https://127.0.0.1:<port>" followed by the path (which starts with "/").
    std::string Url(const std::string& path) const;
    // The authority's certificate, PEM.
    const std::string& CaPem() const { return mCaPem; }

    // The answer for a path (the request target up to any "?"). Unrouted paths get 404 "no route".
    void Route(const std::string& path, HttpsAnswer answer);
    // Lets held answers go out.
    void ReleaseHeld();
    // How many requests wait on a held answer now.
    int HeldCount() const;
    // How many answers are trickling now.
    int TricklingCount() const;

    std::vector<HttpsRequestRecord> Requests() const;
    int ConnectionCount() const;
    // How many answers' `after` bytes have gone out.
    int AfterSentCount() const;

private:
    void AcceptLoop();
    void Serve(int fd, int connection);
    bool Answer(void* ssl, const HttpsRequestRecord& request);

    std::string mStartError;
    std::string mCaPem;
    uint16_t mPort = 0;
    int mListenFd = -1;
    int mWakePipe[2] = {-1, -1};
    void* mContext = nullptr;  // SSL_CTX
    int mRequestBudget;

    mutable std::mutex mLock;
    std::condition_variable mHeldGate;
    bool mReleased = false;
    bool mStopping = false;
    int mHeld = 0;
    int mTrickling = 0;
    int mConnections = 0;
    int mAfterSent = 0;
    int mOpen = 0;
    std::map<std::string, HttpsAnswer> mRoutes;
    std::vector<HttpsRequestRecord> mRequests;
    std::set<int> mOpenFds;
    std::vector<std::thread> mWorkers;
    std::thread mAcceptor;
};

}  // namespace vhtest
