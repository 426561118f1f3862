# Finds the libraries glimmet builds on, natively or in the MinGW-w64 cross build,
# and exposes each as one imported target so the rest of the build does not care which.

if(CMAKE_CROSSCOMPILING AND WIN32)
  # Header-only libraries come from the host's /usr/include, but the cross build must
  # never see that folder whole: a build-tree folder holds links to just these two.
  set(GLIM_XINCLUDE ${PROJECT_BINARY_DIR}/xinclude)
  file(MAKE_DIRECTORY ${GLIM_XINCLUDE})
  foreach(dir nlohmann fmt)
    if(NOT EXISTS /usr/include/${dir})
      message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/setup")
    endif()
    file(CREATE_LINK /usr/include/${dir} ${GLIM_XINCLUDE}/${dir} SYMBOLIC)
  endforeach()

  add_library(glim_json INTERFACE)
  target_include_directories(glim_json SYSTEM INTERFACE ${GLIM_XINCLUDE})
  add_library(glim_fmt INTERFACE)
  target_include_directories(glim_fmt SYSTEM INTERFACE ${GLIM_XINCLUDE})
  target_compile_definitions(glim_fmt INTERFACE FMT_HEADER_ONLY=1)

  find_library(GLIM_GCRYPT_LIB NAMES libgcrypt.a gcrypt REQUIRED)
  find_library(GLIM_GPGERROR_LIB NAMES libgpg-error.a gpg-error REQUIRED)
  find_path(GLIM_GCRYPT_INC gcrypt.h REQUIRED)
  add_library(glim_gcrypt INTERFACE)
  target_include_directories(glim_gcrypt SYSTEM INTERFACE ${GLIM_GCRYPT_INC})
  target_link_libraries(glim_gcrypt INTERFACE ${GLIM_GCRYPT_LIB} ${GLIM_GPGERROR_LIB} ws2_32)

  find_library(GLIM_Z_LIB NAMES libz.a z REQUIRED)
  find_path(GLIM_Z_INC zlib.h REQUIRED)
  add_library(glim_zlib INTERFACE)
  target_include_directories(glim_zlib SYSTEM INTERFACE ${GLIM_Z_INC})
  target_link_libraries(glim_zlib INTERFACE ${GLIM_Z_LIB})

  if(GLIM_BUILD_TESTS)
    # GoogleTest compiled from Debian's sources with the cross compiler.
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # GoogleTest's own build defines the GTest:: aliases.
  endif()
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  add_library(glim_json INTERFACE)
  target_link_libraries(glim_json INTERFACE nlohmann_json::nlohmann_json)

  find_package(fmt REQUIRED)
  add_library(glim_fmt INTERFACE)
  target_link_libraries(glim_fmt INTERFACE fmt::fmt)

  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GLIM_GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
  add_library(glim_gcrypt INTERFACE)
  target_link_libraries(glim_gcrypt INTERFACE PkgConfig::GLIM_GCRYPT)

  find_package(ZLIB REQUIRED)
  add_library(glim_zlib INTERFACE)
  target_link_libraries(glim_zlib INTERFACE ZLIB::ZLIB)

  # Debian builds it as a library with TLS; its flags say which features the library has.
  pkg_check_modules(GLIM_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(glim_httplib INTERFACE)
  target_link_libraries(glim_httplib INTERFACE PkgConfig::GLIM_HTTPLIB)

  if(GLIM_BUILD_TESTS)
    find_package(GTest REQUIRED)
  endif()
  if(GLIM_BUILD_BENCH)
    find_package(benchmark REQUIRED)
  endif()
endif()
