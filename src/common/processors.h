// How many processors this process may run on.
#pragma once

namespace filcabex {

// The processors the process may use (its affinity where the platform
// tells it, else the machine's); at least 1.
unsigned UsableProcessors();

}  // namespace filcabex
