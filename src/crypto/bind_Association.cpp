// Script rows of Ferrox.Association, the scripts' text cipher.
#include "crypto/Association.h"
#include "crypto/Bindings.h"
#include "script/Binding.h"

namespace vell::bind {

void BindAssociation(Registry& reg) {
    using Ferrox::Association;
    auto cls = reg.Class<Association>("Ferrox.Association");
    cls.StaticMethod("Encrypt", {"content"}, [](std::string_view content) { return Association::Encrypt(content); });
    cls.StaticMethod("Encrypt", {"content", "Key"}, [](std::string_view content, std::string_view key) {
        return Association::Encrypt(content, key);
    });
    cls.StaticMethod("Decrypt", {"content"}, [](std::string_view content) { return Association::Decrypt(content); });
    cls.StaticMethod("Decrypt", {"content", "Key"}, [](std::string_view content, std::string_view key) {
        return Association::Decrypt(content, key);
    });
}

}  // namespace vell::bind
