# cpp-httplib as Debian ships it: a compiled library whose header must see the
# same feature switches it was built with (see its pkg-config file).
include_guard(GLOBAL)
find_package(Threads REQUIRED)
find_library(CPP_HTTPLIB_LIBRARY NAMES cpp-httplib REQUIRED)
find_path(CPP_HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
add_library(cpp_httplib INTERFACE)
target_include_directories(cpp_httplib SYSTEM INTERFACE ${CPP_HTTPLIB_INCLUDE_DIR})
target_link_libraries(cpp_httplib INTERFACE ${CPP_HTTPLIB_LIBRARY} Threads::Threads)
target_compile_definitions(cpp_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT
                                                 CPPHTTPLIB_BROTLI_SUPPORT)
