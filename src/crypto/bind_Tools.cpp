// Script rows of Ferrox.Tools, the digests with a character set.
#include <optional>

#include "crypto/Tools.h"
#include "crypto/Bindings.h"
#include "script/Binding.h"

namespace vell::bind {

void BindFerroxTools(Registry& reg) {
    using Ferrox::Tools;
    // An absent charset means UTF-8, like an unknown one.
    using Charset = std::optional<std::string_view>;
    auto cls = reg.Class<Tools>("Ferrox.Tools");
    cls.StaticMethod("Md5", {"encypStr"}, [](std::string_view s) { return Tools::Md5(s); });
    cls.StaticMethod("Md5", {"encypStr", "charset"},
                     [](std::string_view s, Charset charset) { return Tools::Md5(s, charset.value_or("utf-8")); });
    cls.StaticMethod("Md5", {"encypStr", "charset", "lowercase"},
                     [](std::string_view s, Charset charset, bool lowercase) {
                         return Tools::Md5(s, charset.value_or("utf-8"), lowercase);
                     });
    cls.StaticMethod("Md5", {"encypStr", "charset", "lowercase", "connector"},
                     [](std::string_view s, Charset charset, bool lowercase, bool connector) {
                         return Tools::Md5(s, charset.value_or("utf-8"), lowercase, connector);
                     });
}

}  // namespace vell::bind
