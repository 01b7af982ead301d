# The layers of the tree, from the bottom up: simd; fixedpoint, resample
# and voice on simd; compressor on fixedpoint and simd; the engine on all
# of them; each plug-in front end on the engine (and the front ends'
# common folder); tools, tests and benchmarks on whatever they need.
#
# morvox_floor(TARGET FOLDER...): TARGET's sources see the headers of the
# FOLDERs (paths from the top of the tree: its own and those of the layers
# it is built on) and of no other folder of the tree, so an #include that
# runs up or sideways does not compile. Includes name headers from the top
# of the tree ("engine/engine.h"); the target's include root is a folder
# of the build tree holding a link to each of its FOLDERs and nothing else.
# A library's floor is private: what it is built on does not leak to the
# targets that link it, whose own floors name what they may see.
function(morvox_floor target)
  set(root ${CMAKE_BINARY_DIR}/floors/${target})
  foreach(folder IN LISTS ARGN)
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(REMOVE ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
endfunction()

# The floors, named once: MORVOX_FLOOR_<layer> is what a target of that
# layer may see.
set(MORVOX_FLOOR_simd simd)
set(MORVOX_FLOOR_fixedpoint fixedpoint simd)
set(MORVOX_FLOOR_resample resample simd)
set(MORVOX_FLOOR_voice voice simd)
set(MORVOX_FLOOR_compressor compressor fixedpoint simd)
set(MORVOX_FLOOR_engine engine compressor resample voice fixedpoint simd)
set(MORVOX_FLOOR_frontend plugins/common ${MORVOX_FLOOR_engine})
