// Script rows of the byte cipher: Ferrox.Interpreter and its key class.
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/Bindings.h"
#include "crypto/Interpreter.h"
#include "script/Binding.h"

namespace vell::bind {

void BindInterpreter(Registry& reg) {
    using Ferrox::Interpreter;
    using Bytes = std::vector<uint8_t>;

    // Scripts only hold keys and pass them back.
    reg.Class<Interpreter::InterKey>("Ferrox.Interpreter.InterKey");

    auto cls = reg.Class<Interpreter>("Ferrox.Interpreter");
    cls.StaticMethod("GenerateKey", {"sword"},
                     [](std::string_view sword) { return Interpreter::GenerateKey(sword); });
    cls.StaticMethod("GenerateKey", {"sword", "slock"}, [](std::string_view sword, std::string_view slock) {
        return Interpreter::GenerateKey(sword, slock);
    });
    cls.StaticMethod("GenerateKey", {"sword", "slock", "complex"},
                     [](std::string_view sword, std::string_view slock, bool complex) {
                         return Interpreter::GenerateKey(sword, slock, complex);
                     });

    // The script's string is copied in, transformed in place and handed back as a new string.
    cls.StaticMethod("Encrypt", {"inbytes", "key"}, [](Bytes inbytes, const Interpreter::InterKey* key) {
        return std::move(Interpreter::Encrypt(inbytes, key));
    });
    cls.StaticMethod("Encrypt", {"inbytes", "skey"}, [](Bytes inbytes, std::string_view skey) {
        return std::move(Interpreter::Encrypt(inbytes, skey));
    });
    cls.StaticMethod("Encrypt", {"inbytes", "skey", "slock", "complex"},
                     [](Bytes inbytes, std::string_view skey, std::string_view slock, bool complex) {
                         return std::move(Interpreter::Encrypt(inbytes, skey, slock, complex));
                     });

    cls.StaticMethod("Decrypt", {"inbytes", "key"}, [](Bytes inbytes, const Interpreter::InterKey* key) {
        return std::move(Interpreter::Decrypt(inbytes, key));
    });
    cls.StaticMethod("Decrypt", {"inbytes", "skey"}, [](Bytes inbytes, std::string_view skey) {
        return std::move(Interpreter::Decrypt(inbytes, skey));
    });
    cls.StaticMethod("Decrypt", {"inbytes", "skey", "slock", "complex"},
                     [](Bytes inbytes, std::string_view skey, std::string_view slock, bool complex) {
                         return std::move(Interpreter::Decrypt(inbytes, skey, slock, complex));
                     });
}

}  // namespace vell::bind
