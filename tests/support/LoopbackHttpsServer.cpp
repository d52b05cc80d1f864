#include "LoopbackHttpsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

namespace vhtest {

namespace {

constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;
constexpr int kSocketTimeoutSeconds = 5;
constexpr int kMaxConnections = 64;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate for `key`, signed by `issuerKey` under `issuer` (itself when null), valid for one day.
CertPtr MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
                        const std::vector<std::pair<int, const char*>>& extensions) {
    CertPtr cert(X509_new());
    if (!cert) return nullptr;
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 60 * 60);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    for (const auto& [nid, value] : extensions)
        if (!AddExtension(cert.get(), signer, nid, value)) return nullptr;
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) return nullptr;
    return cert;
}

std::string CertificatePem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, size_t(length));
    BIO_free(bio);
    return pem;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

const char* Reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    default: return "Status";
    }
}

bool WriteAll(SSL* ssl, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const int chunk = int(std::min<size_t>(bytes.size() - done, 1 << 20));
        const int written = SSL_write(ssl, bytes.data() + done, chunk);
        if (written <= 0) return false;
        done += size_t(written);
    }
    return true;
}

bool SendSimple(SSL* ssl, int status, const std::string& body) {
    return WriteAll(ssl, "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                             body);
}

}  // namespace

std::string HttpsRequestRecord::Header(const std::string& name) const {
    const std::string wanted = Lower(name);
    for (const auto& [key, value] : headers)
        if (Lower(key) == wanted) return value;
    return {};
}

bool HttpsRequestRecord::HasHeader(const std::string& name) const {
    const std::string wanted = Lower(name);
    return std::any_of(headers.begin(), headers.end(), [&](const auto& line) { return Lower(line.first) == wanted; });
}

