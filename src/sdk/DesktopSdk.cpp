#include "sdk/DesktopSdk.h"

#include <algorithm>
#include <filesystem>

#include "engine/Folders.h"
#include "engine/Log.h"
#include "sdk/SdkHelper.h"
#include "util/FileIO.h"

namespace vell {

namespace {

constexpr std::string_view kTextMethods[] = {
    "NSMessage", "NSRequestSdkLogin", "NSRequestSdkSwitchAccount", "NSRequestSdkLogout", "NSRequestSdkExit",
    "NSRequestSdkPay",
};
constexpr std::string_view kActionMethods[] = {
    "NSInit", "NSLogin", "NSSwitchAccount", "NSLogout", "NSExit", "NSPay", "NSPayFinish", "NSExcFunction",
};

// The token the built-in answers give an order: NSPay delivers it, NSPayFinish consumes it.
std::string DesktopToken(const std::string& orderId) { return "desktop-pay-" + orderId; }

std::function<int32_t()>& BundleVersionSource() {
    static std::function<int32_t()> source;
    return source;
}

std::optional<DesktopSdk>& CurrentSdk() {
    static std::optional<DesktopSdk> current;
    return current;
}

// The call's argument as an object, or null when it is not one.
json::Value ArgumentObject(const std::string& arg) {
    try {
        json::Value v = json::Parse(arg);
        return v.is_object() ? v : json::Value();
    } catch (const json::JsonError&) {
        return json::Value();
    }
}

std::string Fill(const std::string& text, const std::string& arg, const json::Value& argObject) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t at = text.find("${arg", i);
        if (at == std::string::npos) break;
        const size_t end = text.find('}', at);  // placeholders were checked when the file was read
        out.append(text, i, at - i);
        const std::string_view inner(text.data() + at + 2, end - at - 2);
        out += inner == "arg" ? arg : json::ReadText(argObject, inner.substr(4));
        i = end + 1;
    }
    out.append(text, i);
    return out;
}

json::Value FillValue(const json::Value& v, const std::string& arg, const json::Value& argObject) {
    if (v.is_string()) return Fill(v.get<std::string>(), arg, argObject);
    if (!v.is_structured()) return v;
    json::Value out = v;
    for (auto& e : out) e = FillValue(e, arg, argObject);
    return out;
}

// Every "${" opens "${arg}" or "${arg.NAME}".
std::string PlaceholderError(const std::string& text) {
    for (size_t at = text.find("${"); at != std::string::npos; at = text.find("${", at + 2)) {
        const size_t end = text.find('}', at);
        const std::string_view inner =
            end == std::string::npos ? std::string_view() : std::string_view(text).substr(at + 2, end - at - 2);
        const bool ok = inner == "arg" || (inner.size() > 4 && inner.substr(0, 4) == "arg.");
        if (!ok) return "unknown placeholder in \"" + text.substr(at, end == std::string::npos ? 12 : end - at + 1) +
                        "\": use ${arg} or ${arg.NAME}";
    }
    return {};
}

std::string PlaceholderErrorIn(const json::Value& v) {
    if (v.is_string()) return PlaceholderError(v.get<std::string>());
    if (v.is_structured())
        for (const auto& e : v)
            if (std::string err = PlaceholderErrorIn(e); !err.empty()) return err;
    return {};
}

SdkDelivery Deliver(std::string to, json::Value text) {
    SdkDelivery d;
    d.entryPoint = std::move(to);
    d.text = std::move(text);
    return d;
}

}  // namespace

bool DesktopSdk::IsTextMethod(std::string_view method) {
    return std::find(std::begin(kTextMethods), std::end(kTextMethods), method) != std::end(kTextMethods);
}

bool DesktopSdk::IsRequestMethod(std::string_view method) {
    return IsTextMethod(method) ||
           std::find(std::begin(kActionMethods), std::end(kActionMethods), method) != std::end(kActionMethods);
}

