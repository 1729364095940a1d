// Writes the store that tests/e2e/check_sync.py converts and takes into mail
// programs: a mailbox name with umlauts, Windows-1252 punctuation from
// 0x80-0x9F and "&", and in every folder a mail with a text beside mails
// of header fields only (one without a text, one forwarding a mail the
// store does not hold, one with a text and such a forward).
//
//   make_sync_store STORE.pfc
//
// Standard output: one JSON object, {"mailbox": HEX, "messages": [{"folder":
// F, "subject": S, "date": SECONDS}, ...]}: the mailbox name's bytes in
// hexadecimal, and per mail its folder, its subject (ASCII) and its send
// time.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/pfc_builder.h"

namespace {

using namespace filcabex::pfc;

struct Mailed {
  const char* folder;
  const char* subject;
  std::int32_t date;
  std::vector<Item> items;  // besides the time base, send time and subject
};

const char kMailbox[] = "Postf\xE4" "cher \x80 \x84Gr\xFC\xDF\x93 \x96 Anna & Bob";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("make_sync_store STORE.pfc\n", stderr);
    return 2;
  }
  // 2005, hours apart: no plausibility warning, distinct names in any zone.
  const std::int32_t base = 1104580807;
  const std::vector<Mailed> mails = {
      {"In", "Coffee on Monday", base,
       {From("Anna <anna@example.org>"), To("bob@example.org"), BodyKind(0), Body("Gr\xFC\xDF" "e \x96 bis Montag.")}},
      {"In", "Header fields only", base + 3600, {From("Carl <carl@example.org>"), To("bob@example.org")}},
      {"In", "Fwd: only a lost mail", base + 7200, {From("Dora <dora@example.org>"), ForwardedId(77)}},
      {"Out", "Re: Coffee on Monday", base + 10800,
       {SentFrom("bob@example.org"), To("Anna <anna@example.org>"), BodyKind(0), Body("Gern.")}},
      {"Out", "Fwd: text and a lost mail", base + 14400,
       {SentFrom("bob@example.org"), To("carl@example.org"), BodyKind(0), Body("See below."), ForwardedId(78)}},
      {"Root", "A note without text", base + 18000, {}},
  };
  Store store;
  store.mailboxName = kMailbox;
  std::string manifest = "{\"mailbox\": \"";
  for (const char* p = kMailbox; *p != '\0'; ++p) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(*p));
    manifest += hex;
  }
  manifest += "\", \"messages\": [";
  for (const Mailed& m : mails) {
    std::vector<Item> items = {Int32(19, 0), SendTime(m.date), Subject(m.subject)};
    items.insert(items.end(), m.items.begin(), m.items.end());
    store.records.push_back(Mail(std::move(items)));
    if (&m != &mails.front()) manifest += ", ";
    manifest += std::string("{\"folder\": \"") + m.folder + "\", \"subject\": \"" + m.subject +
                "\", \"date\": " + std::to_string(m.date) + "}";
  }
  manifest += "]}\n";
  const std::string bytes = store.Build();
  std::ofstream out(argv[1], std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::fputs(manifest.c_str(), stdout);
  return 0;
}
