# Writes a header that holds every file under ROOT as bytes, for a program to write out again:
#   cmake -DROOT=dir -DOUT=file.h -DNAME=kFiles -P EmbedFiles.cmake
# The header defines `struct EmbeddedFile { const char* path; const unsigned char* bytes; size_t size; }`
# and the array NAME of them, in path order (paths relative to ROOT, with '/').
file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/*")
list(SORT files)
set(body "")
set(table "")
set(i 0)
foreach(path IN LISTS files)
  file(READ "${ROOT}/${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "inline constexpr unsigned char ${NAME}_${i}[] = {${bytes}0};\n")
  string(APPEND table "    {\"${path}\", ${NAME}_${i}, ${size}},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Written by cmake/EmbedFiles.cmake from ${ROOT}; do not edit.
#pragma once
#include <cstddef>

struct EmbeddedFile {
    const char* path;
    const unsigned char* bytes;
    size_t size;
};

${body}
inline constexpr EmbeddedFile ${NAME}[] = {
${table}};
")
# Rewritten only when it changed, so an unchanged template does not rebuild the program.
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
