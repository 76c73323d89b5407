// The payment flow of the launcher's SDK role: the order number from the account server, the
// signed payment request handed to the SDK, and the charge notification after the SDK's success.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Log.h"
#include "sdk/AccountServer.h"
#include "sdk/SdkHelper.h"
#include "util/Digest.h"
#include "util/Json.h"
#include "vell/BuildSettings.h"

namespace vell {

namespace {

// The application's key and secret on the payment platform. The secret only ever enters the
// signature: it is never sent, logged or shown.
constexpr std::string_view AppKey = build::PayAppKey;
constexpr std::string_view AppSecret = build::PayAppSecret;

// Adds one to a string of decimal digits.
void Increment(std::string& digits) {
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

}  // namespace

std::string SdkHelper::PriceText(float pricecode) {
    if (!std::isfinite(pricecode)) throw json::JsonError("\"pricecode\" is not a finite number");
    // The shortest digits that read back as the same float, so 0.35f rounds as 0.35, not as the
    // binary value just below it, and 1e30f stays 1 followed by zeros.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(pricecode), std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));  // "d.ddde+XX"
    const size_t e = sci.find('e');
    std::string digits(sci.substr(0, e));
    if (digits.size() > 1) digits.erase(1, 1);  // the point
    int exponent = 0;
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    // The same digits written out: `whole` before the point, `fraction` after it.
    const int wholeDigits = exponent + 1;
    std::string whole, fraction;
    if (wholeDigits <= 0) {
        whole = "0";
        fraction = std::string(static_cast<size_t>(-wholeDigits), '0') + digits;
    } else if (static_cast<size_t>(wholeDigits) >= digits.size()) {
        whole = digits + std::string(static_cast<size_t>(wholeDigits) - digits.size(), '0');
    } else {
        whole = digits.substr(0, static_cast<size_t>(wholeDigits));
        fraction = digits.substr(static_cast<size_t>(wholeDigits));
    }
    // Tenths as one digit string; the hundredths digit decides, ties away from zero.
    std::string tenths = whole;
    tenths.push_back(fraction.empty() ? '0' : fraction[0]);
    if (fraction.size() > 1 && fraction[1] >= '5') Increment(tenths);
    std::string out = tenths.substr(0, tenths.size() - 1) + "." + tenths.back();
    if (std::signbit(pricecode) && tenths.find_first_not_of('0') != std::string::npos) out.insert(out.begin(), '-');
    return out;
}

void SdkHelper::sdkCheckPay(const std::string& json) { StartRoutine(kivLoadOrder(json)); }

engine::Routine SdkHelper::kivLoadOrder(std::string json) {
    const json::Value purchase = json::Parse(json);
    const json::Value order = {{"configId", json::ReadText(purchase, "productid")},
                               {"rid", json::ReadInt64(purchase, "roleid")},
                               {"packageId", channel()}};
    auto noOrder = [this] {
        RecivePayError("订单号获取失败！");
        engine::Log::Info("order - 订单号获取失败！");
    };
    AccountReply reply;
    co_await AccountServer::Exchange(AccountUrl(), "/order", json::Write(order), reply);
    if (!reply.transferred) {
        noOrder();
        co_return;
    }
    engine::Log::Info("order - 订单号 .....");
    const AccountAnswer answer = AccountServer::ReadAnswer("/order", reply.text);
    engine::Log::Info("order - code :" + std::to_string(answer.code));
    if (answer.code == 0) {
        // An answer without "data" holds no order number either.
        const bool hasData = !json::ReadText(answer.body, "data").empty();
        const std::string orderId = hasData ? json::ReadText(answer.DataJson(), "orderId") : std::string();
        if (orderId.empty()) {
            // Nothing to sign a payment with: the SDK would charge for an order nobody keeps.
            engine::Log::Error("the account server's answer to /order has no \"orderId\"");
            noOrder();
            co_return;
        }
        kivPay(json, orderId);
    } else {
        const std::string error = AccountServer::CodeText(answer.code);
        engine::Log::Error(error);
        RecivePayError(error);
        engine::Log::Info("order - " + error);
    }
}

void SdkHelper::kivPay(const std::string& json, const std::string& orderId) {
    const json::Value purchase = json::Parse(json);
    std::string productid = json::ReadText(purchase, "productid");
    std::string roleid = json::ReadText(purchase, "roleid");
    const std::string uid = json::ReadText(purchase, "uid");
    std::string productname = json::ReadText(purchase, "productname");
    std::string price = PriceText(json::ReadFloat(purchase, "pricecode"));
    std::string rolename = json::ReadText(purchase, "rolename");
    const int32_t rolelevel = json::ReadInt32(purchase, "rolelevel");
    std::string serverid = json::ReadText(purchase, "serverid");
    std::string servername = json::ReadText(purchase, "servername");
    const int64_t timestamp = json::ReadInt64(purchase, "_timestamp");
    const int32_t buynum = json::ReadInt32(purchase, "buynum");
    const int32_t coinnum = json::ReadInt32(purchase, "coinnum");
    std::string productdesc = json::ReadText(purchase, "productdesc");
    std::string vipcode = json::ReadText(purchase, "vipcode");

    // The values go in verbatim: the platform signs the texts, not an encoding of them.
    std::vector<std::string> entries = {
        "game_app_key=" + std::string(AppKey),
        std::string("game_code=") + gameCode,
        "fuse_uid=" + uid,
        "order_id=" + orderId,
        "product_id=" + productid,
        "product_name=" + productname,
        "price=" + price,
        "role_id=" + roleid,
        "role_name=" + rolename,
        "role_level=" + std::to_string(rolelevel),
        "server_code=" + serverid,
        "server_name=" + servername,
        std::string("extension=") + kExtension,
        "timestamp=" + std::to_string(timestamp),
    };
    std::sort(entries.begin(), entries.end());
    std::string signedText;
    for (const std::string& e : entries) {
        if (!signedText.empty()) signedText.push_back('&');
        signedText += e;
    }
    signedText += AppSecret;  // directly, with no separator

    // Member by member: an initializer list would build every pair as a JSON array first.
    json::Value payment = json::Value::object();
    payment["orderid"] = orderId;
    payment["productid"] = std::move(productid);
    payment["productname"] = std::move(productname);
    payment["pricecode"] = std::move(price);
    payment["roleid"] = std::move(roleid);
    payment["rolename"] = std::move(rolename);
    payment["rolelevel"] = rolelevel;
    payment["serverid"] = std::move(serverid);
    payment["servername"] = std::move(servername);
    payment["extracode"] = kExtension;
    payment["timestamp"] = timestamp;
    payment["signcode"] = Md5Hex(signedText);
    payment["buynum"] = buynum;
    payment["coinnum"] = coinnum;
    payment["productdesc"] = std::move(productdesc);
    payment["vipcode"] = std::move(vipcode);
    sdkPay(json::Write(payment));
}

void SdkHelper::RecivePaySuccess(const std::string& json) { StartRoutine(NotityServer(json)); }

engine::Routine SdkHelper::NotityServer(std::string json) {
    json::Value charge = json::Parse(json);
    if (!charge.is_object()) throw json::JsonError("charge - the SDK's payment result is not a JSON object");
    charge["packageId"] = channel();  // an existing member keeps its place
    const std::string text = json::Write(charge);
    // The SDK's result carries its purchase token: like every SDK payload, logged by size only.
    engine::Log::Info("charge - json :(" + std::to_string(text.size()) + " bytes)");
    // The server must record the purchase before the SDK consumes it: a failed transfer is
    // tried again, and when every attempt fails the script hears of it.
    AccountReply reply;
    std::optional<AccountAnswer> answer;
    for (int attempt = 1;; ++attempt) {
        co_await AccountServer::Exchange(AccountUrl(), "/google/charge", text, reply);
        if (reply.transferred) {
            // An answer that does not read (a proxy's error page) records nothing either.
            try {
                answer = AccountServer::ReadAnswer("/google/charge", reply.text);
            } catch (const json::JsonError& e) {
                reply.transferred = false;
                reply.error = e.what();
            }
        }
        if (reply.transferred || !reply.requested || attempt == kChargeAttempts) break;
        engine::Log::Info("charge - attempt " + std::to_string(attempt) + " of " + std::to_string(kChargeAttempts) +
                          " failed, trying again :" + reply.error);
        co_await engine::RealSeconds{kChargeRetrySeconds};
    }
    if (!reply.transferred) {
        engine::Log::Info("charge - error :" + reply.error);
        RecivePayError(reply.error);
        co_return;
    }
    engine::Log::Info("charge - code :" + std::to_string(answer->code));
    if (answer->code != 0) {
        const std::string error = AccountServer::CodeText(answer->code);
        engine::Log::Error(error);
        RecivePayError(error);
        engine::Log::Info("charge - codeerror :" + error);
    }
}

void SdkHelper::RecivePayConsumeSuccess(const std::string& token) { CallScript(LuaPaySuccessCall, token); }
void SdkHelper::RecivePayError(const std::string& err) { CallScript(LuaPayFailCall, err); }

}  // namespace vell
