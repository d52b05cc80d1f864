// The mail and database interfaces of a platform without those back ends: every answer is empty or a
// failure, and nothing is ever created.
#include <gtest/gtest.h>

#include "localization/VHSQL.h"
#include "net/VHGMail.h"

namespace {

TEST(MailStub, TheMailObjectCreatesNothingAndFindsNothing) {
    Ptr<VHGMail> mail = VHGMail::GetMailObj();
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail.get(), VHGMailWin32::GetMailObj().get());
    EXPECT_EQ(mail.get(), &VHGMailWin32::msMailObj);
    for (VHGAuthoredEmail::TargetT target : {VHGAuthoredEmail::eTargetPublicEmail,
                                             VHGAuthoredEmail::eTargetConsoleEmail, VHGAuthoredEmail::eTargetConsoleApp})
        EXPECT_EQ(mail->CreateNewEmail(target), -1);
    EXPECT_TRUE(mail->GetAuthoredEmails().empty());
    EXPECT_TRUE(mail->GetContacts().empty());
    EXPECT_FALSE(mail->FindAuthoredEmail(-1));
    EXPECT_FALSE(mail->FindContact(1));
    EXPECT_FALSE(mail->FindMailboxEmail(VHGMail::eBoxInbox, 1));
    mail->RemoveEmail(99);
    EXPECT_TRUE(mail->GetAuthoredEmails().empty());
    EXPECT_EQ(mail->miNextUniqueID, 1);
    Set<int> ids;
    ids.insert(7);
    mail->GetContactIDs(ids);
    EXPECT_TRUE(ids.empty());
}

TEST(MailStub, EveryRequestFails) {
    VHGMail& mail = *VHGMail::GetMailObj();
    mail.Init();
    EXPECT_FALSE(mail.BeginSession());
    EXPECT_FALSE(mail.EndSession());
    EXPECT_FALSE(mail.SendAllMail());
    EXPECT_FALSE(mail.CheckMail(VHGMail::eBoxOutbox));
    EXPECT_FALSE(mail.DeleteMailboxEmail(VHGMail::eBoxInbox, 1));
    EXPECT_EQ(mail.GetNumMailboxEmails(VHGMail::eBoxInbox, nullptr, false), 0);
    DArray<int> ids;
    ids.Push_Back(4);
    ids.Push_Back(5);
    EXPECT_FALSE(mail.GetMailboxEmailIDs(ids, VHGMail::eBoxInbox, nullptr, true));
    EXPECT_EQ(ids.GetSize(), 0);
    mail.RefreshContacts();
    mail.Shutdown();

    VHGAuthoredEmailWin32 email(VHGAuthoredEmail::eTargetConsoleApp);
    EXPECT_EQ(email.mTarget, VHGAuthoredEmail::eTargetConsoleApp);
    EXPECT_EQ(email.miUniqueID, -1);
    email.SetSubject(String("s"));
    email.SetText(String("t"));
    EXPECT_FALSE(email.AddRecipient(Ptr<VHGContact>()));
    EXPECT_FALSE(email.AddResourceAttachment(HandleBase()));
    EXPECT_FALSE(email.AddFileAttachment(String("/tmp/x")));
    EXPECT_TRUE(email.CanCommit());
    EXPECT_FALSE(email.Commit());

    VHGMailboxEmailWin32 received;
    EXPECT_EQ(received.GetSubject(), String());
    EXPECT_EQ(received.GetText(), String());
    EXPECT_EQ(received.GetNumAttachments(), 0);
    EXPECT_FALSE(received.SaveAttachmentAs(0, String("/tmp/x")));
}

TEST(MailStub, TheDatabaseWorksLocallyAndNeverConnects) {
    EXPECT_TRUE(VHSQL::WorkingLocally());
    EXPECT_FALSE(VHSQL::Connect());
    EXPECT_FALSE(VHSQL::IsConnected());
    VHSQL::Disconnect();
    EXPECT_FALSE(VHSQL::IsConnected());
}

}  // namespace
