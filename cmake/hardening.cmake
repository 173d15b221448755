# Hardening of every target, as a distribution builds its packages: the
# protections the compiler and the linker have here are turned on, the others
# are left out (a cross compiler for another processor lacks some of them).
#
#   GCC and Clang on ELF systems: -fstack-protector-strong, -fstack-clash-protection,
#   -fcf-protection (x86), _FORTIFY_SOURCE (3 where the compiler has dynamic
#   object sizes, else 2; only in optimised builds, which it needs, and not
#   with the sanitizers, which check the same calls their own way), PIE, and
#   full RELRO with immediate binding (-z relro -z now).
#   MinGW-w64: nothing to add. Its binutils (2.36 and later) marks the .exe for
#   address-space randomisation (--dynamicbase, with the relocations kept),
#   no-execute data (--nxcompat) and high-entropy addresses (--high-entropy-va)
#   by default; packaging/check-package reads them off the .exe.
option(QV_HARDENING "Build with the compiler's and the linker's hardening flags" ON)
if(NOT QV_HARDENING OR MSVC OR MINGW)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "QV_COMPILER_HAS${flag}" found)
  check_cxx_compiler_flag(${flag} ${found})
  if(${found})
    add_compile_options(${flag})
  endif()
endforeach()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported(LANGUAGES CXX)

check_linker_flag(CXX "LINKER:-z,relro,-z,now" QV_LINKER_HAS_RELRO_NOW)
if(QV_LINKER_HAS_RELRO_NOW)
  add_link_options("LINKER:-z,relro,-z,now")
endif()

if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(CMAKE_REQUIRED_FLAGS "-O2")
  check_cxx_source_compiles("
#if !defined(__has_builtin)
#error no __has_builtin
#elif !__has_builtin(__builtin_dynamic_object_size)
#error no dynamic object sizes
#endif
int main() {}" QV_COMPILER_HAS_DYNAMIC_OBJECT_SIZE)
  unset(CMAKE_REQUIRED_FLAGS)
  if(QV_COMPILER_HAS_DYNAMIC_OBJECT_SIZE)
    set(level 3)
  else()
    set(level 2)
  endif()
  # An earlier definition (a distribution's CPPFLAGS) gives way to this one.
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${level}>")
endif()
