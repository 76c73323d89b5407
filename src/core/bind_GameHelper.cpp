// Script rows of the launcher, published to scripts as the launch unit's `this`: the SDK's
// entry points (scripts may feed results in as the SDK would), kivPay (a payment signed with
// an order number the script holds), ExcFunction, Unicode2String and the fields scripts keep
// their payment state in.
#include "core/GameHelper.h"
#include "core/Bindings.h"
#include "script/Binding.h"

namespace vell::bind {

void BindGameHelper(Registry& reg) {
    auto cls = reg.Class<GameHelper>("Vell.GameHelper");
    using Text = const std::string&;
    cls.Method("receiveSdkInitCall", {"json"}, [](GameHelper& g, Text json) { g.receiveSdkInitCall(json); });
    cls.Method("receiveSdkAnyMessageCall", {"json"},
               [](GameHelper& g, Text json) { g.receiveSdkAnyMessageCall(json); });
    cls.Method("receiveSdkLoginCall", {"json"}, [](GameHelper& g, Text json) { g.receiveSdkLoginCall(json); });
    cls.Method("receiveSdkSwitchAccountCall", {"json"},
               [](GameHelper& g, Text json) { g.receiveSdkSwitchAccountCall(json); });
    cls.Method("receiveSdkLogoutCall", {"json"}, [](GameHelper& g, Text json) { g.receiveSdkLogoutCall(json); });
    cls.Method("receiveSdkExitCall", {"json"}, [](GameHelper& g, Text json) { g.receiveSdkExitCall(json); });
    cls.Method("receiveSdkPayCall", {"json"}, [](GameHelper& g, Text json) { g.receiveSdkPayCall(json); });
    cls.Method("RecivePaySuccess", {"json"}, [](GameHelper& g, Text json) { g.RecivePaySuccess(json); });
    cls.Method("RecivePayConsumeSuccess", {"token"}, [](GameHelper& g, Text token) { g.RecivePayConsumeSuccess(token); });
    cls.Method("RecivePayError", {"err"}, [](GameHelper& g, Text err) { g.RecivePayError(err); });
    cls.Method("ReciveAdCode", {"code"}, [](GameHelper& g, int32_t code) { g.ReciveAdCode(code); });
    cls.Method("kivPay", {"json", "orderId"}, [](GameHelper& g, Text json, Text orderId) { g.kivPay(json, orderId); });
    cls.Method("ExcFunction", {"json"}, [](GameHelper& g, Text json) { return g.ExcFunction(json); });
    cls.Method("Unicode2String", {"source"},
               [](GameHelper&, std::string_view source) { return GameHelper::Unicode2String(source); });
    cls.Property("channel", [](const GameHelper& g) { return g.channel(); });
    cls.Field("dicPayDetail", &GameHelper::dicPayDetail);
    cls.Field("payDetailCode", &GameHelper::payDetailCode);
}

}  // namespace vell::bind
