# Build rules shared by every folder: compiler flags, sanitizers, and the one-library-per-folder,
# one-test-executable-per-test-file conventions.

add_library(qd_build_flags INTERFACE)
target_compile_options(qd_build_flags INTERFACE
    -Wall -Wextra
    # Operators pin exact sample values: no contraction into fused multiply-adds, never fast-math.
    -ffp-contract=off -fno-fast-math)
if(QD_WERROR)
    target_compile_options(qd_build_flags INTERFACE -Werror)
endif()

if(QD_SANITIZE STREQUAL "address")
    set(_qd_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(QD_SANITIZE STREQUAL "thread")
    set(_qd_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT QD_SANITIZE STREQUAL "")
    message(FATAL_ERROR "QD_SANITIZE must be empty, address or thread")
endif()
if(_qd_san)
    # The sanitizers' instrumentation makes g++ report false maybe-uninitialized warnings in the
    # standard library's templates.
    target_compile_options(qd_build_flags INTERFACE ${_qd_san} -Wno-maybe-uninitialized)
    target_link_options(qd_build_flags INTERFACE ${_qd_san})
endif()

find_package(Threads REQUIRED)
target_link_libraries(qd_build_flags INTERFACE Threads::Threads)

# qd_library(<name> DIRS <folders...> DEPS <libraries...>)
# One static library made of every .cpp in the folders; the folders are its public include path.
function(qd_library name)
    cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
    set(sources "")
    set(includes "")
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
        list(APPEND sources ${found})
        list(APPEND includes "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
    endforeach()
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${includes})
        target_link_libraries(${name} PUBLIC qd_build_flags ${ARG_DEPS})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${includes})
        target_link_libraries(${name} INTERFACE qd_build_flags ${ARG_DEPS})
    endif()
endfunction()

# A libFuzzer build instruments every library for coverage; only the fuzz executables link the driver.
if(QD_BUILD_FUZZERS)
    target_compile_options(qd_build_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()
