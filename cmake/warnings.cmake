# Warnings for the project's own code; library headers are SYSTEM and stay quiet.
add_library(quillet_warnings INTERFACE)
target_compile_options(quillet_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wold-style-cast -Wnon-virtual-dtor -Wimplicit-fallthrough
  $<$<BOOL:${QUILLET_WERROR}>:-Werror>)
