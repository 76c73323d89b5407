#include "engine/IcuLibrary.h"

#include "engine/SharedLibrary.h"

// The symbol names as the headers rename them ("ucnv_open" becomes "ucnv_open_72").
#define VELL_ICU_TEXT2(x) #x
#define VELL_ICU_TEXT(x) VELL_ICU_TEXT2(x)
#define VELL_ICU_RESOLVE(lib, symbol, field) (lib).Resolve(VELL_ICU_TEXT(symbol), field)

namespace engine {

namespace {

void Resolve(SharedLibrary& lib, IcuLibrary& a) {
    VELL_ICU_RESOLVE(lib, ucnv_open, a.open);
    VELL_ICU_RESOLVE(lib, ucnv_close, a.close);
    VELL_ICU_RESOLVE(lib, ucnv_getName, a.getName);
    VELL_ICU_RESOLVE(lib, ucnv_getStandardName, a.getStandardName);
    VELL_ICU_RESOLVE(lib, ucnv_getDisplayName, a.getDisplayName);
    VELL_ICU_RESOLVE(lib, ucnv_getMaxCharSize, a.getMaxCharSize);
    VELL_ICU_RESOLVE(lib, ucnv_getMinCharSize, a.getMinCharSize);
    VELL_ICU_RESOLVE(lib, ucnv_getCCSID, a.getCCSID);
    VELL_ICU_RESOLVE(lib, ucnv_getType, a.getType);
    VELL_ICU_RESOLVE(lib, ucnv_setFromUCallBack, a.setFromUCallBack);
    VELL_ICU_RESOLVE(lib, ucnv_setToUCallBack, a.setToUCallBack);
    VELL_ICU_RESOLVE(lib, ucnv_setSubstChars, a.setSubstChars);
    VELL_ICU_RESOLVE(lib, ucnv_fromUnicode, a.fromUnicode);
    VELL_ICU_RESOLVE(lib, ucnv_toUnicode, a.toUnicode);
    VELL_ICU_RESOLVE(lib, ucnv_resetFromUnicode, a.resetFromUnicode);
    VELL_ICU_RESOLVE(lib, ucnv_resetToUnicode, a.resetToUnicode);
    VELL_ICU_RESOLVE(lib, u_errorName, a.errorName);
    VELL_ICU_RESOLVE(lib, ubrk_open, a.breakOpen);
    VELL_ICU_RESOLVE(lib, ubrk_next, a.breakNext);
    VELL_ICU_RESOLVE(lib, ubrk_close, a.breakClose);
    VELL_ICU_RESOLVE(lib, UCNV_FROM_U_CALLBACK_STOP, a.fromUStop);
    VELL_ICU_RESOLVE(lib, UCNV_FROM_U_CALLBACK_SUBSTITUTE, a.fromUSubstitute);
    VELL_ICU_RESOLVE(lib, UCNV_TO_U_CALLBACK_STOP, a.toUStop);
    VELL_ICU_RESOLVE(lib, UCNV_TO_U_CALLBACK_SUBSTITUTE, a.toUSubstitute);
}

const LibraryTable<IcuLibrary>& Library() {
    return OpenOnce<IcuLibrary>("ICU", {"libicuuc.so." VELL_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM)}, Resolve);
}

}  // namespace

const IcuLibrary* IcuLibrary::Get() {
    return Library().Usable();
}

const std::string& IcuLibrary::Error() {
    return Library().error;
}

}  // namespace engine
