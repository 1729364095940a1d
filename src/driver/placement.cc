#include "driver/placement.h"

namespace filcabex {

OutputPlacement::OutputPlacement(FileSystem& files, ByteSink& console, std::string outputDir,
                                 std::string_view contentIdDomain)
    : files_(files), console_(console), outputDir_(std::move(outputDir)),
      contentIdDomain_(contentIdDomain) {}

OutputPlacement::~OutputPlacement() = default;

// Message files are not written yet: records are decoded and dropped.
void OutputPlacement::FinishRecord(std::unique_ptr<MailRecord>&) {}

void OutputPlacement::FinishRun() {}

}  // namespace filcabex
