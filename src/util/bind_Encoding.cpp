// Script rows of the engine's text encodings: Engine.Encoding gives the encodings (their
// members are Vell.Tools' Encoding... functions) and the normalization forms; the decoder
// and encoder that GetDecoder and GetEncoder give.
#include <string>
#include <vector>

#include "engine/Encoding.h"
#include "util/Bindings.h"
#include "script/Binding.h"

namespace vell::bind {

void BindEncoding(Registry& reg) {
    using engine::Encoding;
    using engine::NormalizationForm;

    auto cls = reg.Class<Encoding>("Engine.Encoding");
    cls.StaticProperty("UTF8", [] { return NotNull{Encoding::UTF8()}; });
    cls.StaticProperty("ASCII", [] { return NotNull{Encoding::ASCII()}; });
    cls.StaticProperty("Unicode", [] { return NotNull{Encoding::Unicode()}; });
    cls.StaticProperty("Latin1", [] { return NotNull{Encoding::Latin1()}; });
    cls.StaticMethod("GetEncoding", {"name"}, [](std::string_view name) { return Encoding::GetEncoding(name); });
    cls.Constant("FormC", static_cast<int>(NormalizationForm::FormC));
    cls.Constant("FormD", static_cast<int>(NormalizationForm::FormD));
    cls.Constant("FormKC", static_cast<int>(NormalizationForm::FormKC));
    cls.Constant("FormKD", static_cast<int>(NormalizationForm::FormKD));

    auto dec = reg.Class<Encoding::Decoder>("Engine.Encoding.Decoder");
    dec.Method("GetChars", {"bytes"},
               [](Encoding::Decoder& d, std::span<const uint8_t> bytes) { return d.GetChars(bytes, false); });
    dec.Method("GetChars", {"bytes", "flush"}, [](Encoding::Decoder& d, std::span<const uint8_t> bytes, bool flush) {
        return d.GetChars(bytes, flush);
    });
    dec.Method("Reset", [](Encoding::Decoder& d) { d.Reset(); });

    auto enc = reg.Class<Encoding::Encoder>("Engine.Encoding.Encoder");
    enc.Method("GetBytes", {"chars", "flush"},
               [](Encoding::Encoder& e, const std::u16string& chars, bool flush) { return e.GetBytes(chars, flush); });
    enc.Method("Reset", [](Encoding::Encoder& e) { e.Reset(); });
}

}  // namespace vell::bind
