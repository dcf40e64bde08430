# Resource scripts. jQuery is taken from node_modules at build time (jquery.min.js directly in
# the package, or in its dist/ folder); a resource script names it as "jquery.min.js" and finds
# it through the include directories added here, like the files beside the script itself.

set(ZANDREL_JQUERY_DIR "" CACHE PATH "Folder of jquery.min.js (found in node_modules when empty)")
if(NOT ZANDREL_JQUERY_DIR)
  foreach(dir ${PROJECT_SOURCE_DIR}/node_modules/jquery ${PROJECT_SOURCE_DIR}/node_modules/jquery/dist)
    if(EXISTS ${dir}/jquery.min.js)
      set(ZANDREL_JQUERY_DIR ${dir} CACHE PATH "Folder of jquery.min.js (found in node_modules when empty)" FORCE)
      break()
    endif()
  endforeach()
endif()
if(NOT EXISTS ${ZANDREL_JQUERY_DIR}/jquery.min.js)
  message(FATAL_ERROR "jquery.min.js missing in node_modules: run scripts/setup.sh")
endif()

# zandrel_add_resources(<target> <script.rc> [DEPENDS <files the script names>...])
# Compiles the script (UTF-8, see CMAKE_RC_FLAGS) into the target. Files it names are looked up
# beside the script and in jQuery's folder; DEPENDS makes a change to them rebuild the script,
# since the resource compiler reports no dependencies of its own.
function(zandrel_add_resources target rc)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  get_filename_component(rc_path ${rc} ABSOLUTE)
  get_filename_component(rc_dir ${rc_path} DIRECTORY)
  target_sources(${target} PRIVATE ${rc_path})
  target_include_directories(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:RC>:${rc_dir}> $<$<COMPILE_LANGUAGE:RC>:${ZANDREL_JQUERY_DIR}>)
  set(depends ${ZANDREL_JQUERY_DIR}/jquery.min.js)
  foreach(file ${ARG_DEPENDS})
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${rc_dir})
    list(APPEND depends ${file})
  endforeach()
  set_property(SOURCE ${rc_path} APPEND PROPERTY OBJECT_DEPENDS ${depends})
endfunction()
