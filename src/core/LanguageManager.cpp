#include "core/LanguageManager.h"

#include "engine/Store.h"

namespace vell {

void LanguageManager::OnInit() {
    language = GetSaveLanguage();
}

void LanguageManager::SetLanguage(const std::string& value) {
    language = value;
    engine::PlayerPrefs::SetString(kGameLanguageKey, value);
}

// The stored choice is not restored at start-up; the game always opens in "ch".
std::string LanguageManager::GetSaveLanguage() const {
    return "ch";
}

}  // namespace vell
