// The rewarded-advert flow of the launcher's SDK role: an order number from the account server
// before the advert, the settlement after it was watched.
#include <string>

#include "engine/Log.h"
#include "sdk/AccountServer.h"
#include "sdk/SdkHelper.h"
#include "util/Json.h"

namespace vell {

namespace {

// Reports to LuaReceiveAdCall: {"code":200} when settled, else 201 with a text.
constexpr int32_t kSettled = 200;
constexpr int32_t kFailed = 201;

std::string Failure(const std::string& data) { return json::Write(json::Value{{"code", kFailed}, {"data", data}}); }

}  // namespace

void SdkHelper::requestPlayAd(const std::string& json) { StartRoutine(LoadAdId(json)); }

engine::Routine SdkHelper::LoadAdId(std::string orderJsDataStr) {
    engine::Log::Info("order - JsData :" + orderJsDataStr);
    AccountReply reply;
    co_await AccountServer::Exchange(AccountUrl(), "/adOrder", orderJsDataStr, reply);
    if (!reply.transferred) {
        ReceiveAdCall(Failure("广告获取失败！"));
        engine::Log::Info("order - 广告获取失败！");
        co_return;
    }
    engine::Log::Info("order - 订单号 .....");
    const AccountAnswer answer = AccountServer::ReadAnswer("/adOrder", reply.text);
    engine::Log::Info("order - code :" + std::to_string(answer.code));
    if (answer.code == 0) {
        // The script is not told: the advert's result code settles whatever order is current.
        adOrderId = json::ReadInt64(answer.DataJson(), "orderId");
    } else {
        const std::string error = AccountServer::CodeText(answer.code);
        engine::Log::Error(error);
        ReceiveAdCall(Failure(error));
        engine::Log::Info("order - " + error);
    }
}

void SdkHelper::ReciveAdCode(int32_t code) {
    if (code == 100) {
        StartRoutine(PlayAdEnd(adOrderId, 1));
    } else {
        ReceiveAdCall(Failure(""));
    }
}

engine::Routine SdkHelper::PlayAdEnd(int64_t orderId, int32_t state) {
    const json::Value settlement = {{"packageId", channel()}, {"o", orderId}, {"s", state}};
    AccountReply reply;
    co_await AccountServer::Exchange(AccountUrl(), "/adCallBack", json::Write(settlement), reply);
    if (!reply.transferred) {
        ReceiveAdCall(Failure("观看广告失败！"));
        engine::Log::Info("order - 观看广告失败！");
        co_return;
    }
    const AccountAnswer answer = AccountServer::ReadAnswer("/adCallBack", reply.text);
    engine::Log::Info("PlayAdEnd - code :" + std::to_string(answer.code));
    if (answer.code == 0) {
        ReceiveAdCall(json::Write(json::Value{{"code", kSettled}}));
    } else {
        const std::string error = AccountServer::CodeText(answer.code);
        engine::Log::Error(error);
        ReceiveAdCall(Failure(error));
        engine::Log::Info("order - " + error);
    }
}

void SdkHelper::ReceiveAdCall(const std::string& json) { CallScript(LuaReceiveAdCall, json); }

}  // namespace vell
