#pragma once

// The launcher's SDK role: the meeting point of the game's scripts and the publisher's SDK.
// It publishes host functions and integer variables into the launch unit so scripts can
// initialise the SDK, send it messages, log in, switch account, log out, exit and pay; it
// forwards those calls to the native plug-in through its bridge; and it offers the entry
// points through which the SDK reports results, each relayed to a named script function of
// the launch unit. The launcher component (core's GameHelper) derives from it.
//
// Texts exchanged here are JSON agreed between the scripts and the plug-in and pass through
// unchanged, apart from the initialisation result, which this class reads.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Routine.h"
#include "sdk/GameHelperBridge.h"

namespace vell {

// The SDK's result entry points, in slot order.
class SDKReceiveInterface {
public:
    virtual ~SDKReceiveInterface() = default;
    virtual void receiveSdkLoginCall(const std::string& json) = 0;
    virtual void receiveSdkInitCall(const std::string& json) = 0;
    virtual void receiveSdkSwitchAccountCall(const std::string& json) = 0;
    virtual void receiveSdkLogoutCall(const std::string& json) = 0;
    virtual void receiveSdkExitCall(const std::string& json) = 0;
    virtual void receiveSdkPayCall(const std::string& json) = 0;
    virtual void receiveSdkAnyMessageCall(const std::string& json) = 0;
};

class NativeHostInterface {
public:
    virtual ~NativeHostInterface() = default;
    virtual void nativeInit() = 0;
};

class SdkHelper : public engine::Behaviour, public SDKReceiveInterface, public NativeHostInterface {
public:
    // The persistent scene object through which the native plug-in reaches the launcher.
    static constexpr const char* kSceneObjectName = "GameHelper";

    // Script callbacks of the launch unit.
    static constexpr const char* LuaReceiveSdkInitCall = "LuaReceiveSdkInitCall";
    static constexpr const char* LuaReceiveSdkAnyMessageCall = "LuaReceiveSdkAnyMessageCall";
    static constexpr const char* LuaReceiveSdkLoginCall = "LuaReceiveSdkLoginCall";
    static constexpr const char* LuaReceiveSdkSwitchAccountCall = "LuaReceiveSdkSwitchAccountCall";
    static constexpr const char* LuaReceiveSdkLogoutCall = "LuaReceiveSdkLogoutCall";
    static constexpr const char* LuaReceiveSdkExitCall = "LuaReceiveSdkExitCall";
    static constexpr const char* LuaReceiveSdkPayCall = "LuaReceiveSdkPayCall";
    static constexpr const char* LuaPaySuccessCall = "LuaPaySuccessCall";
    static constexpr const char* LuaPayFailCall = "LuaPayFailCall";
    static constexpr const char* LuaReceiveAdCall = "LuaReceiveAdCall";
    static constexpr const char* LuaCheckTextCall = "LuaCheckTextCall";

    // Overrides of the forwarding operations: a text agent's answer wins unless it is blank;
    // an action agent that answers true stops the call. Nothing in the shell sets them.
    using TextAgent = std::function<std::string(const std::string&)>;
    using ActionAgent = std::function<bool(const std::string&)>;

    SdkHelper();

    // The distribution channel: 0 until nativeInit, 22 afterwards.
    int32_t channel() const { return channel_; }

    ActionAgent nativeInitAgent;
    TextAgent nativeMessageAgent;
    TextAgent nativeRequestLoginAgent;
    ActionAgent nativeLoginAgent;
    TextAgent nativeRequestSwitchAccountAgent;
    ActionAgent nativeSwitchAccountAgent;
    TextAgent nativeRequestLogoutAgent;
    ActionAgent nativeLogoutAgent;
    TextAgent nativeRequestExitAgent;
    ActionAgent nativeExitAgent;
    TextAgent nativeRequestPayAgent;
    ActionAgent nativePayAgent;
    ActionAgent nativePayFinishAgent;

    // Made with the component, never replaced.
    GameHelperBridge* bridge() const { return bridge_.get(); }

    // For the scripts only (through `this`): the shell never reads or fills them.
    std::map<std::string, std::string> dicPayDetail;
    int32_t payDetailCode = -1;
    // The current advert order.
    int64_t adOrderId = 0;

    // Forwarding to the native plug-in (the launch unit's globals).
    std::string readAssetFile(const std::string& json);
    std::optional<std::vector<uint8_t>> readAssetFileByByte(const std::string& json);  // none: no such file
    void sdkInitPlatfrom(const std::string& json);
    std::string sdkMessage(const std::string& json);
    std::string requestSdkLogin(const std::string& json);
    void sdkLogin(const std::string& json);
    std::string requestSdkSwitchAccount(const std::string& json);
    void sdkSwitchAccount(const std::string& json);
    std::string requestSdkLogout(const std::string& json);
    void sdkLogout(const std::string& json);
    std::string requestSdkExit(const std::string& json);
    void sdkExit(const std::string& json);
    std::string requestSdkPay(const std::string& json);
    void sdkPay(const std::string& json);
    void sdkPayFinish(const std::string& json);

