/*
 * Finds the hashes of Message-ID lines and either replaces them with "#" or lists them. Both
 * public functions rely on HashPlaces, so they agree on what counts as an ID.
 */
#include "support/message_ids.h"

namespace filcabex {
namespace {

constexpr std::string_view kStart = "Message-ID: <";
constexpr std::size_t kDigits = 32;

// Where the hash of each Message-ID line begins.
std::vector<std::size_t> HashPlaces(std::string_view message) {
  std::vector<std::size_t> places;
  for (std::size_t at = message.find(kStart); at != std::string_view::npos; at = message.find(kStart, at + 1)) {
    const std::size_t hash = at + kStart.size();
    const bool lineStart = at == 0 || message[at - 1] == '\n';
    // The size is tested first so that the byte after the hash can be read. The 32 characters
    // themselves are not checked, only the line start before them and the "@" after.
    if (lineStart && message.size() - hash > kDigits && message[hash + kDigits] == '@') places.push_back(hash);
  }
  return places;
}

}  // namespace

std::string MaskMessageIds(std::string_view message) {
  std::string masked;
  std::size_t copied = 0;
  for (const std::size_t hash : HashPlaces(message)) {
    masked.append(message.substr(copied, hash - copied)).push_back('#');
    // Goes on right behind the hash, so the "@" and the domain are copied with the next piece.
    copied = hash + kDigits;
  }
  masked.append(message.substr(copied));
  return masked;
}

std::vector<std::string> MessageIdHashes(std::string_view message) {
  std::vector<std::string> hashes;
  for (const std::size_t hash : HashPlaces(message)) hashes.emplace_back(message.substr(hash, kDigits));
  return hashes;
}

}  // namespace filcabex
