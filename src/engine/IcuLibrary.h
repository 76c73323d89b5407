#pragma once

// ICU's character converters and line breaking, opened on the first use of a text encoding or
// the first text laid out in lines. ICU and its data library take milliseconds to load, which a
// run that never converts text does not pay.
// Only ICU's headers are used at build time; the functions carry the installed version's
// suffix in their symbol names (ucnv_open_72), which the headers' renaming gives.

#include <unicode/ubrk.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utypes.h>

#include <string>

namespace engine {

struct IcuLibrary {
    decltype(&::ucnv_open) open;
    decltype(&::ucnv_close) close;
    decltype(&::ucnv_getName) getName;
    decltype(&::ucnv_getStandardName) getStandardName;
    decltype(&::ucnv_getDisplayName) getDisplayName;
    decltype(&::ucnv_getMaxCharSize) getMaxCharSize;
    decltype(&::ucnv_getMinCharSize) getMinCharSize;
    decltype(&::ucnv_getCCSID) getCCSID;
    decltype(&::ucnv_getType) getType;
    decltype(&::ucnv_setFromUCallBack) setFromUCallBack;
    decltype(&::ucnv_setToUCallBack) setToUCallBack;
    decltype(&::ucnv_setSubstChars) setSubstChars;
    decltype(&::ucnv_fromUnicode) fromUnicode;
    decltype(&::ucnv_toUnicode) toUnicode;
    decltype(&::ucnv_resetFromUnicode) resetFromUnicode;
    decltype(&::ucnv_resetToUnicode) resetToUnicode;
    decltype(&::u_errorName) errorName;
    decltype(&::ubrk_open) breakOpen;
    decltype(&::ubrk_next) breakNext;
    decltype(&::ubrk_close) breakClose;
    // The converters' standard error actions (functions of the library, passed as callbacks).
    UConverterFromUCallback fromUStop;
    UConverterFromUCallback fromUSubstitute;
    UConverterToUCallback toUStop;
    UConverterToUCallback toUSubstitute;

    // The loaded library, or nullptr when it cannot be loaded (see Error()).
    static const IcuLibrary* Get();
    static const std::string& Error();
};

}  // namespace engine
