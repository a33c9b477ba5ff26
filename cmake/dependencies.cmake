# Debian's asio, OpenSSL and nghttp2, found on the system.
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(nghttp2 REQUIRED IMPORTED_TARGET libnghttp2>=1.52)

find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)

# asio is compiled once, in its own library, instead of in every translation
# unit that includes it. asio picks aligned_alloc only when a standard header
# came before its own, so translation units would disagree on how its
# handler memory is freed; ASIO_DISABLE_STD_ALIGNED_ALLOC makes them all use
# operator new and delete. Each thread keeps up to 16 freed coroutine frames
# and handlers of each kind for reuse instead of asio's 2: a request passes
# through about ten frames, and with 2 most of them came from malloc.
add_library(quillet_asio STATIC ${PROJECT_SOURCE_DIR}/cmake/asio_library.cpp)
target_include_directories(quillet_asio SYSTEM PUBLIC ${ASIO_INCLUDE_DIR})
target_compile_definitions(quillet_asio PUBLIC
  ASIO_STANDALONE ASIO_SEPARATE_COMPILATION ASIO_NO_DEPRECATED ASIO_DISABLE_STD_ALIGNED_ALLOC
  ASIO_RECYCLING_ALLOCATOR_CACHE_SIZE=16
  $<$<CXX_COMPILER_ID:Clang>:ASIO_HAS_CO_AWAIT=1>)
target_link_libraries(quillet_asio PUBLIC Threads::Threads OpenSSL::SSL OpenSSL::Crypto)
add_library(quillet::asio ALIAS quillet_asio)
