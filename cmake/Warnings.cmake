add_library(quorvex_warnings INTERFACE)
target_compile_options(quorvex_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
    -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
if(QUORVEX_WERROR)
    target_compile_options(quorvex_warnings INTERFACE -Werror)
endif()
