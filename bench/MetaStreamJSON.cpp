// The JSON meta stream over a 1 MiB document of mixed values (records of an int, a float, a text, a bool and
// a 64-bit integer), written and read through the stream's serializer calls, beside the JSON library's own
// generator producing the same document from a list of its events and its own parser reading it with
// callbacks that only take the values. Bytes per second.
#include <benchmark/benchmark.h>
#include <yajl/yajl_gen.h>
#include <yajl/yajl_parse.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/String.h"
#include "foundation/threads/Thread.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream_JSON.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr size_t kDocumentBytes = 1 << 20;

struct Record {
    int mCount;
    float mScale;
    String mName;
    bool mbOn;
    long long mId;
};

std::vector<Record>& Records() {
    static std::vector<Record> records;
    return records;
}

void Setup() {
    static const bool ready = [] {
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        return true;
    }();
    (void)ready;
}

// Serializes the records through the stream in either direction.
void SerializeRecords(MetaStream& stream, std::vector<Record>& records) {
    stream.BeginObject("records", nullptr);
    stream.SetObjectAsArrayType();
    for (Record& r : records) {
        const int token = stream.BeginAnonObject(nullptr);
        stream.BeginObject("count", nullptr);
        stream.serialize_int(r.mCount);
        stream.EndObject("count");
        stream.BeginObject("scale", nullptr);
        stream.serialize_float(r.mScale);
        stream.EndObject("scale");
        stream.BeginObject("name", nullptr);
        stream.serialize_String(r.mName);
        stream.EndObject("name");
        stream.BeginObject("on", nullptr);
        stream.serialize_bool(r.mbOn);
        stream.EndObject("on");
        stream.BeginObject("id", nullptr);
        stream.serialize_int64(r.mId);
        stream.EndObject("id");
        stream.EndAnonObject(token);
    }
    stream.EndObject("records");
}

std::string WriteDocument(std::vector<Record>& records) {
    Ptr<DataStream> target = DataStreamFactory::CreateMemoryStream(Symbol("bench.json"), 0x10000, nullptr);
    MetaStream_JSON stream(MetaStream_JSON::eJSONMode_StreamData);
    stream.Attach(target, eMetaStream_Write, MetaStreamParams{});
    SerializeRecords(stream, records);
    const uint64_t length = stream.Close();
    std::string text(length, '\0');
    DataStreamOp op;
    op.mpBuffer = text.data();
    op.mSize = static_cast<uint32_t>(length);
    target->Read(op);
    return text;
}

// The records and their document, grown until the document is 1 MiB.
const std::string& Document() {
    static const std::string document = [] {
        Setup();
        std::vector<Record>& records = Records();
        for (int i = 0; records.empty() || WriteDocument(records).size() < kDocumentBytes; ++i) {
            for (int j = 0; j < 1000; ++j) {
                const int n = i * 1000 + j;
                records.push_back(Record{n * 37 - 1000000, float(n) * 0.125f + 0.3f,
                                         String(("record name " + std::to_string(n)).c_str()), (n & 1) != 0,
                                         (long long)n * 1000000007LL});
            }
        }
        return WriteDocument(records);
    }();
    return document;
}

// The document as the JSON library's events, for its own generator.
struct Event {
    enum Kind { kStartMap, kEndMap, kStartArray, kEndArray, kString, kNumber, kBool, kNull } mKind;
    std::string mText;
    bool mBool = false;
};

struct EventRecorder {
    std::vector<Event> mEvents;
    static EventRecorder& Of(void* c) { return *static_cast<EventRecorder*>(c); }
    static int Null(void* c) { return Of(c).Add({Event::kNull, {}}); }
    static int Bool(void* c, int v) {
        Event e{Event::kBool, {}};
        e.mBool = v != 0;
        return Of(c).Add(e);
    }
    static int Number(void* c, const char* s, size_t n) { return Of(c).Add({Event::kNumber, std::string(s, n)}); }
    static int Str(void* c, const unsigned char* s, size_t n) {
        return Of(c).Add({Event::kString, std::string(reinterpret_cast<const char*>(s), n)});
    }
    static int StartMap(void* c) { return Of(c).Add({Event::kStartMap, {}}); }
    static int EndMap(void* c) { return Of(c).Add({Event::kEndMap, {}}); }
    static int StartArray(void* c) { return Of(c).Add({Event::kStartArray, {}}); }
    static int EndArray(void* c) { return Of(c).Add({Event::kEndArray, {}}); }
    int Add(const Event& e) {
        mEvents.push_back(e);
        return 1;
    }
};