DesktopSdk DesktopSdk::Parse(std::string_view text, const std::string& fileName) {
    json::Located doc;
    try {
        doc = json::ParseLocated(text);
    } catch (const json::JsonSyntaxError& e) {
        throw DesktopSdkError(fileName + ":" + std::to_string(e.line()) + ": " + e.what());
    } catch (const json::JsonError& e) {
        throw DesktopSdkError(fileName + ":1: " + e.what());
    }
    auto fail = [&](const std::string& pointer, const std::string& message) {
        throw DesktopSdkError(fileName + ":" + std::to_string(doc.LineOf(pointer)) + ": " + message);
    };
    auto onlyMembers = [&](const json::Value& obj, const std::string& at, std::initializer_list<std::string_view> allowed) {
        for (auto it = obj.begin(); it != obj.end(); ++it)
            if (std::find(allowed.begin(), allowed.end(), it.key()) == allowed.end())
                fail(at + "/" + it.key(), "unknown member \"" + it.key() + "\"");
    };
    auto positive = [&](const json::Value& v, const std::string& at, const char* what) {
        if (!v.is_number_integer() || v.get<int64_t>() < 1 || v.get<int64_t>() > 1'000'000)
            fail(at, std::string("\"") + what + "\" must be a whole number from 1 on");
        return static_cast<int>(v.get<int64_t>());
    };

    const json::Value& root = doc.value;
    if (!root.is_object() || !root.contains("rules") || !root["rules"].is_array())
        fail("", "the answers are a JSON object with a \"rules\" array");
    onlyMembers(root, "", {"rules"});

    DesktopSdk sdk;
    const json::Value& rules = root["rules"];
    for (size_t i = 0; i < rules.size(); ++i) {
        const std::string at = "/rules/" + std::to_string(i);
        const json::Value& r = rules[i];
        if (!r.is_object()) fail(at, "a rule is a JSON object");
        onlyMembers(r, at, {"method", "when", "times", "return", "deliver", "quit"});
        Rule rule;
        rule.line = doc.LineOf(at);
        if (!r.contains("method") || !r["method"].is_string()) fail(at, "a rule names its \"method\"");
        rule.method = r["method"].get<std::string>();
        if (!IsRequestMethod(rule.method)) fail(at + "/method", "unknown method \"" + rule.method + "\"");
        if (auto it = r.find("when"); it != r.end()) {
            if (!it->is_object()) fail(at + "/when", "\"when\" is an object of members the argument must have");
            for (auto m = it->begin(); m != it->end(); ++m) {
                if (m.value().is_structured())
                    fail(at + "/when/" + m.key(), "a \"when\" member is a text, number, boolean or null");
                rule.when.emplace_back(m.key(), json::AsText(m.value()));
            }
        }
        if (auto it = r.find("times"); it != r.end()) rule.times = positive(*it, at + "/times", "times");
        if (auto it = r.find("return"); it != r.end()) {
            if (!IsTextMethod(rule.method))
                fail(at + "/return", rule.method + " returns nothing: \"return\" is for the methods that return a text");
            if (!it->is_string()) fail(at + "/return", "\"return\" is a text");
            if (std::string err = PlaceholderError(it->get<std::string>()); !err.empty()) fail(at + "/return", err);
            rule.returnText = it->get<std::string>();
        }
        rule.quit = rule.method == "NSExit";
        if (auto it = r.find("quit"); it != r.end()) {
            if (!it->is_boolean()) fail(at + "/quit", "\"quit\" is true or false");
            rule.quit = it->get<bool>();
        }
        if (auto it = r.find("deliver"); it != r.end()) {
            if (!it->is_array()) fail(at + "/deliver", "\"deliver\" is an array of deliveries");
            for (size_t k = 0; k < it->size(); ++k) {
                const std::string dat = at + "/deliver/" + std::to_string(k);
                const json::Value& d = (*it)[k];
                if (!d.is_object()) fail(dat, "a delivery is a JSON object");
                onlyMembers(d, dat, {"to", "text", "code", "frames"});
                if (!d.contains("to") || !d["to"].is_string()) fail(dat, "a delivery names its entry point in \"to\"");
                SdkDelivery delivery;
                delivery.entryPoint = d["to"].get<std::string>();
                const bool code = delivery.entryPoint == SdkHelper::kCodeEntryPoint;
                if (!code && !SdkHelper::IsTextEntryPoint(delivery.entryPoint))
                    fail(dat + "/to", "unknown entry point \"" + delivery.entryPoint + "\"");
                if (code) {
                    if (d.contains("text")) fail(dat + "/text", "ReciveAdCode takes a \"code\", not a text");
                    if (!d.contains("code") || !d["code"].is_number_integer() ||
                        !std::in_range<int32_t>(d["code"].get<int64_t>()))
                        fail(dat, "ReciveAdCode needs a 32-bit integer \"code\"");
                    delivery.code = static_cast<int32_t>(d["code"].get<int64_t>());
                } else {
                    if (d.contains("code")) fail(dat + "/code", "only ReciveAdCode takes a \"code\"");
                    delivery.text = d.contains("text") ? d["text"] : json::Value("");
                    if (std::string err = PlaceholderErrorIn(delivery.text); !err.empty()) fail(dat + "/text", err);
                }
                if (auto f = d.find("frames"); f != d.end()) delivery.frames = positive(*f, dat + "/frames", "frames");
                rule.deliveries.push_back(std::move(delivery));
            }
        }
        sdk.rules_.push_back(std::move(rule));
    }
    return sdk;
}

