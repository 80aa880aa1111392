# cpp-httplib as Debian ships it: a compiled library whose header must see the
# same feature switches it was built with (see its pkg-config file).
include_guard(GLOBAL)
find_package(Threads REQUIRED)
if(WIN32)
  # The Windows sysroot has the header-only form; the test backend speaks
  # plain HTTP over loopback, so no TLS.
  find_path(CPP_HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
  add_library(cpp_httplib INTERFACE)
  target_include_directories(cpp_httplib SYSTEM INTERFACE ${CPP_HTTPLIB_INCLUDE_DIR})
  target_link_libraries(cpp_httplib INTERFACE ws2_32 ZLIB::ZLIB Threads::Threads)
  target_compile_definitions(cpp_httplib INTERFACE CPPHTTPLIB_ZLIB_SUPPORT)
  return()
endif()
find_library(CPP_HTTPLIB_LIBRARY NAMES cpp-httplib REQUIRED)
find_path(CPP_HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
add_library(cpp_httplib INTERFACE)
target_include_directories(cpp_httplib SYSTEM INTERFACE ${CPP_HTTPLIB_INCLUDE_DIR})
target_link_libraries(cpp_httplib INTERFACE ${CPP_HTTPLIB_LIBRARY} Threads::Threads)
target_compile_definitions(cpp_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT
                                                 CPPHTTPLIB_BROTLI_SUPPORT)