const std::vector<Event>& Events() {
    static const std::vector<Event> events = [] {
        const std::string& text = Document();
        EventRecorder recorder;
        const yajl_callbacks callbacks = {&EventRecorder::Null, &EventRecorder::Bool, nullptr, nullptr,
                                          &EventRecorder::Number, &EventRecorder::Str, &EventRecorder::StartMap,
                                          &EventRecorder::Str, &EventRecorder::EndMap, &EventRecorder::StartArray,
                                          &EventRecorder::EndArray};
        yajl_handle parser = yajl_alloc(&callbacks, nullptr, &recorder);
        yajl_parse(parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        yajl_complete_parse(parser);
        yajl_free(parser);
        return recorder.mEvents;
    }();
    return events;
}

void BM_MetaStreamJSONWrite(benchmark::State& state) {
    const std::string& document = Document();
    std::vector<Record>& records = Records();
    for (auto _ : state) {
        Ptr<DataStream> target = DataStreamFactory::CreateMemoryStream(Symbol("bench.json"), 0x10000, nullptr);
        MetaStream_JSON stream(MetaStream_JSON::eJSONMode_StreamData);
        stream.Attach(target, eMetaStream_Write, MetaStreamParams{});
        SerializeRecords(stream, records);
        benchmark::DoNotOptimize(stream.Close());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document.size()));
}
BENCHMARK(BM_MetaStreamJSONWrite)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BaselineYajlGenerate(benchmark::State& state) {
    const std::string& document = Document();
    const std::vector<Event>& events = Events();
    for (auto _ : state) {
        yajl_gen gen = yajl_gen_alloc(nullptr);
        for (const Event& e : events) {
            switch (e.mKind) {
                case Event::kStartMap: yajl_gen_map_open(gen); break;
                case Event::kEndMap: yajl_gen_map_close(gen); break;
                case Event::kStartArray: yajl_gen_array_open(gen); break;
                case Event::kEndArray: yajl_gen_array_close(gen); break;
                case Event::kString:
                    yajl_gen_string(gen, reinterpret_cast<const unsigned char*>(e.mText.data()), e.mText.size());
                    break;
                case Event::kNumber: yajl_gen_number(gen, e.mText.data(), e.mText.size()); break;
                case Event::kBool: yajl_gen_bool(gen, e.mBool); break;
                case Event::kNull: yajl_gen_null(gen); break;
            }
        }
        const unsigned char* text = nullptr;
        size_t length = 0;
        yajl_gen_get_buf(gen, &text, &length);
        // Into a memory stream, as the engine's document goes.
        Ptr<DataStream> target = DataStreamFactory::CreateMemoryStream(Symbol("bench.json"), 0x10000, nullptr);
        DataStreamOp op;
        op.mpBuffer = const_cast<unsigned char*>(text);
        op.mSize = static_cast<uint32_t>(length);
        target->Write(op);
        benchmark::DoNotOptimize(op.mProcessedBytes);
        yajl_gen_free(gen);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document.size()));
}
BENCHMARK(BM_BaselineYajlGenerate)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MetaStreamJSONRead(benchmark::State& state) {
    const std::string& document = Document();
    std::vector<Record> records(Records().size());
    for (auto _ : state) {
        Ptr<DataStream> input = DataStreamFactory::CreateMemoryStream(
            Symbol("bench.json"), const_cast<char*>(document.data()), document.size());
        MetaStream_JSON stream(MetaStream_JSON::eJSONMode_StreamData);
        stream.Attach(input, eMetaStream_Read, MetaStreamParams{});
        SerializeRecords(stream, records);
        benchmark::DoNotOptimize(records.back().mId);
    }
    if (records.back().mId != Records().back().mId) state.SkipWithError("the document did not read back");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document.size()));
}
BENCHMARK(BM_MetaStreamJSONRead)->UseRealTime()->Unit(benchmark::kMillisecond);

// The parser's callbacks keep each value, as a reader of the document must.
struct ValueSink {
    long long mIntegers = 0;
    double mDoubles = 0;
    size_t mTextBytes = 0;
    std::string mLastText;
    static ValueSink& Of(void* c) { return *static_cast<ValueSink*>(c); }
    static int Null(void*) { return 1; }
    static int Bool(void* c, int v) {
        Of(c).mIntegers += v;
        return 1;
    }
    static int Integer(void* c, long long v) {
        Of(c).mIntegers += v;
        return 1;
    }
    static int Double(void* c, double v) {
        Of(c).mDoubles += v;
        return 1;
    }
    static int Str(void* c, const unsigned char* s, size_t n) {
        Of(c).mLastText.assign(reinterpret_cast<const char*>(s), n);
        Of(c).mTextBytes += n;
        return 1;
    }
    static int Event(void*) { return 1; }
};

void BM_BaselineYajlParse(benchmark::State& state) {
    const std::string& document = Document();
    const yajl_callbacks callbacks = {&ValueSink::Null,  &ValueSink::Bool,  &ValueSink::Integer, &ValueSink::Double,
                                      nullptr,           &ValueSink::Str,   &ValueSink::Event,   &ValueSink::Str,
                                      &ValueSink::Event, &ValueSink::Event, &ValueSink::Event};
    for (auto _ : state) {
        // The document comes out of a memory stream, as the engine's does.
        Ptr<DataStream> input = DataStreamFactory::CreateMemoryStream(
            Symbol("bench.json"), const_cast<char*>(document.data()), document.size());
        std::vector<char> buffer(document.size());
        DataStreamOp op;
        op.mpBuffer = buffer.data();
        op.mSize = static_cast<uint32_t>(buffer.size());
        input->Read(op);
        ValueSink sink;
        yajl_handle parser = yajl_alloc(&callbacks, nullptr, &sink);
        yajl_config(parser, yajl_allow_comments, 1);
        yajl_parse(parser, reinterpret_cast<const unsigned char*>(buffer.data()), buffer.size());
        yajl_complete_parse(parser);
        yajl_free(parser);
        benchmark::DoNotOptimize(sink.mIntegers);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document.size()));
}
BENCHMARK(BM_BaselineYajlParse)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

VH_BENCH_RATIO("BM_MetaStreamJSONWrite/real_time", "BM_BaselineYajlGenerate/real_time", 0.5);
VH_BENCH_RATIO("BM_MetaStreamJSONRead/real_time", "BM_BaselineYajlParse/real_time", 0.5);
