// The chunked JSON door: a document handed over in pieces of any size reports the same events as one whole
// pass, text that ends early is accepted only when asked, and a failure sticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/text/String.h"
#include "stream/JsonText.h"

namespace {

// Writes every event as a short token, so that two passes compare as texts.
class Recorder : public JsonTextHandler {
public:
    bool OnNull() override { return Add("n"); }
    bool OnBool(bool value) override { return Add(value ? "t" : "f"); }
    bool OnInteger(long long value) override { return Add("i" + std::to_string(value)); }
    bool OnDouble(double value) override { return Add("d" + std::to_string(value)); }
    bool OnString(const char* text, size_t length) override { return Add("s" + std::string(text, length)); }
    bool OnStartMap() override { return Add("{"); }
    bool OnMapKey(const char* text, size_t length) override { return Add("k" + std::string(text, length)); }
    bool OnEndMap() override { return Add("}"); }
    bool OnStartArray() override { return Add("["); }
    bool OnEndArray() override { return Add("]"); }

    std::string mEvents;
    int mStopAfter = -1;  // stop the parse at this event (0 based); -1 never

private:
    bool Add(const std::string& token) {
        mEvents += token + " ";
        return mStopAfter < 0 || mCount++ < mStopAfter;
    }
    int mCount = 0;
};

const char kDocument[] =
    "/* head */ {\"name\": \"caf\xc3\xa9 \\u00e9\", \"n\": [1, -22, 3.5e2, true, false, null],\n"
    " // line comment\n"
    " \"deep\": {\"x\": {\"y\": [[]]}}, \"big\": 123456789012}";

std::string Chunked(const std::string& text, size_t piece, bool* ok) {
    Recorder recorder;
    JsonTextChunkParser parser(recorder, true);
    bool good = true;
    for (size_t at = 0; at < text.size(); at += piece) good = parser.Parse(text.data() + at, std::min(piece, text.size() - at)) && good;
    good = parser.Complete(false) && good;
    *ok = good;
    return recorder.mEvents;
}

TEST(JsonChunkParser, PiecesOfEverySizeReportTheEventsOfOneWholePass) {
    Recorder whole;
    ASSERT_TRUE(ParseJsonText(kDocument, sizeof(kDocument) - 1, whole, true));
    for (size_t piece : {1u, 2u, 3u, 7u, 64u, 1024u}) {
        bool ok = false;
        EXPECT_EQ(Chunked(kDocument, piece, &ok), whole.mEvents) << "pieces of " << piece;
        EXPECT_TRUE(ok) << "pieces of " << piece;
    }
}

TEST(JsonChunkParser, TextThatEndsEarlyIsAcceptedOnlyWhenAsked) {
    struct Case {
        const char* text;
        bool cutOffAccepted;  // Complete(true)
        bool wholeAccepted;   // Complete(false)
    };
    const Case cases[] = {
        {"", true, false},
        {"  \n\t ", true, false},
        {"/* only */ // a comment", true, false},
        {"{\"a\": [1, {", true, false},
        {"{\"a\": \"unfinished", true, false},
        {"[1, 2]", true, true},
        {"[1, 2] 3", false, false},  // a second value
        {"{\"a\" 1}", false, false},  // a syntax error
        {"[\"\xff\"]", false, false},  // not UTF-8
    };
    for (const Case& c : cases) {
        for (bool cutOff : {true, false}) {
            Recorder recorder;
            JsonTextChunkParser parser(recorder, true);
            parser.Parse(c.text, std::strlen(c.text));
            EXPECT_EQ(parser.Complete(cutOff), cutOff ? c.cutOffAccepted : c.wholeAccepted)
                << "\"" << c.text << "\" cut off " << (cutOff ? "accepted" : "refused");
            EXPECT_EQ(parser.IsGood(), cutOff ? c.cutOffAccepted : c.wholeAccepted);
            EXPECT_EQ(parser.GetError()[0] == '\0', parser.IsGood());
        }
    }
}

TEST(JsonChunkParser, AFailureSticksAndNothingMoreIsReported) {
    Recorder recorder;
    JsonTextChunkParser parser(recorder, true);
    EXPECT_FALSE(parser.Parse("[1, }", 5));
    const std::string seen = recorder.mEvents;
    EXPECT_FALSE(parser.Parse("2]", 2));
    EXPECT_FALSE(parser.Complete(true));
    EXPECT_EQ(recorder.mEvents, seen);

    // A handler that stops the parse fails it as well.
    Recorder stopping;
    stopping.mStopAfter = 1;
    JsonTextChunkParser stopped(stopping, true);
    EXPECT_FALSE(stopped.Parse("[1, 2, 3]", 9));
    EXPECT_EQ(stopping.mEvents, "[ i1 ");
    EXPECT_FALSE(stopped.IsGood());
}

}  // namespace
