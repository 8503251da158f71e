# Precompiled headers. Most of a unit's compile time went into parsing the same third-party
# headers again (the JSON library and fmt in every unit, GoogleTest and GoogleMock in every
# test, cpp-httplib in every simulator unit); each group is compiled once and reused by every
# target with the same flags. -Winvalid-pch turns a header the compiler would silently not
# use (flags that differ) into a warning, and so into an error under QUORVEX_WERROR.
option(QUORVEX_PCH "Use precompiled headers for the heavy third-party headers" ON)

# A precompiled header serves only units compiled with the flags it was made with. RE2 and
# cpp-httplib give their users -pthread (which defines _REENTRANT); every unit gets it, so
# one header serves all.
if(QUORVEX_PCH)
    add_compile_options(-pthread)
endif()

set(QUORVEX_STD_PCH
    <algorithm> <chrono> <functional> <map> <memory> <optional> <string> <string_view>
    <utility> <variant> <vector> <expected>)
set(QUORVEX_LIBRARY_PCH ${QUORVEX_STD_PCH} <nlohmann/json.hpp> <fmt/format.h> <fmt/printf.h>)
set(QUORVEX_TEST_PCH ${QUORVEX_LIBRARY_PCH} <gtest/gtest.h> <gmock/gmock.h> <filesystem> <regex>)
set(QUORVEX_SIM_PCH ${QUORVEX_LIBRARY_PCH} <httplib.h>)

# The precompiled header of group (LIBRARY, TEST or SIM) for target: the first target of a
# group compiles it, the later ones reuse that one.
function(quorvex_pch target group)
    if(NOT QUORVEX_PCH)
        return()
    endif()
    get_property(owner GLOBAL PROPERTY QUORVEX_PCH_OWNER_${group})
    if(owner)
        target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
        target_precompile_headers(${target} PRIVATE ${QUORVEX_${group}_PCH})
        set_property(GLOBAL PROPERTY QUORVEX_PCH_OWNER_${group} ${target})
    endif()
    target_compile_options(${target} PRIVATE -Winvalid-pch)
endfunction()

function(quorvex_library_pch target)
    quorvex_pch(${target} LIBRARY)
endfunction()
