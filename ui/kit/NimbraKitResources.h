#pragma once

namespace nimbra {

// Registers the kit's embedded resources (symbol font, brand logo). They live in a static
// library, where nothing else would make the linker keep them; every user of a resource calls
// this first. Cheap after the first call.
void ensureNimbraKitResources();

}  // namespace nimbra