SdkAnswer DesktopSdk::Answer(const std::string& method, const std::string& arg) {
    const json::Value argObject = ArgumentObject(arg);
    for (Rule& rule : rules_) {
        if (rule.method != method || (rule.times > 0 && rule.used >= rule.times)) continue;
        const bool matches = std::all_of(rule.when.begin(), rule.when.end(), [&](const auto& member) {
            return argObject.is_object() && argObject.contains(member.first) &&
                   json::ReadText(argObject, member.first) == member.second;
        });
        if (!matches) continue;
        ++rule.used;
        SdkAnswer a;
        a.line = rule.line;
        a.quit = rule.quit;
        if (rule.returnText) a.returnText = Fill(*rule.returnText, arg, argObject);
        for (const SdkDelivery& d : rule.deliveries) {
            SdkDelivery filled = d;
            filled.text = FillValue(d.text, arg, argObject);
            a.deliveries.push_back(std::move(filled));
        }
        return a;
    }
    return BuiltIn(method, argObject);
}

SdkAnswer DesktopSdk::BuiltIn(const std::string& method, const json::Value& arg) {
    SdkAnswer a;
    if (method == "NSInit") {
        const auto& source = BundleVersionSource();
        json::Value data = {{"appBundleVersion", source ? source() : 0}, {"kivChannelId", 0}};
        a.deliveries.push_back(Deliver("receiveSdkInitCall", json::Write(json::Value{{"data", json::Write(data)}})));
    } else if (method == "NSLogin") {
        json::Value login = {{"code", 0}, {"uid", "desktop"}, {"token", "desktop-login"}};
        a.deliveries.push_back(Deliver("receiveSdkLoginCall", json::Write(login)));
    } else if (method == "NSPay") {
        const std::string orderId = json::ReadText(arg, "orderid");
        json::Value paid = {{"orderid", orderId}, {"token", DesktopToken(orderId)}};
        a.deliveries.push_back(Deliver("RecivePaySuccess", json::Write(paid)));
    } else if (method == "NSPayFinish") {
        std::string token = json::ReadText(arg, "token");
        if (token.empty()) token = DesktopToken(json::ReadText(arg, "orderid"));
        a.deliveries.push_back(Deliver("RecivePayConsumeSuccess", token));
    } else if (method == "NSExit") {
        a.deliveries.push_back(Deliver("receiveSdkExitCall", json::Write(json::Value{{"code", 0}})));
        a.quit = true;
    }
    return a;
}

DesktopSdk& DesktopSdk::Current() {
    auto& current = CurrentSdk();
    if (!current) {
        current.emplace();
        if (auto res = engine::Resources::LoadText("DesktopSdk")) {
            try {
                current = Parse(res->text, "Resources/DesktopSdk");
            } catch (const DesktopSdkError& e) {
                engine::Log::Error(std::string("DesktopPlugin: the answers are not used: ") + e.what());
            }
        }
    }
    return *current;
}

void DesktopSdk::Use(DesktopSdk sdk) { CurrentSdk() = std::move(sdk); }

std::string DesktopSdk::Configure(const std::string& path) {
    std::optional<std::string> text;
    std::string name = path;
    if (path.empty()) {
        auto res = engine::Resources::LoadText("DesktopSdk");
        if (!res) {
            Use(DesktopSdk());
            return {};
        }
        text = std::move(res->text);
        auto file = engine::Resources::FindFile("DesktopSdk", {".json", ".txt", ".bytes"});
        name = "Resources/" + (file ? file->filename().string() : std::string("DesktopSdk"));
    } else {
        text = ReadWholeFile(path);
        if (!text) return "cannot read the SDK answers " + path;
    }
    try {
        Use(Parse(*text, name));
    } catch (const DesktopSdkError& e) {
        return e.what();
    }
    return {};
}

void DesktopSdk::ResetForTests() {
    CurrentSdk().reset();
    BundleVersionSource() = {};
}

void DesktopSdk::SetBundleVersionSource(std::function<int32_t()> source) { BundleVersionSource() = std::move(source); }

}  // namespace vell
