// vhpack_test_archive OUT NAME=TEXT...: writes a plain archive holding each NAME with the bytes TEXT,
// through the engine's own writer and without the rules `vhpack create` applies to names, so the tests
// can hand vhpack archives it would never make (names that climb out of a folder, absolute names).
// Exit 0 on success, 1 when writing fails, 2 for a usage error.
#include <cstdio>
#include <cstring>

#include "ToolEngine.h"
#include "foundation/text/String.h"
#include "stream/DataStreamFactory.h"
#include "stream/VHArchiveWriter.h"

namespace {

int Write(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vhpack_test_archive OUT NAME=TEXT...\n");
        return 2;
    }
    VHArchiveWriter writer;
    for (int i = 2; i < argc; ++i) {
        const char* equals = std::strchr(argv[i], '=');
        if (!equals) {
            std::fprintf(stderr, "vhpack_test_archive: '%s' is not NAME=TEXT\n", argv[i]);
            return 2;
        }
        const String name(argv[i], static_cast<uint32_t>(equals - argv[i]));
        const size_t length = std::strlen(equals + 1);
        Ptr<DataStream> bytes = DataStreamFactory::CreateMemoryStream(Symbol(name), nullptr);
        DataStreamOp op;
        op.mpBuffer = const_cast<char*>(equals + 1);
        op.mSize = static_cast<uint32_t>(length);
        if (!bytes || (length && !bytes->Write(op)) || !writer.AddResource(name, bytes)) {
            std::fprintf(stderr, "vhpack_test_archive: cannot add '%s'\n", argv[i]);
            return 1;
        }
    }
    Ptr<DataStream> dest = DataStreamFactory::CreateFileStream(String(argv[1]), eResourceAccess_Write, 0);
    if (!dest || writer.Write(dest, VHArchiveWriter::eContainer_Plain) == 0) {
        std::fprintf(stderr, "vhpack_test_archive: writing %s failed\n", argv[1]);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const ToolEngine engine;
    return Write(argc, argv);
}
