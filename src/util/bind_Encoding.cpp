// Script rows of the engine's text encodings: Engine.Encoding with its decoder and encoder.
#include <string>
#include <vector>

#include "engine/Encoding.h"
#include "util/Bindings.h"
#include "script/Binding.h"
#include "util/EncodingRows.h"

namespace vell::bind {

void BindEncoding(Registry& reg) {
    using engine::Encoding;
    using engine::NormalizationForm;

    auto cls = reg.Class<Encoding>("Engine.Encoding");
    cls.StaticProperty("UTF8", [] { return Encoding::UTF8(); });
    cls.StaticProperty("ASCII", [] { return Encoding::ASCII(); });
    cls.StaticProperty("Unicode", [] { return Encoding::Unicode(); });
    cls.StaticProperty("Latin1", [] { return Encoding::Latin1(); });
    cls.StaticMethod("GetEncoding", {"name"}, [](std::string_view name) { return Encoding::GetEncoding(name); });
    cls.Constant("FormC", static_cast<int>(NormalizationForm::FormC));
    cls.Constant("FormD", static_cast<int>(NormalizationForm::FormD));
    cls.Constant("FormKC", static_cast<int>(NormalizationForm::FormKC));
    cls.Constant("FormKD", static_cast<int>(NormalizationForm::FormKD));

    cls.Property("BodyName", [](const Encoding& e) { return e.BodyName(); });
    cls.Property("CodePage", [](const Encoding& e) { return e.CodePage(); });
    cls.Property("EncodingName", [](const Encoding& e) { return e.EncodingName(); });
    cls.Property("HeaderName", [](const Encoding& e) { return e.HeaderName(); });
    cls.Property("WebName", [](const Encoding& e) { return e.WebName(); });
    cls.Property("WindowsCodePage", [](const Encoding& e) { return e.WindowsCodePage(); });
    cls.Property("IsMailNewsDisplay", [](const Encoding& e) { return e.IsMailNewsDisplay(); });
    cls.Property("IsBrowserDisplay", [](const Encoding& e) { return e.IsBrowserDisplay(); });
    cls.Property("IsBrowserSave", [](const Encoding& e) { return e.IsBrowserSave(); });
    cls.Property("IsMailNewsSave", [](const Encoding& e) { return e.IsMailNewsSave(); });
    cls.Property("IsReadOnly", [](const Encoding& e) { return e.IsReadOnly(); });
    cls.Property("IsSingleByte", [](const Encoding& e) { return e.IsSingleByte(); });
    cls.Method("IsAlwaysNormalized", [](const Encoding& e) { return e.IsAlwaysNormalized(); });
    cls.Method("IsAlwaysNormalized", {"form"},
               [](const Encoding& e, NormalizationForm form) { return e.IsAlwaysNormalized(form); });
    EncodingMethodRows([&](std::string name, std::vector<std::string> params, auto fn) {
        cls.Method(std::move(name), std::move(params), std::move(fn));
    });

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
