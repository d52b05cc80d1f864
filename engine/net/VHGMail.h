#pragma once
// The mail service: address-book contacts, e-mails the game authors and sends to a target, and e-mails found
// in a mailbox. This platform has no mail back end: its one implementation (the Win32 classes, named after
// the service's first platform) answers every request with an empty result or a failure. One static instance
// is the process-wide mail object; the engine's shutdown calls its Shutdown through a service slot.
#include <cstdint>

#include "containers/DArray.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/UID.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

// A Ptr to a mail object never deletes it: their owners do (the counts do nothing).
class VHGContact;
class VHGAuthoredEmail;
class VHGMailboxEmail;
class VHGMail;
inline void PtrModifyRefCount(VHGContact*, int) {}
inline void PtrModifyRefCount(VHGAuthoredEmail*, int) {}
inline void PtrModifyRefCount(VHGMailboxEmail*, int) {}
inline void PtrModifyRefCount(VHGMail*, int) {}

class VHGContact : public UID::Owner {
public:
    static constexpr char kMetaTypeName[] = "VHGContact";

    VHGContact();
    ~VHGContact() override = 0;
    virtual String GetName() = 0;

    Handle<PropertySet> mhProperties;  // the contact's own property set
    PropertySet mProperties;
};

class VHGAuthoredEmail : public UID::Owner {
public:
    static constexpr char kMetaTypeName[] = "VHGAuthoredEmail";

    // Who an authored e-mail goes to; the script names are "public_email", "console_email", "console_app".
    enum TargetT : int32_t { eTargetPublicEmail = 0, eTargetConsoleEmail = 1, eTargetConsoleApp = 2 };

    explicit VHGAuthoredEmail(TargetT target) : mTarget(target) {}
    ~VHGAuthoredEmail() override = 0;
    virtual void SetSubject(const String& subject) = 0;
    virtual void SetText(const String& text) = 0;
    virtual bool AddRecipient(Ptr<VHGContact> contact) = 0;
    virtual bool AddResourceAttachment(HandleBase resource) = 0;
    virtual bool AddFileAttachment(const String& path) = 0;
    virtual bool CanCommit() { return true; }
    virtual bool Commit() = 0;

    TargetT mTarget;
};

class VHGMailboxEmail : public UID::Owner {
public:
    static constexpr char kMetaTypeName[] = "VHGMailboxEmail";

    ~VHGMailboxEmail() override = 0;
    virtual String GetSubject() = 0;
    virtual String GetText() = 0;
    virtual int GetNumAttachments() = 0;
    virtual bool SaveAttachmentAs(int index, const String& path) = 0;
};

class VHGMail : public UID::Generator {
public:
    static constexpr char kMetaTypeName[] = "VHGMail";

    // The two mailboxes; the script names are "inbox" and "outbox".
    enum BoxT : int32_t { eBoxInbox = 0, eBoxOutbox = 1 };

    VHGMail() = default;
    // Deletes every authored e-mail, then every contact.
    ~VHGMail() override = 0;
    VHGMail(const VHGMail&) = delete;
    VHGMail& operator=(const VHGMail&) = delete;

    virtual void Init() {}
    virtual void Shutdown() {}
    virtual bool BeginSession() { return false; }
    virtual bool EndSession() { return false; }
    virtual bool SendAllMail() = 0;
    virtual int CreateNewEmail(VHGAuthoredEmail::TargetT target) = 0;
    virtual bool CheckMail(BoxT box) = 0;
    virtual int GetNumMailboxEmails(BoxT, VHGAuthoredEmail::TargetT*, bool) { return 0; }
    // Empties `ids`; false.
    virtual bool GetMailboxEmailIDs(DArray<int>& ids, BoxT, VHGAuthoredEmail::TargetT*, bool) {
        ids.Clear();
        return false;
    }
    virtual Ptr<VHGMailboxEmail> FindMailboxEmail(BoxT box, int id) = 0;
    virtual bool DeleteMailboxEmail(BoxT box, int id) = 0;
    virtual void RefreshContacts() = 0;

    // The process-wide mail object.
    static Ptr<VHGMail> GetMailObj();
    // Installs the engine's shutdown step "VHGMail::GetMailObj" (the mail object's Shutdown when there is
    // one; core/EngineServices.h); false removes it. The executable calls it.
    static void InstallEngineServices(bool install = true);

    Ptr<VHGContact> FindContact(int id);
    Ptr<VHGAuthoredEmail> FindAuthoredEmail(int id);
    // Empties `ids`, then adds the id of every contact.
    void GetContactIDs(Set<int>& ids);
    // Removes and deletes the authored e-mail of the id; nothing when there is none.
    void RemoveEmail(int id);
    void ClearContacts();
    void ClearAuthoredEmails();

    const Map<int, Ptr<VHGContact>>& GetContacts() const { return mContacts; }
    const Map<int, Ptr<VHGAuthoredEmail>>& GetAuthoredEmails() const { return mAuthoredEmails; }

protected:
    Map<int, Ptr<VHGContact>> mContacts;
    Map<int, Ptr<VHGAuthoredEmail>> mAuthoredEmails;
};

class VHGContactWin32 : public VHGContact {
public:
    String GetName() override { return String(); }
};

class VHGAuthoredEmailWin32 : public VHGAuthoredEmail {
public:
    explicit VHGAuthoredEmailWin32(TargetT target) : VHGAuthoredEmail(target) {}
    void SetSubject(const String&) override {}
    void SetText(const String&) override {}
    bool AddRecipient(Ptr<VHGContact>) override { return false; }
    bool AddResourceAttachment(HandleBase) override { return false; }
    bool AddFileAttachment(const String&) override { return false; }
    bool Commit() override { return false; }
};

class VHGMailboxEmailWin32 : public VHGMailboxEmail {
public:
    String GetSubject() override { return String(); }
    String GetText() override { return String(); }
    int GetNumAttachments() override { return 0; }
    bool SaveAttachmentAs(int, const String&) override { return false; }
};

class VHGMailWin32 : public VHGMail {
public:
    static constexpr char kMetaTypeName[] = "VHGMailWin32";

    bool SendAllMail() override { return false; }
    // No e-mail is made: the unassigned id.
    int CreateNewEmail(VHGAuthoredEmail::TargetT) override { return UID::Generator::UninitUID(); }
    bool CheckMail(BoxT) override { return false; }
    Ptr<VHGMailboxEmail> FindMailboxEmail(BoxT, int) override { return Ptr<VHGMailboxEmail>(); }
    bool DeleteMailboxEmail(BoxT, int) override { return false; }
    void RefreshContacts() override {}

    static Ptr<VHGMail> GetMailObj() { return VHGMail::GetMailObj(); }

    static VHGMailWin32 msMailObj;
};
