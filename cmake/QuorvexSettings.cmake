# One target carrying the build settings every Quorvex target shares.
add_library(quorvex_settings INTERFACE)
target_compile_features(quorvex_settings INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

target_compile_options(quorvex_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
if(QUORVEX_WERROR)
  target_compile_options(quorvex_settings INTERFACE -Werror)
endif()

target_compile_definitions(quorvex_settings INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_NO_CONTEXTLESS_CONNECT
  QT_USE_QSTRINGBUILDER)

# Q_ASSERT and assert() in an optimised build: Qt adds QT_NO_DEBUG and CMake NDEBUG outside Debug;
# compile options come after the definitions on the command line, so these undo them.
if(QUORVEX_ASSERTIONS)
  target_compile_options(quorvex_settings INTERFACE -UNDEBUG -UQT_NO_DEBUG)
endif()

if(QUORVEX_SANITIZE)
  target_compile_options(quorvex_settings INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quorvex_settings INTERFACE -fsanitize=address,undefined)
endif()

# Coverage for the fuzzers in all the code they reach; only the fuzz targets link libFuzzer.
if(QUORVEX_FUZZ)
  target_compile_options(quorvex_settings INTERFACE -fsanitize=fuzzer-no-link)
  target_link_options(quorvex_settings INTERFACE -fsanitize=fuzzer-no-link)
endif()
