#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/text/String.h"
#include "reflection/Console.h"
#include "stream/DataStreamFile_Posix.h"
#include "VectorStream.h"

namespace {

using namespace StreamTestSupport;

struct LineSink {
    std::vector<std::string> mLines;
    void OnLine(const TextBuffer::Line& line) { mLines.push_back(line.GetText()); }
};

class DataStreamFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/vh-file-stream-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mFolder = folder;
        mSavedMask = umask(022);
    }
    void TearDown() override {
        umask(mSavedMask);
        for (const std::string& path : mMade) unlink(path.c_str());
        rmdir(mFolder.c_str());
    }
    std::string PathOf(const char* name) {
        std::string path = mFolder + "/" + name;
        mMade.push_back(path);
        return path;
    }
    std::string MakeFile(const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = PathOf(name);
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        return path;
    }
    static std::vector<uint8_t> Contents(const std::string& path) {
        std::vector<uint8_t> bytes;
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) return bytes;
        int c;
        while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(file);
        return bytes;
    }
    static Ptr<DataStream> Open(const std::string& path, int32_t access, int32_t create,
                                DataStreamFile_Posix::Permission permission = DataStreamFile_Posix::ePermission_Shared) {
        return DataStreamFile_Posix::Open(String(path.c_str()), static_cast<ResourceAccessType>(access), create,
                                         permission);
    }
    static bool Transfer(const Ptr<DataStream>& stream, bool write, uint64_t position, void* buffer, uint32_t size,
                         uint32_t* processed) {
        DataStreamOp op;
        op.mpBuffer = buffer;
        op.mSize = size;
        op.mPosition = position;
        op.mProcessedBytes = 12345;
        const bool ok = write ? stream->InternalWrite(op) : stream->InternalRead(op);
        *processed = op.mProcessedBytes;
        return ok;
    }
    static std::vector<uint8_t> ReadAt(const Ptr<DataStream>& stream, uint64_t position, uint32_t size) {
        std::vector<uint8_t> buffer(size);
        uint32_t processed = 0;
        EXPECT_TRUE(Transfer(stream, false, position, buffer.data(), size, &processed));
        buffer.resize(processed);
        return buffer;
    }

    StreamServices mServices{1};
    std::string mFolder;
    std::vector<std::string> mMade;
    mode_t mSavedMask = 0;
};

TEST_F(DataStreamFileTest, CreateTypesAndAccess) {
    const std::vector<uint8_t> old = Pattern(16);
    const struct {
        const char* name;
        bool exists;
        int32_t access, create;
        bool opens;
        size_t sizeAfterOpen;
        bool canRead, canWrite;
    } cases[] = {
        {"missing, must exist", false, 1, 2, false, 0, false, false},
        {"missing, create", false, 3, 1, true, 0, true, true},
        {"missing, truncate", false, 2, 0, true, 0, false, true},
        {"existing, truncate", true, 3, 0, true, 0, true, true},
        {"existing, create keeps", true, 1, 1, true, 16, true, false},
        {"existing, must exist", true, 2, 2, true, 16, false, true},
        {"unknown access reads", true, 0, 2, true, 16, true, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string name = "file" + std::to_string(index++);
        const std::string path = c.exists ? MakeFile(name.c_str(), old) : PathOf(name.c_str());
        Ptr<DataStream> stream = Open(path, c.access, c.create);
        ASSERT_EQ(static_cast<bool>(stream), c.opens) << c.name;
        if (!stream) {
            EXPECT_NE(access(path.c_str(), F_OK), 0) << c.name;
            continue;
        }
        EXPECT_EQ(stream->GetResourceAddress().mKind, ResourceAddress::kFile) << c.name;
        EXPECT_EQ(Contents(path).size(), c.sizeAfterOpen) << c.name;
        EXPECT_EQ(stream->GetSize(), c.sizeAfterOpen) << c.name;
        uint8_t byte = 0x5A;
        uint32_t processed = 0;
        EXPECT_EQ(Transfer(stream, true, 0, &byte, 1, &processed), c.canWrite) << c.name;
        EXPECT_EQ(Transfer(stream, false, 0, &byte, 1, &processed), c.canRead) << c.name;
        const int descriptor = static_cast<DataStreamFile_Posix*>(stream.get())->GetDescriptor();
        EXPECT_TRUE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC) << c.name;
    }
}

