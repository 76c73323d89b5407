// Script rows of Ferrox.Vision, the week-based version stamps.
#include <optional>
#include <string>

#include "crypto/Bindings.h"
#include "crypto/Vision.h"
#include "script/Binding.h"

namespace vell::bind {

void BindVision(Registry& reg) {
    using Ferrox::Vision;
    using Path = std::optional<std::string>;
    auto cls = reg.Class<Vision>("Ferrox.Vision");
    cls.StaticMethod("Vrw7File", {"filePath"}, [](Path filePath) { Vision::Vrw7File(filePath); });
    cls.StaticMethod("Vrw7File", {"filePath", "tempFilePath"},
                     [](Path filePath, Path tempFilePath) { return Vision::Vrw7File(filePath, tempFilePath); });
    cls.StaticMethod("Vrw7String", {"vrs"}, [](std::string vrs) { return Vision::Vrw7String(vrs); });
    cls.StaticMethod("Vrw7String", {"vrs", "tempvrs"},
                     [](std::string vrs, std::string tempvrs) { return Vision::Vrw7String(vrs, tempvrs); });
    cls.StaticMethod("Vrw7Times", {"times"}, [](int32_t times) { return Vision::Vrw7Times(times); });
}

}  // namespace vell::bind
