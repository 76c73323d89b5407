// kivPay end to end from a script call (the purchase request parsed, the fourteen entries
// signed, the payment request written and handed to the SDK, whose agent takes it), against one
// Ferrox.Tools.Md5 of the same signed text from a script call, timed in turn.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "core/GameHelper.h"
#include "engine/Folders.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "script/Binding.h"
#include "script/Lua.h"
#include "script/LuaMgr.h"
#include "shell/Shell.h"
#include "support/MedianReporter.h"
#include "vell/BuildSettings.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCalls = 1000;

const std::string kPurchase =
    R"({"productid":"gem.60","roleid":12345678901,"uid":"player1","productname":"60 Gems","pricecode":4.99,)"
    R"("rolename":"\u52C7\u8005","rolelevel":12,"serverid":"s1","servername":"Server 1","_timestamp":1767225600,)"
    R"("buynum":1,"coinnum":60,"productdesc":"a bag of gems","vipcode":"0"})";

// What kivPay signs for kPurchase and order 1001.
const std::string kSigned = std::string("extension=Vell&fuse_uid=player1&game_app_key=") + vell::build::PayAppKey +
                            "&game_code=KRAVLEN&order_id=1001&price=5.0&product_id=gem.60&product_name=60 Gems"
                            "&role_id=12345678901&role_level=12&role_name=勇者&server_code=s1&server_name=Server 1"
                            "&timestamp=1767225600" + vell::build::PayAppSecret;

fs::path g_root;
vell::GameHelper* g_helper = nullptr;

void Setup() {
    std::random_device rd;
    g_root = fs::temp_directory_path() / ("vell-bench-sdk-" + std::to_string(rd()));
    fs::create_directories(g_root / "app/Resources");
    fs::create_directories(g_root / "app/StreamingAssets");
    engine::AppConfig cfg;
    cfg.appRoot = g_root / "app";
    cfg.identifier = "bench";
    cfg.dataDir = g_root / "data";
    cfg.cacheDir = g_root / "cache";
    if (!engine::Application::Configure(cfg)) std::abort();

    // The launcher as start-up makes it, without running its first frame.
    engine::GameObject* obj = engine::GameObject::Create(vell::SdkHelper::kSceneObjectName);
    g_helper = obj->AddComponent<vell::GameHelper>();
    vell::LuaMgr& lua = vell::LuaMgr::Inst();
    lua.CreateLaunchUnit("GameHelper", "");
    g_helper->bindWithSdk();
    g_helper->nativeInit();
    vell::bind::Push(lua.luaEnv(), static_cast<vell::GameHelper*>(g_helper));
    lua.Unit()->SetLuaValueFromStack("this");
    // Taken by the agent: the desktop plug-in is not part of the measure.
    g_helper->nativePayAgent = [](const std::string&) { return true; };
    lua_State* L = lua.luaEnv();
    lua_pushlstring(L, kPurchase.data(), kPurchase.size());
    lua.Unit()->SetLuaValueFromStack("purchase");
    lua_pushlstring(L, kSigned.data(), kSigned.size());
    lua.Unit()->SetLuaValueFromStack("signed");
    vell::LoadChunk(L, "return Ferrox.Tools.Md5", "md5.lua");
    vell::PCall(L, 0, 1);
    lua.Unit()->SetLuaValueFromStack("Md5");
}

// A chunk of the launch unit, left on the stack.
int LoadLoop(lua_State* L, const std::string& body) {
    vell::LuaMgr::Inst().Unit()->PushTable(L);
    vell::LoadChunk(L, "for i = 1, " + std::to_string(kCalls) + " do " + body + " end", "bench.lua", -1);
    lua_remove(L, -2);
    return lua_gettop(L);
}

// Both loops in turn, so that the ratio compares them over the same moments of a shared
// machine: each iteration times kCalls of each.
void BM_KivPayAgainstMd5(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    lua_State* L = vell::LuaMgr::Inst().luaEnv();
    const int pay = LoadLoop(L, "this:kivPay(purchase, '1001')");
    const int md5 = LoadLoop(L, "Md5(signed)");
    Clock::duration payTime{}, md5Time{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        lua_pushvalue(L, pay);
        vell::PCall(L, 0, 0);
        const auto t1 = Clock::now();
        lua_pushvalue(L, md5);
        vell::PCall(L, 0, 0);
        const auto t2 = Clock::now();
        payTime += t1 - t0;
        md5Time += t2 - t1;
    }
    lua_settop(L, pay - 1);
    const double n = static_cast<double>(state.iterations()) * kCalls;
    state.counters["kivPay_us"] = std::chrono::duration<double, std::micro>(payTime).count() / n;
    state.counters["md5_us"] = std::chrono::duration<double, std::micro>(md5Time).count() / n;
    state.counters["kivPay_vs_md5"] = static_cast<double>(payTime.count()) / static_cast<double>(md5Time.count());
}
BENCHMARK(BM_KivPayAgainstMd5)->Repetitions(5)->ReportAggregatesOnly(false);

}  // namespace

int main(int argc, char** argv) {
    vell::shell::Install();
    benchmark::Initialize(&argc, argv);
    engine::Log::SetStderrFilter(false);
    Setup();
    vell::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.Has("BM_KivPayAgainstMd5")) {
        const auto c = [&](const char* key) { return reporter.Counter("BM_KivPayAgainstMd5", key); };
        std::printf("\nkivPay from a script (medians): %.2f us per call = %.1fx one Tools.Md5 of its signed text (%.2f us)\n",
                    c("kivPay_us"), c("kivPay_vs_md5"), c("md5_us"));
    }
    vell::LuaMgr::ResetForTests();
    std::error_code ec;
    fs::remove_all(g_root, ec);
    benchmark::Shutdown();
    return 0;
}
