# One target carrying the build settings every Quorvex target shares.
add_library(quorvex_settings INTERFACE)
target_compile_features(quorvex_settings INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

target_compile_options(quorvex_settings INTERFACE -Wall -Wextra -Wpedantic)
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

if(QUORVEX_SANITIZE)
  target_compile_options(quorvex_settings INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quorvex_settings INTERFACE -fsanitize=address,undefined)
endif()
