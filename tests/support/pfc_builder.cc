// Placeholder until the store builder lands.