    // Publishes the 22 SDK globals into the launch unit (which must exist).
    void bindWithSdk();
    // Sets the channel and publishes IsExamine, Channel, the flows' entry functions and excFunction.
    void nativeInit() override;

    // Entry points of the SDK's results: each calls its script callback with the text.
    void receiveSdkLoginCall(const std::string& json) override;
    // Sets IsInit, reads appBundleVersion and kivChannelId from the string member "data" into
    // script variables, then calls the callback. A text that is not JSON, a "data" that is not
    // a JSON text, or a member that is not a decimal integer throws (json::JsonError) after
    // IsInit is set and before the callback.
    void receiveSdkInitCall(const std::string& json) override;
    void receiveSdkSwitchAccountCall(const std::string& json) override;
    void receiveSdkLogoutCall(const std::string& json) override;
    void receiveSdkExitCall(const std::string& json) override;
    void receiveSdkPayCall(const std::string& json) override;
    void receiveSdkAnyMessageCall(const std::string& json) override;

    // Payment. sdkCheckPay starts kivLoadOrder, which asks the account server for an order
    // number ("/order"; an answer without one is a failed order) and hands the signed payment
    // request to sdkPay (kivPay). The SDK then answers through RecivePaySuccess (which starts
    // NotityServer: "/google/charge", a failed transfer tried kChargeAttempts times in all,
    // kChargeRetrySeconds of real time apart, then reported), RecivePayConsumeSuccess and
    // RecivePayError. Scripts hear LuaPaySuccessCall and LuaPayFailCall.
    void sdkCheckPay(const std::string& json);
    engine::Routine kivLoadOrder(std::string json);
    // Throws json::JsonError for a purchase request that is not JSON or a member that does not read.
    void kivPay(const std::string& json, const std::string& orderId);
    void RecivePaySuccess(const std::string& json);
    engine::Routine NotityServer(std::string json);
    void RecivePayConsumeSuccess(const std::string& token);
    void RecivePayError(const std::string& err);
    static constexpr int kChargeAttempts = 3;
    static constexpr double kChargeRetrySeconds = 3;

    // The payment platform's game code and the fixed value sent as "extension" and "extracode".
    static constexpr const char* gameCode = "KRAVLEN";
    static constexpr const char* kExtension = "Vell";
    // "pricecode" as the platform takes it: the float's shortest decimal form rounded half away
    // from zero to one digit after the point ("4.99" gives 5.0, "0.35" 0.4; a rounded zero is
    // 0.0). Throws json::JsonError for NaN and infinities.
    static std::string PriceText(float pricecode);

    // Rewarded adverts. requestPlayAd starts LoadAdId ("/adOrder"), which keeps the order
    // number in adOrderId; the advert's result code 100 starts PlayAdEnd ("/adCallBack") with
    // it. Scripts hear LuaReceiveAdCall.
    void requestPlayAd(const std::string& json);
    engine::Routine LoadAdId(std::string orderJsDataStr);
    void ReciveAdCode(int32_t code);
    engine::Routine PlayAdEnd(int64_t orderId, int32_t state);
    void ReceiveAdCall(const std::string& json);

    // Text moderation: CheckText asks the account server ("/st/checkText"), CheckText2 the
    // moderation service. Scripts hear LuaCheckTextCall.
    void requestCheckText(const std::string& json);
    void requestCheckText2(const std::string& json);
    engine::Routine CheckText(std::string jsDataStr);
    engine::Routine CheckText2(std::string jsDataStr);
    void ReceiveCheckTextCall(const std::string& json);
    // The moderation service's application name and path.
    static constexpr const char* kModerationApp = "qorpa";
    static constexpr const char* kModerationPath = "/test/matchService.do";

    // Hands the text to the plug-in's NSExcFunction; scripts always get the empty text.
    std::string ExcFunction(const std::string& json);
    std::string excFunction(const std::string& json);

    // Every \uXXXX (any letter case) replaced by the UTF-16 unit it names; an escaped
    // surrogate pair becomes its character, a lone one U+FFFD.
    static std::string Unicode2String(std::string_view source);

    // The entry points that the native plug-in reaches by name with one text.
    static bool IsTextEntryPoint(std::string_view name);
    // The one entry point that takes a 32-bit code instead: "ReciveAdCode".
    static constexpr const char* kCodeEntryPoint = "ReciveAdCode";
    // Calls the text entry point of that name; false for an unknown name.
    bool ReceiveText(std::string_view entryPoint, const std::string& text);

protected:
    // The account server's base address; the launcher gives its definition. Here none, so
    // every account-server request fails as a transfer.
    virtual std::string AccountUrl() const { return {}; }
    // The moderation service's origin (scheme, host, port): the build setting.
    virtual std::string ModerationOrigin() const;

    // Calls the named global function of the launch unit with the text; a missing function
    // (or launch unit) drops the call. Script errors propagate as LuaError.
    static void CallScript(const char* callback, const std::string& text);

private:
    std::unique_ptr<GameHelperBridge> bridge_;
    int32_t channel_ = 0;
};

}  // namespace vell
