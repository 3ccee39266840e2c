# Every target of ours compiles with the same warnings; tapwright_warnings carries them.
add_library(tapwright_warnings INTERFACE)
if(MSVC)
  target_compile_options(tapwright_warnings INTERFACE /W4)
else()
  target_compile_options(tapwright_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
endif()
