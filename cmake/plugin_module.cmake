# Build rules shared by every plug-in binary (the VST 2 module, the LV2
# bundle's object, the CLAP module) and by the libraries inside them.

# morvox_module_code(TARGET...): code that ends up inside a plug-in binary.
# It throws nothing and asks no type at run time, so it is built without
# exception tables or type information: nothing in it then reaches for the
# C++ runtime's exception machinery, whose emergency allocation pool would
# otherwise be linked into the module and stay behind, unfreed, each time
# a host unloads it.
function(morvox_module_code)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  endforeach()
endfunction()

# morvox_plugin_module(TARGET EXPORTS MAP [DEF FILE] [DESTINATION DIR]): a
# loadable module that exports the symbols of the version script MAP (the
# module-definition FILE on Windows) and nothing else. The C++ runtime is
# linked in statically, so the module loads in hosts built with another
# compiler, and kept hidden, so that it cannot bind to, or be bound by,
# another copy in the host process. Sanitizer runtimes live in the host
# executable, so only an uninstrumented module can insist on having no
# undefined symbols.
function(morvox_plugin_module target)
  cmake_parse_arguments(ARG "" "EXPORTS;DEF" "" ${ARGN})
  morvox_module_code(${target})
  set_target_properties(${target} PROPERTIES PREFIX "" LINK_DEPENDS ${ARG_EXPORTS})
  if(WIN32)
    if(ARG_DEF)
      target_sources(${target} PRIVATE ${ARG_DEF})
    endif()
    target_link_options(${target} PRIVATE -static)
  else()
    target_link_options(${target} PRIVATE -Wl,--version-script=${ARG_EXPORTS} -Wl,--exclude-libs,ALL)
    if(NOT MORVOX_SANITIZE AND NOT MORVOX_TSAN AND NOT MORVOX_FUZZ)
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,-z,defs)
    endif()
  endif()
endfunction()
