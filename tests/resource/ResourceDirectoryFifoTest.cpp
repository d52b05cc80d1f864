// A FIFO where a resource file was expected: opening it must be refused at once, never wait for another
// process to open the FIFO's other end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "TestLocations.h"
#include "resource/ResourceDirectory.h"
#include "stream/DataStreamFile_Posix.h"

namespace {

class DirectoryFifoTest : public FolderLocationTest {
protected:
    // Runs `open`; should it still be blocked after a long while (the fault this guards against), the
    // FIFO's other end is opened so that it returns, and the answer says so.
    template <class Open>
    bool ReturnsWithoutHelp(const std::string& fifo, Open open) {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        bool helped = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> guard(lock);
            if (done.wait_for(guard, std::chrono::seconds(30), [&] { return finished; })) return;
            helped = true;
            guard.unlock();
            const int other = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            if (other >= 0) close(other);
        });
        open();
        {
            std::lock_guard<std::mutex> guard(lock);
            finished = true;
        }
        done.notify_all();
        watchdog.join();
        return !helped;
    }
};

}  // namespace

TEST_F(DirectoryFifoTest, AFifoInPlaceOfAListedFileIsRefusedWithoutWaiting) {
    for (const char* name : {"a.txt", "b.txt"}) {
        FILE* file = std::fopen(Path(name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("bee", file);
        std::fclose(file);
    }
    Ptr<ResourceDirectory> folder = ResourceDirectory::Create(String(mRoot.c_str()), false);
    ASSERT_NE(folder, nullptr);
    ASSERT_TRUE(folder->HasResource(Symbol("a.txt"), nullptr));
    // Swapped for a FIFO after the folder was listed.
    ASSERT_EQ(unlink(Path("a.txt").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("a.txt").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);

    Ptr<DataStream> read;
    EXPECT_TRUE(ReturnsWithoutHelp(Path("a.txt"), [&] {
        read = folder->OpenResource(Symbol("a.txt"), eResourceAccess_Read, eResourceOpen_Existing);
    }));
    EXPECT_EQ(read, nullptr);

    Ptr<DataStream> written;
    EXPECT_TRUE(ReturnsWithoutHelp(Path("pipe"),
                                   [&] { written = folder->CreateResource("pipe", eResourceAccess_Write); }));
    EXPECT_EQ(written, nullptr);

    // A regular file still opens and reads.
    Ptr<DataStream> regular =
        folder->OpenResource(Symbol("b.txt"), eResourceAccess_Read, eResourceOpen_Existing);
    ASSERT_NE(regular, nullptr);
    char text[8] = {};
    DataStreamOp op;
    op.mpBuffer = text;
    op.mSize = sizeof text;
    ASSERT_TRUE(regular->Read(op));
    EXPECT_EQ(std::string(text, op.mProcessedBytes), "bee");

    // Once known to be regular, a file blocks again and keeps the access it was opened with.
    Ptr<DataStream> created = folder->CreateResource("c.txt", eResourceAccess_Write);
    const struct {
        DataStream* stream;
        int access;
    } opened[] = {{regular.get(), O_RDONLY}, {created.get(), O_WRONLY}};
    for (const auto& [stream, access] : opened) {
        auto* file = dynamic_cast<DataStreamFile_Posix*>(stream);
        ASSERT_NE(file, nullptr);
        const int status = fcntl(file->GetDescriptor(), F_GETFL);
        ASSERT_GE(status, 0);
        EXPECT_EQ(status & O_NONBLOCK, 0);
        EXPECT_EQ(status & O_ACCMODE, access);
    }
}
