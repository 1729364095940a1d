// Writes the bundled sample store to the path given (examples/sample.pfc).
#include <cstdio>
#include <fstream>

#include "support/sample_store.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("make_sample_store OUTPUT.pfc\n", stderr);
    return 2;
  }
  const std::string bytes = filcabex::SampleStore();
  std::ofstream out(argv[1], std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out ? 0 : 1;
}
