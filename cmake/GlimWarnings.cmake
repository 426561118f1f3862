# Our own code builds warning-free with these; third-party code is not held to them.
function(glim_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(GLIM_WERROR OR "$ENV{GLIM_WERROR}")
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