TEST_F(DataStreamFileTest, OpenFailureIsPrintedOnTheConsole) {
    ConsoleBase console;
    LineSink sink;
    console.mLineCallbacks.AddCallbackBase(
        new MethodOptimizedImpl<LineSink, void(const TextBuffer::Line&)>(&sink, &LineSink::OnLine));
    ConsoleBase::pgCon = &console;
    const std::string path = mFolder + "/missing";
    EXPECT_FALSE(Open(path, 1, 2));
    ConsoleBase::pgCon = nullptr;
    ASSERT_EQ(sink.mLines.size(), 1u);
    EXPECT_NE(sink.mLines[0].find("open( \"" + path + "\""), std::string::npos) << sink.mLines[0];
    EXPECT_NE(sink.mLines[0].find("No such file"), std::string::npos) << sink.mLines[0];
}

TEST_F(DataStreamFileTest, CreatedFilesAreReadableByOthersOnlyWhenShared) {
    const std::string shared = PathOf("shared");
    const std::string user = PathOf("user");
    ASSERT_TRUE(Open(shared, 2, 0));
    ASSERT_TRUE(Open(user, 2, 0, DataStreamFile_Posix::ePermission_UserData));
    struct stat status;
    ASSERT_EQ(stat(shared.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);  // 0666 under the umask 022
    ASSERT_EQ(stat(user.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(DataStreamFileTest, ClonesAreWindowsOfTheSameFile) {
    const std::string path = MakeFile("data", Pattern(300));
    Ptr<DataStream> whole = Open(path, 3, 2);
    ASSERT_TRUE(whole);
    DataStreamInfo info;
    whole->GetInfo(info, eDataStreamInfo_SourceType);
    EXPECT_EQ(info.mSourceType, 0);
    EXPECT_EQ(info.mSize, 0u);  // not asked for

    const struct {
        const char* name;
        uint64_t offset, size;  // of a clone of the whole file
        bool nested;
        uint64_t innerOffset, innerSize;
        uint64_t position;
        uint32_t request, count;
        uint64_t first, reportedSize;
    } cases[] = {
        {"window", 100, 50, false, 0, 0, 0, 80, 50, 100, 50},
        {"read past the window end", 100, 50, false, 0, 0, 60, 10, 0, 0, 50},
        {"read at the file end", 0, 0, false, 0, 0, 300, 10, 0, 0, 300},
        {"window past the file end", 400, 0, false, 0, 0, 0, 10, 0, 0, 0},
        {"nested", 100, 50, true, 20, 0, 0, 80, 30, 120, 30},
        {"nested past the outer end", 100, 50, true, 60, 0, 0, 80, 0, 0, 0},
        {"nested, open outer", 100, 0, true, 150, 100, 0, 80, 50, 250, 50},
    };
    for (const auto& c : cases) {
        DataStreamCloneOp op;
        op.mAddress = ResourceAddress(Symbol(c.name));
        op.mOffset = c.offset;
        op.mSize = c.size;
        Ptr<DataStream> clone = whole->Clone(op);
        ASSERT_TRUE(clone) << c.name;
        ASSERT_NE(clone.get(), whole.get()) << c.name;
        if (c.nested) clone = clone->GetSubStream(c.innerOffset, c.innerSize);
        EXPECT_TRUE(clone->GetResourceAddress() == op.mAddress) << c.name;
        EXPECT_EQ(ReadAt(clone, c.position, c.request), Pattern(c.count, c.first)) << c.name;
        EXPECT_EQ(clone->GetSize(), c.reportedSize) << c.name;
    }

    // A write through a window never reaches beyond it.
    Ptr<DataStream> window = whole->GetSubStream(10, 4);
    std::vector<uint8_t> ones(8, 1);
    uint32_t processed = 0;
    EXPECT_TRUE(Transfer(window, true, 2, ones.data(), 8, &processed));
    EXPECT_EQ(processed, 2u);
    EXPECT_TRUE(Transfer(window, true, 6, ones.data(), 8, &processed));
    EXPECT_EQ(processed, 0u);
    std::vector<uint8_t> expected = Pattern(300);
    expected[12] = expected[13] = 1;
    EXPECT_EQ(Contents(path), expected);
}

TEST_F(DataStreamFileTest, TheDescriptorStaysOpenWhileAnyCloneLives) {
    const std::string path = MakeFile("shared", Pattern(64));
    Ptr<DataStream> first = Open(path, 1, 2);
    ASSERT_TRUE(first);
    const int descriptor = static_cast<DataStreamFile_Posix*>(first.get())->GetDescriptor();
    Ptr<DataStream> clone = first->GetSubStream(32, 0);
    first = nullptr;
    EXPECT_NE(fcntl(descriptor, F_GETFD), -1);
    EXPECT_EQ(ReadAt(clone, 0, 64), Pattern(32, 32));
    clone = nullptr;
    EXPECT_EQ(fcntl(descriptor, F_GETFD), -1);
}

TEST_F(DataStreamFileTest, SynchronousAndAsynchronousJobs) {
    const std::string path = MakeFile("jobs", {});
    Ptr<DataStream> stream = Open(path, 3, 2);
    ASSERT_TRUE(stream);
    std::vector<uint8_t> bytes = Pattern(5000);
    DataStreamOp write;
    write.mpBuffer = bytes.data();
    write.mSize = 5000;
    ASSERT_TRUE(stream->Write(write));
    EXPECT_EQ(write.mProcessedBytes, 5000u);

    DataStreamOp read;
    read.mSize = 1000;
    read.mPosition = 4500;
    JobHandle<DataStreamOp> handle = stream->AsyncRead(read);
    ASSERT_EQ(JobScheduler::Get()->Wait(handle, nullptr), eJobResult_Success);
    const DataStreamOp* output = handle.GetOutput();
    ASSERT_EQ(output->mProcessedBytes, 500u);
    const auto* data = static_cast<const uint8_t*>(output->mpBuffer);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 500), Pattern(500, 4500));
}

TEST_F(DataStreamFileTest, FourThreadsReadOneDescriptorAtOnce) {
    constexpr size_t kSize = 1 << 16;
    const std::string path = MakeFile("concurrent", Pattern(kSize));
    Ptr<DataStream> stream = Open(path, 1, 2);
    ASSERT_TRUE(stream);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            uint32_t state = 12345u + static_cast<uint32_t>(t);
            for (int i = 0; i < 400; ++i) {
                state = state * 1103515245u + 12345u;
                const uint64_t offset = (state >> 8) % (kSize - 512);
                // Each thread makes and drops its own windows too: the shared descriptor's count moves.
                Ptr<DataStream> window = stream->GetSubStream(offset, 256);
                uint8_t buffer[300];
                DataStreamOp op;
                op.mpBuffer = buffer;
                op.mSize = sizeof(buffer);
                op.mPosition = 0;
                // Directly, through a blocking job, and through a queued job.
                bool ok = false;
                if (i % 3 == 0) {
                    ok = window->InternalRead(op);
                } else if (i % 3 == 1) {
                    ok = window->Read(op);
                } else {
                    JobHandle<DataStreamOp> handle = window->AsyncRead(op);
                    ok = JobScheduler::Get()->Wait(handle, nullptr) == eJobResult_Success;
                    op.mProcessedBytes = handle.GetOutput()->mProcessedBytes;
                }
                if (!ok || op.mProcessedBytes != 256) {
                    ++wrong;
                    continue;
                }
                for (uint32_t b = 0; b < 256; ++b) {
                    if (buffer[b] != PatternByte(offset + b)) {
                        ++wrong;
                        break;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(stream->GetRefCount(), 1);
}

}  // namespace
