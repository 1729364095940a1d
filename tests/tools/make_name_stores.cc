// Writes stores whose mailbox names put the output paths to the test: bytes
// 0x80-0x9F (those Windows-1252 assigns and those it does not) and 0xA0-0xFF, a blank and a dot at the end, characters no file
// system takes. Each holds a received and a sent mail. A line per store
// on standard output: its file name.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/pfc_builder.h"

namespace {

struct NamedStore {
  const char* fileName;
  std::string mailbox;
};

std::string Build(const std::string& mailbox) {
  using namespace filcabex::pfc;
  Store store;
  store.mailboxName = mailbox;
  store.records.push_back(Mail({Int32(19, 0), SendTime(1104580800), From("Anna <anna@example.org>"),
                                Subject("Gr\xFC\xDF" "e"), BodyKind(0), Body("Hallo.\x7F")}));
  store.records.push_back(Mail({Int32(19, 0), SendTime(1104584400), SentFrom("me@example.org"),
                                To("anna@example.org"), Subject("Re: Gr\xFC\xDF" "e"), BodyKind(0),
                                Body("Danke.\x7F")}));
  return store.Build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("make_name_stores DIRECTORY\n", stderr);
    return 2;
  }
  const std::vector<NamedStore> stores = {
      {"latin1.pfc", "M\xE4rz \xDC" "bersicht \xFF"},
      {"c1.pfc", "Kosten \x80 \x85\x9F"},
      {"c1-unassigned.pfc", "Leer \x81\x9D"},
      {"trailing-dot.pfc", "Ende."},
      {"trailing-blank.pfc", "Ende "},
      {"trailing-mixed.pfc", "Ende. ."},
      {"reserved.pfc", "a:b*c?d\"e<f>g|h"},
  };
  for (const NamedStore& s : stores) {
    const std::string path = std::string(argv[1]) + "/" + s.fileName;
    const std::string bytes = Build(s.mailbox);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", s.fileName);
  }
  return 0;
}
