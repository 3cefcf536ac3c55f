# Layers the build enforces. Every library and program under src/ sees, of
# the source tree, only its own folder (a link to it in the build tree); it
# sees another folder only through a library it links, whose folder comes
# with it. An include that points up the layers, or into a device that is
# not linked, finds no file and stops the build there; tools/check-layers
# says which rule it broke.
function(kuvero_layer_includes dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${dir})
  if(folder STREQUAL "")
    set(folder app)  # the command line and the program itself
  endif()
  if(targets)
    string(REPLACE "/" "-" name ${folder})
    # .../<name>/src/<folder>: the headers' paths read src/ as the sources'
    # do, for the tools that pick files by it (clang-tidy's header filter).
    set(root ${PROJECT_BINARY_DIR}/source-folders/${name}/src)
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$")
        target_include_directories(${target} PUBLIC ${root})
      elseif(type MATCHES "^(MODULE_LIBRARY|EXECUTABLE)$")
        target_include_directories(${target} PRIVATE ${root})
      endif()
    endforeach()
  endif()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kuvero_layer_includes(${sub})
  endforeach()
endfunction()
