#pragma once

// The binding table: host classes and the members scripts may use, declared one row per member.
//
//   void BindThing(vell::bind::Registry& reg) {
//       auto cls = reg.Class<Thing>("Vell.Thing");
//       cls.StaticMethod("Make", {"name"}, [](std::string name) { return std::make_shared<Thing>(name); });
//       cls.Method("Size", &Thing::Size);
//       cls.Property("Name", [](const Thing& t) { return t.name; });
//   }
//
// Conversions are deduced from the C++ signature of each row's function. The same rows give the
// runtime binding (Registry::Install), the error texts, the API reference and the editor stubs.
//
// The pieces: value conversions (script/Stack.h), callables and overload choice
// (script/Callable.h), classes and the registry (script/Registry.h).

#include "script/Callable.h"
#include "script/Registry.h"
#include "script/Stack.h"
