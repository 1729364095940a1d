// The bundled sample store (examples/sample.pfc): a handful of varied mails
// that show what the converter makes of plain and HTML text, inline
// pictures, 8-bit headers, an attachment note and a forwarded mail.
#pragma once

#include <string>

namespace filcabex {

std::string SampleStore();

}  // namespace filcabex
