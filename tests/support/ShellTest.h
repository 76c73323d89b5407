#pragma once

// A test with a temporary application and a fresh application manager and script
// environment (the shell's process-wide services start over for every test).

#include <gtest/gtest.h>

#include "core/AppMgr.h"
#include "engine/Log.h"
#include "script/LuaMgr.h"
#include "sdk/GameHelperBridge.h"
#include "support/TempApp.h"

namespace vell::test {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::SetStderr(false);
        ResetShell();
    }
    void TearDown() override { ResetShell(); }

    static void ResetShell() {
        AppMgr::ResetForTests();
        LuaMgr::ResetForTests();
        GameHelperBridge::ResetForTests();
    }

    TempApp app;
};

}  // namespace vell::test
