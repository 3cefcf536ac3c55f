# The browser build's site, all in build/web/site: our page, its script and
# audio worklet, the program as JavaScript and WebAssembly, and an icon.
set(site_dir ${PROJECT_BINARY_DIR}/site)
set_target_properties(kuvero PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${site_dir} SUFFIX ".js")
target_link_options(kuvero PRIVATE
  -sASYNCIFY=1
  -sASYNCIFY_STACK_SIZE=65536
  -sINVOKE_RUN=0
  -sEXIT_RUNTIME=0
  -sALLOW_MEMORY_GROWTH=1
  -sENVIRONMENT=web
  -sFILESYSTEM=1
  "-sEXPORTED_RUNTIME_METHODS=['callMain','FS']"
  "-sEXPORTED_FUNCTIONS=['_main','_malloc','_free']")

set(site_files index.html kuvero-page.js kuvero-hall.js kuvero-touch.js speaker-worklet.js icon.svg)
# The hall of fame the page offers to send games to, if any (the page's
# address may name one too: #hall=URL).
set(KUVERO_HALL_URL "" CACHE STRING "The hall of fame's URL for the page (empty: none)")
file(CONFIGURE OUTPUT ${site_dir}/hall-config.js
     CONTENT "// Made by CMake from KUVERO_HALL_URL.\nwindow.kuveroHallConfig = { url: \"@KUVERO_HALL_URL@\" };\n" @ONLY)
set(site_copies)
foreach(f IN LISTS site_files)
  add_custom_command(OUTPUT ${site_dir}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/web/${f} ${site_dir}/${f}
    DEPENDS ${PROJECT_SOURCE_DIR}/web/${f}
    VERBATIM)
  list(APPEND site_copies ${site_dir}/${f})
endforeach()
add_custom_target(kuvero_site ALL DEPENDS ${site_copies})
add_dependencies(kuvero_site kuvero)
