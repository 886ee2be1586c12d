// One mail library driven through its own API for the side-by-side comparison that
// scripts/bench prints. Each peer_<library>.cpp defines the three tasks below; peer_main.cpp
// times them over the files named on the command line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace peers {

// What a task saw: counts and text sizes, summed over the messages, so that the work cannot be
// optimised away and the peers can be checked against each other.
struct Tally {
    int64_t messages = 0;
    int64_t entities = 0;
    int64_t fields = 0;
    int64_t mailboxes = 0;
    int64_t textBytes = 0;     // header names and bodies, addresses, parameters, raw bodies
    int64_t decodedBytes = 0;  // transfer-decoded bodies
    int64_t rejected = 0;      // files the library refused (threw on)
    int64_t acceptedBytes = 0; // size of the files it did not refuse

    void Text(std::string_view text) { textBytes += static_cast<int64_t>(text.size()); }
};

// Loads the message file at path and reads its whole tree the way the message object of a mail
// program would: the address fields as mailboxes (display name and address, group members
// included), subject and date, every header field of the message and of every MIME entity
// (name and body), each entity's content type, subtype, charset, filename, disposition,
// encoding and raw body, and encapsulated messages read the same way. With decode set, the
// body of every leaf entity is transfer-decoded as well.
void ReadMessageFile(const char* path, bool decode, Tally& tally);

// Composes a message (author, recipient, subject, a short text body and the file at
// attachmentPath as a base64 attachment) and saves it to outputPath.
void ComposeAndSave(const char* attachmentPath, const char* outputPath);

} // namespace peers
