// vell test APP [PATTERN]: a game's own Lua tests, run inside the real shell. The game starts as
// `vell run` starts it (definitions, launch unit, bindings, scene), but instead of `Launch` the
// launcher hands over to a test runner: each test module is required through the shell's own
// loaders (so encrypted scripts work), and every function of its table whose name starts with
// "test" runs in a coroutine of its own, resumed once per frame until it ends, fails or runs
// out of time.
#include <fnmatch.h>
#include <lua.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "GameLaunch.h"
#include "core/GameHelper.h"
#include "engine/Folders.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Text.h"
#include "script/Binding.h"
#include "script/Interrupt.h"
#include "script/Lua.h"
#include "script/LuaMgr.h"

namespace vell::app {

namespace {

namespace fs = std::filesystem;

struct TestOptions : LaunchOptions {
    std::string pattern = "tests.*";
    std::string junit;
    double timeout = 30;
};

struct Outcome {
    std::string module, test;
    bool ok = false;
    std::string error;  // message and traceback
    double seconds = 0;
};

// The runner: one coroutine over every module and test; the host resumes it once per frame.
// A module loads, and each test runs, in a coroutine of its own under a real-time limit (the
// time left of --timeout), so one that never yields is interrupted instead of holding the run.
constexpr const char* kRunner = R"lua(
local modules, timeout, now, report, arm, disarm = ...
local traceback = debug.traceback

-- An error value as text: one whose __tostring fails must not end the run.
local function text(err)
    local ok, s = pcall(tostring, err)
    if ok then return s end
    return ("the error (a %s) could not be shown: its __tostring failed%s"):format(
        type(err), type(s) == "string" and ": " .. s or "")
end

-- Runs fn until it ends, fails or runs out of time, resuming it once per frame. Gives whether
-- it ended, its first result or the error with its traceback, and the seconds it took.
local function run(fn)
    local co = coroutine.create(fn)
    local started = now()
    local expired = ("timed out after %g s"):format(timeout)
    while true do
        arm(timeout - (now() - started))
        local ok, result = coroutine.resume(co)
        local interrupted = disarm()
        local took = now() - started
        if interrupted then
            return false, traceback(co, expired), took
        elseif not ok then
            return false, traceback(co, text(result)), took
        elseif coroutine.status(co) == "dead" then
            return true, result, took
        elseif took > timeout then
            return false, expired, took
        end
        coroutine.yield()
    end
end

return coroutine.create(function()
    for _, name in ipairs(modules) do
        local loaded, mod = run(function() return require(name) end)
        if not loaded then
            report(name, "(load)", false, mod, 0)
        elseif type(mod) ~= "table" then
            report(name, "(load)", false, "the module gave " .. type(mod) .. ", not a table of tests", 0)
        else
            local names = {}
            for k, v in pairs(mod) do
                if type(k) == "string" and k:sub(1, 4) == "test" and type(v) == "function" then names[#names + 1] = k end
            end
            table.sort(names)
            for _, test in ipairs(names) do
                local ok, err, took = run(mod[test])
                report(name, test, ok, not ok and err or nil, took)
            end
        end
    end
end)
)lua";

// Module names ("tests.net.login") of the .lua files under the packaged and the writable Lua/.
std::vector<std::string> TestModules(const std::string& pattern) {
    std::vector<std::string> names;
    for (const fs::path& root : {fs::path(engine::Application::streamingAssetsPath()) / "Lua",
                                 fs::path(engine::Application::persistentDataPath()) / "Lua"}) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_regular_file() || it->path().extension() != ".lua") continue;
            std::string name = it->path().lexically_relative(root).replace_extension().generic_string();
            std::replace(name.begin(), name.end(), '/', '.');
            if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Text for an XML 1.0 attribute or element: markup characters escaped, and every byte or
// character the format has no place for (ill-formed UTF-8, control characters, surrogates,
// U+FFFE and U+FFFF) replaced by U+FFFD, so that any test name or message reads.
std::string XmlEscaped(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const engine::Utf8Char ch = engine::DecodeUtf8(s, i, engine::Utf8Malformed::Replace);
        const char32_t c = ch.codePoint;
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // A U+FFFD read may stand for ill-formed bytes: it is written anew either way.
                if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || (c >= 0xFFFD && c <= 0xFFFF))
                    engine::AppendUtf8(out, 0xFFFD);
                else
                    out.append(s, i, ch.size);
        }
        i += ch.size;
    }
    return out;
}

bool WriteJunit(const std::string& path, const std::vector<Outcome>& outcomes) {
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    for (size_t i = 0; i < outcomes.size();) {
        size_t end = i;
        int failures = 0;
        double seconds = 0;
        for (; end < outcomes.size() && outcomes[end].module == outcomes[i].module; ++end) {
            failures += !outcomes[end].ok;
            seconds += outcomes[end].seconds;
        }
        xml << "  <testsuite name=\"" << XmlEscaped(outcomes[i].module) << "\" tests=\"" << end - i
            << "\" failures=\"" << failures << "\" time=\"" << seconds << "\">\n";
        for (; i < end; ++i) {
            const Outcome& o = outcomes[i];
            xml << "    <testcase classname=\"" << XmlEscaped(o.module) << "\" name=\"" << XmlEscaped(o.test)
                << "\" time=\"" << o.seconds << "\"";
            if (o.ok) {
                xml << "/>\n";
            } else {
                const std::string first = o.error.substr(0, o.error.find('\n'));
                xml << ">\n      <failure message=\"" << XmlEscaped(first) << "\">" << XmlEscaped(o.error)
                    << "</failure>\n    </testcase>\n";
            }
        }
        xml << "  </testsuite>\n";
    }
    xml << "</testsuites>\n";
    std::ofstream out(path, std::ios::binary);
    out << xml.str();
    return static_cast<bool>(out.flush());
}

