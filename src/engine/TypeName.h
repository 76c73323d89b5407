#pragma once

// Readable C++ type names for log lines and service names.

#include <string>
#include <typeinfo>

namespace engine {

// The demangled name ("vell::AudioManager"); the raw name when it cannot be demangled.
std::string TypeName(const std::type_info& type);
std::string TypeName(const char* mangled);

}  // namespace engine
