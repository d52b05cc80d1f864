// The mail functions through real Lua: an empty mail system that accepts nothing. Each answers its fixed
// result whatever it is given; only the names of targets and mailboxes (case ignored) change two answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindingWorld.h"

namespace {

class LuaMailTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mWorld.Start()); }
    void TearDown() override { mWorld.Stop(); }
    // The number of results, then the results.
    std::string Call(const std::string& function, const std::string& arguments) {
        return mWorld.Eval("return (function(...) return select('#', ...), ... end)(" + function + "(" + arguments +
                           "))");
    }

    BindingWorld mWorld;
};

TEST_F(LuaMailTest, EveryFunctionGivesItsFixedResultWhateverItIsGiven) {
    const struct {
        const char* mpFunction;
        const char* mpResult;
    } cases[] = {
        {"MailBeginSession", "1, false"},
        {"MailEndSession", "1, false"},
        {"MailGetAllContactIDs", "1, {}"},
        {"MailGetContactName", "1, "},
        {"MailGetContactProps", "1, nil"},
        {"MailGetContactAddressType", "1, nil"},
        {"MailCreateEmail", "1, nil"},
        {"MailSetEmailSubject", "1, false"},
        {"MailSetEmailText", "1, false"},
        {"MailAddEmailRecipient", "1, false"},
        {"MailAddEmailFileAttachment", "1, false"},
        {"MailCanBeSent", "1, false"},
        {"MailSendAllEmails", "1, 0"},
        {"MailCheckMailboxEmail", "0"},
        {"MailGetNumMailboxEmails", "1, 0"},
        {"MailGetMailboxEmailIDs", "1, nil"},
        {"MailGetMailboxEmailSubject", "1, "},
        {"MailGetMailboxEmailText", "1, "},
        {"MailGetMailboxEmailNumAttachments", "1, 0"},
        {"MailSaveMailboxEmailAttachmentAs", "1, false"},
        {"MailDeleteMailboxEmail", "1, false"},
    };
    for (const auto& c : cases) {
        for (const char* arguments : {"", "7, 'x', Vector(1, 2, 3), {}, true, nil, 2.5", "'mailbox', 1, 2, 'y'"}) {
            SCOPED_TRACE(std::string(c.mpFunction) + "(" + arguments + ")");
            EXPECT_EQ(Call(c.mpFunction, arguments), c.mpResult);
            // Only the resource reader of an attachment that is no text reports (below).
            const bool resourceRead = std::string(c.mpFunction) == "MailAddEmailFileAttachment" && *arguments == '\0';
            EXPECT_EQ(mWorld.TakeReports().size(), resourceRead ? 1u : 0u);
        }
    }
}

TEST_F(LuaMailTest, TargetAndMailboxNamesMatchWithoutCase) {
    const struct {
        const char* mpCall;
        const char* mpResult;
    } cases[] = {
        {"MailCreateEmail('CONSOLE_APP')", "1, 0"},
        {"MailCreateEmail('public_email')", "1, 0"},
        {"MailCreateEmail('Console_Email')", "1, 0"},
        {"MailCreateEmail('x')", "1, nil"},
        {"MailCreateEmail('console_app ')", "1, nil"},
        {"MailGetMailboxEmailIDs('OUTBOX')", "1, {}"},
        {"MailGetMailboxEmailIDs('inbox', 'console_app', true)", "1, {}"},
        {"MailGetMailboxEmailIDs('x')", "1, nil"},
        {"MailGetMailboxEmailIDs('x', 'console_app')", "1, nil"},
        {"MailGetNumMailboxEmails('inbox', 'public_email', false, 'more')", "1, 0"},
        {"MailInit(1, 2)", "2, 1, 2"},
        {"MailInit()", "0"},
    };
    for (const auto& c : cases) {
        const std::string call = c.mpCall;
        const size_t open = call.find('(');
        EXPECT_EQ(Call(call.substr(0, open), call.substr(open + 1, call.size() - open - 2)), c.mpResult) << call;
    }
}

TEST_F(LuaMailTest, AnAttachmentThatIsNoTextIsReadAsAResourceHandle) {
    // A text (or a number) is a file name: nothing is read.
    EXPECT_EQ(Call("MailAddEmailFileAttachment", "1, 'notes.txt'"), "1, false");
    EXPECT_EQ(Call("MailAddEmailFileAttachment", "1, 12"), "1, false");
    EXPECT_TRUE(mWorld.TakeReports().empty());
    // Anything else goes to the resource reader, which reports what names no resource; the handle is let go.
    for (const char* other : {"1, {}", "1, Vector(1, 2, 3)", "1"}) {
        EXPECT_EQ(Call("MailAddEmailFileAttachment", other), "1, false") << other;
        EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}})) << other;
    }
}

}  // namespace
