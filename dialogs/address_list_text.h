#pragma once
// The one-line text of an address field as the view dialog's From, To and Cc boxes show it.

#include "address_parser.h"
#include "mail_items.h"

#include <string>

namespace velm::dialogs {

// A mailbox as "name (address)", or the address alone when it has no display name (an empty
// one counts as none).   {jp@x, "Joe"} -> "Joe (jp@x)";  {jp@x, none} -> "jp@x"
std::string FormatMailbox(const MailboxItem& mailbox);

// The field's mailboxes in order, then its groups in order: a group with members gives its
// members, a group without members gives its name. Items are joined with "; ".
//   To: a@x, Team: b@x, c@x;, Empty: ;   ->  "a@x; b@x; c@x; Empty"
// With mailboxesOnly the groups are left out (the authors of a From field).
// Throws std::bad_alloc.
std::string FormatAddressList(const AddressField& field, bool mailboxesOnly = false);

} // namespace velm::dialogs