// Drives the runner coroutine, one step per frame, and ends the run with the verdict.
class TestRunner : public engine::Behaviour {
public:
    TestOptions options;

protected:
    void Start() override {
        try {
            Prepare();
        } catch (const std::exception& e) {
            std::cout << "the test runner failed: " << e.what() << "\n";
            Finish(kFailed);
        }
    }

    void Prepare() {
        modules_ = TestModules(options.pattern);
        if (modules_.empty()) {
            std::cout << "no test modules match " << options.pattern << "\n";
            Finish(kFailed);
            return;
        }
        lua_State* L = LuaMgr::Inst().luaEnv();
        LoadChunk(L, kRunner, "=test runner");
        lua_createtable(L, static_cast<int>(modules_.size()), 0);
        for (size_t i = 0; i < modules_.size(); ++i) {
            lua_pushstring(L, modules_[i].c_str());
            lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
        }
        lua_pushnumber(L, options.timeout);
        bind::PushFunction(L, std::function<double()>([] { return engine::Loop::Get().RealtimeSinceStartup(); }),
                           "clock");
        bind::PushFunction(L,
                           std::function<void(std::string, std::string, bool, std::optional<std::string>, double)>(
                               [this](std::string module, std::string test, bool ok, std::optional<std::string> error,
                                      double seconds) {
                                   Report({std::move(module), std::move(test), ok, error.value_or(""), seconds});
                               }),
                           "report");
        bind::PushFunction(L, std::function<void(double)>([](double seconds) { ArmDeadline(seconds); }), "arm");
        bind::PushFunction(L, std::function<bool()>([] { return DisarmDeadline(); }), "disarm");
        PCall(L, 6, 1);
        runner_ = std::make_unique<LuaRef>(L, -1);
        lua_pop(L, 1);
    }

    void Update() override {
        if (!runner_ || done_) return;
        lua_State* L = LuaMgr::Inst().luaEnv();
        runner_->Push(L);
        lua_State* co = lua_tothread(L, -1);
        lua_pop(L, 1);
        int results = 0;
        int status;
        {
            ScriptCall mark(co);
            status = lua_resume(co, L, 0, &results);
        }
        lua_pop(co, results);
        if (status == LUA_YIELD) return;
        if (status != LUA_OK) {
            // A stop interrupts the runner too; the run then ends as interrupted, not failed.
            if (!StopRequested()) {
                const char* why = lua_type(co, -1) == LUA_TSTRING ? lua_tostring(co, -1) : "(not a string)";
                std::cout << "the test runner failed: " << why << "\n";
            }
            Finish(kFailed);
            return;
        }
        int failed = 0;
        for (const Outcome& o : outcomes_) failed += !o.ok;
        std::cout << outcomes_.size() << (outcomes_.size() == 1 ? " test, " : " tests, ") << failed << " failed\n";
        if (!options.junit.empty() && !WriteJunit(options.junit, outcomes_)) {
            std::cout << "cannot write " << options.junit << "\n";
            failed = failed ? failed : 1;
        }
        Finish(failed ? kFailed : kDone);
    }

private:
    void Report(Outcome o) {
        char took[32];
        std::snprintf(took, sizeof took, " (%.2f s)", o.seconds);
        std::cout << (o.ok ? "ok   " : "FAIL ") << o.module << "." << o.test << took << "\n";
        if (!o.ok) {
            std::istringstream lines(o.error);
            for (std::string line; std::getline(lines, line);) std::cout << "     " << line << "\n";
        }
        std::cout.flush();
        outcomes_.push_back(std::move(o));
    }

    void Finish(int code) {
        done_ = true;
        runner_.reset();
        engine::Loop::Get().Quit(code);
    }

    std::vector<std::string> modules_;
    std::vector<Outcome> outcomes_;
    std::unique_ptr<LuaRef> runner_;
    bool done_ = false;
};

}  // namespace

Action AddTest(CLI::App& cli) {
    auto o = std::make_shared<TestOptions>();
    CLI::App* test = cli.add_subcommand("test", "Run a game's own Lua tests (the modules under its Lua/tests/)");
    AddLaunchOptions(*test, *o);
    test->add_option("PATTERN", o->pattern, "Test modules to run, a glob of module names (default tests.*)");
    test->add_option("--junit", o->junit, "Also write the results as JUnit XML to this file");
    test->add_option("--timeout", o->timeout, "Seconds a test may take, on the game's clock (default 30)")
        ->check(MoreThan(0));
    o->strict = true;  // a script error outside the tests fails the run too
    return [o] {
        GameHelper::launchInstead = [o] {
            engine::GameObject::Create("TestRunner")->AddComponent<TestRunner>()->options = *o;
        };
        return LaunchGame(*o, "vell test");
    };
}

}  // namespace vell::app
