// The bundled sample store (examples/sample.pfc): a handful of varied mails
// that show what the converter makes of plain and HTML text, inline
// pictures, 8-bit headers, an attachment note and a forwarded mail.
#pragma once

#include <string>

namespace filcabex {

std::string SampleStore();

// Kept mails forwarding each other (a chain, one mail forwarded three
// times), mails of one name, and pictures whose writing prints to the
// console: one with a wrong declared size (at every writing), one whose
// reference leaves the size out (at the first writing only, so that the
// console shows which writing of the mail came first). For tests of how
// files that fail change what follows them.
std::string ForwardingStore();

}  // namespace filcabex
