// Message-IDs in tests of whole messages.
//
// A Message-ID is a hash of the mail. Tests about anything else compare
// messages with every ID's hash replaced by "#" (its place, its form and its
// domain still count); the tests of the IDs themselves pin the hashes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace filcabex {

// `message` with the 32 digits of each "Message-ID: <...@" line as "#".
std::string MaskMessageIds(std::string_view message);

// The hashes of the Message-ID lines of `message`, in their order.
std::vector<std::string> MessageIdHashes(std::string_view message);

}  // namespace filcabex
