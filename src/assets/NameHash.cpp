/*
 * Folds a bundle name into the integer key under which ResourcesManager lists its slots.
 */
#include "assets/NameHash.h"

#include "engine/Text.h"

namespace vell {

int32_t NameHash(std::string_view utf8) {
    // Unsigned because the multiplications are meant to wrap; signed overflow would be undefined.
    uint32_t h1 = 5381, h2 = 5381;
    const std::u16string units = engine::Utf8ToUtf16(utf8, engine::Utf8Malformed::Replace);
    for (size_t i = 0; i < units.size() && units[i] != 0; ++i) {
        if (i % 2 == 0)
            h1 = (h1 * 33) ^ units[i];
        else
            h2 = (h2 * 33) ^ units[i];
    }
    return static_cast<int32_t>(h1 + h2 * 1566083941u);
}

}  // namespace vell
