#include "net/VHGMail.h"

#include "core/EngineServices.h"

VHGMailWin32 VHGMailWin32::msMailObj;

VHGContact::VHGContact() {
    mhProperties = mProperties.GetHandle();
}

VHGContact::~VHGContact() = default;
VHGAuthoredEmail::~VHGAuthoredEmail() = default;
VHGMailboxEmail::~VHGMailboxEmail() = default;

VHGMail::~VHGMail() {
    ClearAuthoredEmails();
    ClearContacts();
}

Ptr<VHGMail> VHGMail::GetMailObj() {
    return Ptr<VHGMail>(&VHGMailWin32::msMailObj);
}

namespace {
void ShutdownMail() {
    if (Ptr<VHGMail> mail = VHGMail::GetMailObj()) mail->Shutdown();
}
}  // namespace

void VHGMail::InstallEngineServices(bool install) {
    EngineServices::Install("VHGMail::GetMailObj", install ? &ShutdownMail : nullptr);
}

Ptr<VHGContact> VHGMail::FindContact(int id) {
    auto found = mContacts.find(id);
    return found != mContacts.end() ? found->second : Ptr<VHGContact>();
}

Ptr<VHGAuthoredEmail> VHGMail::FindAuthoredEmail(int id) {
    auto found = mAuthoredEmails.find(id);
    return found != mAuthoredEmails.end() ? found->second : Ptr<VHGAuthoredEmail>();
}

void VHGMail::GetContactIDs(Set<int>& ids) {
    ids.clear();
    for (const auto& [id, contact] : mContacts) ids.insert(id);
}

void VHGMail::RemoveEmail(int id) {
    auto found = mAuthoredEmails.find(id);
    if (found == mAuthoredEmails.end()) return;
    VHGAuthoredEmail* email = found->second.get();
    mAuthoredEmails.erase(found);
    delete email;
}

void VHGMail::ClearContacts() {
    for (auto& [id, contact] : mContacts) delete contact.get();
    mContacts.clear();
}

void VHGMail::ClearAuthoredEmails() {
    for (auto& [id, email] : mAuthoredEmails) delete email.get();
    mAuthoredEmails.clear();
}
