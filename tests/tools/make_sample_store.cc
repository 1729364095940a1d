// Writes the bundled sample store to the path given (examples/sample.pfc).
#include <cstdio>
#include "support/sample_store.h"
#include "support/whole_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("make_sample_store OUTPUT.pfc\n", stderr);
    return 2;
  }
  return filcabex::WriteWholeFile(argv[1], filcabex::SampleStore()) ? 0 : 1;
}
