// Script rows of Vell.HotUpdateController, Vell.DownloadController and Vell.DownloadController.DownNode.
#include <string>

#include "engine/GameObject.h"
#include "script/Binding.h"
#include "update/Bindings.h"
#include "update/DownloadController.h"
#include "update/HotUpdateController.h"

namespace vell::bind {

void BindHotUpdate(Registry& reg) {
    auto hot = reg.Class<HotUpdateController>("Vell.HotUpdateController");
    // A component needs an object: a constructed controller gets its own; Builder's stays the instance.
    hot.Constructor(
        [] { return engine::GameObject::Create("HotUpdate")->AddComponent<HotUpdateController>(); });
    hot.StaticMethod("Builder", [] { return HotUpdateController::Builder(); });
    hot.Method("StartHotCheck", [](HotUpdateController& c) { c.StartHotCheck(); });
    hot.Method("Close", [](HotUpdateController& c) { c.Close(); });
    hot.Method("StartCheckForceUpdate", {"finishCall"},
               [](HotUpdateController& c, HotUpdateController::FinishCall call) {
                   c.StartCheckForceUpdate(std::move(call));
               });
    hot.Method("StartCheckInOut", {"endCall"}, [](HotUpdateController& c, HotUpdateController::EndCall call) {
        c.StartCheckInOut(std::move(call));
    });
    hot.Field("checkCall", &HotUpdateController::checkCall);
    hot.Field("endCall", &HotUpdateController::endCall);

    using DownNode = DownloadController::DownNode;
    auto dl = reg.Class<DownloadController>("Vell.DownloadController");
    dl.StaticMethod("Builder", {"url", "path", "run"}, [](std::string url, std::string path, bool run) {
        return DownloadController::Builder(url, path, run);
    });
    dl.StaticMethod("GetDownNode", {"url"},
                    [](std::string url) { return DownloadController::GetDownNode(url); });

    auto node = reg.Class<DownNode>("Vell.DownloadController.DownNode");
    node.Method("Download", {"call"}, [](DownNode& n, DownNode::Call call) { n.Download(call); });
    node.Method("State", [](const DownNode& n) { return n.State(); });
    node.Property("Url", [](const DownNode& n) { return n.Url(); });
    node.Property("SavePath", [](const DownNode& n) { return n.SavePath(); });
    node.Property("IsPlaying", [](const DownNode& n) { return n.IsPlaying(); });
    node.Property("IsDone", [](const DownNode& n) { return n.IsDone(); });
    node.Property("Suc", [](const DownNode& n) { return n.Suc(); });
}

}  // namespace vell::bind
