# The compiler and linker options of every target, in one place; the top-level CMakeLists.txt
# includes this file once, before the first target.

# Both compilers: wide Windows APIs, no min/max macros, the lean Windows headers.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
if(MSVC)
  add_compile_options(/W4 /utf-8 /permissive-)
  # The static runtime, as -static gives mingw-w64.
  set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
else()
  add_compile_options(-Wall -Wextra)
endif()

# quarn_target_options(TARGET PRODUCT|TEST [WIDE_ENTRY])
#
# PRODUCT: built as quarn.exe is: no exceptions and no RTTI, since the program reports failures
#   as values; an executable is stripped in Release and MinSizeRel builds and carries no link
#   time.
# TEST: test code, which keeps exceptions and RTTI (GoogleTest uses them).
# WIDE_ENTRY: the program's entry is wmain.
# Every executable and DLL links the runtime statically, so that it needs no DLL beside it.
function(quarn_target_options target kind)
  cmake_parse_arguments(PARSE_ARGV 2 arg "WIDE_ENTRY" "" "")
  if(NOT kind MATCHES "^(PRODUCT|TEST)$" OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "usage: quarn_target_options(TARGET PRODUCT|TEST [WIDE_ENTRY])")
  endif()
  if(MSVC)
    return()
  endif()
  if(kind STREQUAL PRODUCT)
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
    # Built for size: a run is one short pass that the process start outweighs, and the exe
    # keeps within its budget (RapidJSON's reader is many inlined templates).
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Os>)
    # Optimized across units at the product's link, which keeps each exe within its budget; the
    # objects keep their plain code too, so that the tests link them without it.
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-flto=auto -ffat-lto-objects>)
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
    return()
  endif()
  if(arg_WIDE_ENTRY)
    target_link_options(${target} PRIVATE -municode)
  endif()
  target_link_options(${target} PRIVATE -static)
  if(kind STREQUAL PRODUCT AND type STREQUAL EXECUTABLE)
    # Stripped, and without the sections that nothing refers to.
    target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>
      $<$<CONFIG:Release,MinSizeRel>:-Wl,--gc-sections> $<$<CONFIG:Release>:-flto=auto -Os>)
    # No link time in the PE header, so that the release zip of one commit is the same bytes
    # from any build.
    target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
  endif()
endfunction()
