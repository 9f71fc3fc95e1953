# Project-wide compiler settings, applied to our own targets only.
function(permina_target_settings target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(MSVC)
    # /utf-8 keeps the Japanese literals as UTF-8 bytes.
    target_compile_options(${target} PRIVATE /W4 /WX /utf-8 /permissive-)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  endif()
endfunction()
