#pragma once

// The game's current language code, for the scripts. The choice is stored on every change
// but never read back: each start begins with "ch".

#include <string>

#include "core/Singleton.h"

namespace vell {

enum class Language : int { ch = 0, tc = 1, en = 2 };

class LanguageManager : public Singleton<LanguageManager> {
public:
    // The persistent-store key of the chosen language.
    static constexpr const char* kGameLanguageKey = "LanguageManager.GameLanguage";

    std::string language = "ch";

    void OnInit() override;
    void SetLanguage(const std::string& language);
    const std::string& GetLanguage() const { return language; }

private:
    std::string GetSaveLanguage() const;
};

}  // namespace vell
