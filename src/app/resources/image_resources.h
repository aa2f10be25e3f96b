#pragma once

namespace pravik::ui {

// Registers the compiled-in pictures (":/images/..."). They live in a static library, whose
// resource registration the linker drops unless something calls for it; call this before the
// first picture is loaded. Safe to call any number of times.
void ensureImageResources();

}  // namespace pravik::ui