LoopbackHttpsServer::LoopbackHttpsServer(Leaf leaf, int requestBudget) : mRequestBudget(requestBudget) {
    KeyPtr caKey(EVP_EC_gen("P-256"));
    KeyPtr leafKey(EVP_EC_gen("P-256"));
    if (!caKey || !leafKey) {
        mStartError = "key generation failed";
        return;
    }
    // Each server's authority has a name of its own, so that a bundle of several finds each leaf's issuer.
    static std::atomic<int> sServers{0};
    const std::string caName = "Loopback Test Authority " + std::to_string(getpid()) + "-" + std::to_string(++sServers);
    CertPtr ca = MakeCertificate(caKey.get(), caName.c_str(), nullptr, caKey.get(), 1,
                                 {{NID_basic_constraints, "critical,CA:TRUE"},
                                  {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                  {NID_subject_key_identifier, "hash"}});
    const char* altName = leaf == Leaf::kLoopbackAddress ? "IP:127.0.0.1" : "DNS:other.test";
    CertPtr leafCert = ca ? MakeCertificate(leafKey.get(), "loopback", ca.get(), caKey.get(), 2,
                                            {{NID_basic_constraints, "critical,CA:FALSE"},
                                             {NID_key_usage, "critical,digitalSignature"},
                                             {NID_ext_key_usage, "serverAuth"},
                                             {NID_authority_key_identifier, "keyid:always"},
                                             {NID_subject_alt_name, altName}})
                          : nullptr;
    if (!leafCert) {
        mStartError = "certificate generation failed";
        return;
    }
    mCaPem = CertificatePem(ca.get());

    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    mContext = context;
    if (context == nullptr || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate(context, leafCert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context, leafKey.get()) != 1) {
        mStartError = "TLS context set-up failed";
        return;
    }

    mListenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (mListenFd < 0 || bind(mListenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(mListenFd, kMaxConnections) != 0 ||
        getsockname(mListenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(mWakePipe, O_CLOEXEC) != 0) {
        mStartError = std::string("listening failed: ") + std::strerror(errno);
        return;
    }
    mPort = ntohs(address.sin_port);
    mAcceptor = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
    {
        std::lock_guard<std::mutex> hold(mLock);
        mStopping = true;
        mReleased = true;
        for (int fd : mOpenFds) shutdown(fd, SHUT_RDWR);
    }
    mHeldGate.notify_all();
    if (mWakePipe[1] >= 0) {
        const char wake = 'x';
        (void)!write(mWakePipe[1], &wake, 1);
    }
    if (mAcceptor.joinable()) mAcceptor.join();
    for (std::thread& worker : mWorkers) worker.join();
    if (mListenFd >= 0) close(mListenFd);
    for (int fd : mWakePipe)
        if (fd >= 0) close(fd);
    SSL_CTX_free(static_cast<SSL_CTX*>(mContext));
}

std::string LoopbackHttpsServer::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(mPort) + path;
}

void LoopbackHttpsServer::Route(const std::string& path, HttpsAnswer answer) {
    std::lock_guard<std::mutex> hold(mLock);
    mRoutes[path] = std::move(answer);
}

void LoopbackHttpsServer::ReleaseHeld() {
    {
        std::lock_guard<std::mutex> hold(mLock);
        mReleased = true;
    }
    mHeldGate.notify_all();
}

int LoopbackHttpsServer::TricklingCount() const {
    std::lock_guard<std::mutex> hold(mLock);
    return mTrickling;
}

int LoopbackHttpsServer::HeldCount() const {
    std::lock_guard<std::mutex> hold(mLock);
    return mHeld;
}

std::vector<HttpsRequestRecord> LoopbackHttpsServer::Requests() const {
    std::lock_guard<std::mutex> hold(mLock);
    return mRequests;
}

int LoopbackHttpsServer::ConnectionCount() const {
    std::lock_guard<std::mutex> hold(mLock);
    return mConnections;
}

int LoopbackHttpsServer::AfterSentCount() const {
    std::lock_guard<std::mutex> hold(mLock);
    return mAfterSent;
}

void LoopbackHttpsServer::AcceptLoop() {
    for (;;) {
        pollfd waits[2] = {{mListenFd, POLLIN, 0}, {mWakePipe[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waits[1].revents != 0) return;
        const int fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> hold(mLock);
        if (mStopping || mOpen >= kMaxConnections) {
            close(fd);
            continue;
        }
        timeval timeout{kSocketTimeoutSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        // Each write goes out at once, as curl's own do: with Nagle's wait a record written after another
        // (the handshake's last, an answer after its session tickets) sat until the client's delayed
        // acknowledgement, 40 ms, several times a request; test_net spent about a seventh of its time so.
        const int noDelay = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
        ++mOpen;
        const int connection = ++mConnections;
        mOpenFds.insert(fd);
        mWorkers.emplace_back([this, fd, connection] { Serve(fd, connection); });
    }
}

void LoopbackHttpsServer::Serve(int fd, int connection) {
    // A client that goes away mid-answer makes the write raise SIGPIPE on this thread: blocked here, it
    // leaves the test process alone and the write just fails.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(mContext));
    SSL_set_fd(ssl, fd);
    bool keepGoing = ssl != nullptr && SSL_accept(ssl) == 1;
    std::string pending;
    while (keepGoing) {
        // The request's header block.
        size_t end;
        char buffer[16384];
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            if (pending.size() > kMaxHeaderBytes) {
                SendSimple(ssl, 431, "headers too large");
                keepGoing = false;
                break;
            }
            const int got = SSL_read(ssl, buffer, sizeof(buffer));
            if (got <= 0) {
                keepGoing = false;
                break;
            }
            pending.append(buffer, size_t(got));
        }
        if (!keepGoing) break;
        if (end > kMaxHeaderBytes) {
            SendSimple(ssl, 431, "headers too large");
            break;
        }
        HttpsRequestRecord request;
        request.connection = connection;
        const std::string head = pending.substr(0, end);
        pending.erase(0, end + 4);
        size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const size_t space1 = requestLine.find(' ');
        const size_t space2 = requestLine.find(' ', space1 == std::string::npos ? 0 : space1 + 1);
        if (space1 == std::string::npos || space2 == std::string::npos) {
            SendSimple(ssl, 400, "bad request line");
            break;
        }
        request.method = requestLine.substr(0, space1);
        request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
        while (lineEnd != std::string::npos) {
            const size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
        }
        // The body, by its length (requests here never come chunked).
        size_t bodyLength = 0;
        if (request.HasHeader("Content-Length")) {
            const std::string text = request.Header("Content-Length");
            bodyLength = size_t(std::strtoull(text.c_str(), nullptr, 10));
        }
        if (bodyLength > kMaxBodyBytes) {
            SendSimple(ssl, 413, "body too large");
            break;
        }
        if (Lower(request.Header("Expect")) == "100-continue" && !WriteAll(ssl, "HTTP/1.1 100 Continue\r\n\r\n")) break;
        while (pending.size() < bodyLength) {
            const int got = SSL_read(ssl, buffer, sizeof(buffer));
            if (got <= 0) {
                keepGoing = false;
                break;
            }
            pending.append(buffer, size_t(got));
        }
        if (!keepGoing) break;
        request.body = pending.substr(0, bodyLength);
        pending.erase(0, bodyLength);
        {
            std::lock_guard<std::mutex> hold(mLock);
            if (int(mRequests.size()) >= mRequestBudget) break;
            mRequests.push_back(request);
        }
        keepGoing = Answer(ssl, request) && Lower(request.Header("Connection")) != "close";
    }
    if (ssl != nullptr) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    std::lock_guard<std::mutex> hold(mLock);
    mOpenFds.erase(fd);
    close(fd);
    --mOpen;
}

bool LoopbackHttpsServer::Answer(void* sslObject, const HttpsRequestRecord& request) {
    SSL* ssl = static_cast<SSL*>(sslObject);
    const std::string path = request.target.substr(0, request.target.find('?'));
    HttpsAnswer answer;
    {
        std::unique_lock<std::mutex> hold(mLock);
        auto route = mRoutes.find(path);
        if (route == mRoutes.end()) {
            answer.status = 404;
            answer.body = "no route";
        } else {
            answer = route->second;
        }
        if (answer.hold) {
            ++mHeld;
            mHeldGate.wait(hold, [this] { return mReleased; });
            --mHeld;
            if (mStopping) return false;
        }
    }
    std::string body = answer.body;
    int status = answer.status;
    HeaderLines extra;
    const std::string range = request.Header("Range");
    if (answer.ranges && range.rfind("bytes=", 0) == 0 && status == 200) {
        const size_t from = size_t(std::strtoull(range.c_str() + 6, nullptr, 10));
        if (from <= body.size()) {
            extra.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                    std::to_string(body.empty() ? 0 : body.size() - 1) + "/" +
                                                    std::to_string(body.size()));
            body.erase(0, from);
            status = 206;
        }
    }
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& lines : {answer.headers, extra})
        for (const auto& [key, value] : lines) reply += key + ": " + value + "\r\n";
    if (answer.close) reply += "Connection: close\r\n";
    reply += "\r\n";
    if (answer.trickleMs <= 0) {
        reply += body;
        if (!WriteAll(ssl, reply)) return false;
        if (!answer.after.empty()) {
            if (!WriteAll(ssl, answer.after)) return false;
            std::lock_guard<std::mutex> hold(mLock);
            ++mAfterSent;
        }
        return !answer.close;
    }
    if (!WriteAll(ssl, reply)) return false;
    std::unique_lock<std::mutex> hold(mLock);
    ++mTrickling;
    bool sent = true;
    for (size_t i = 0; i < body.size() && sent; ++i) {
        if (mHeldGate.wait_for(hold, std::chrono::milliseconds(answer.trickleMs), [this] { return mStopping; })) {
            sent = false;
            break;
        }
        hold.unlock();
        sent = WriteAll(ssl, body.substr(i, 1));
        hold.lock();
    }
    --mTrickling;
    return sent && !answer.close;
}

}  // namespace vhtest
