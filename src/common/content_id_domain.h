// The mail domain that follows the "@" in every message boundary, Content-ID
// and "cid:" reference the converter writes. Set at build time with the
// CMake cache variable FILCABEX_CONTENT_ID_DOMAIN; the default lies in the
// reserved .invalid top-level domain, so the ids never clash with real ones.
#pragma once

#include <string_view>

#ifndef FILCABEX_CONTENT_ID_DOMAIN
#define FILCABEX_CONTENT_ID_DOMAIN "filcabex.invalid"
#endif

namespace filcabex {

inline constexpr std::string_view ContentIdDomain = FILCABEX_CONTENT_ID_DOMAIN;

}  // namespace filcabex
