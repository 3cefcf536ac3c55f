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
# For an installable page that plays offline: its manifest, the service
# worker's registration, and the help page.
list(APPEND site_files kuvero.webmanifest kuvero-offline.js help.html)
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

# The installers' icons, drawn from the SVG at build time.
find_program(KUVERO_RSVG_CONVERT rsvg-convert)
if(NOT KUVERO_RSVG_CONVERT)
  message(FATAL_ERROR "The page's icons are drawn with rsvg-convert: apt-get install librsvg2-bin")
endif()
set(site_icons)
foreach(size 180 192 512)
  add_custom_command(OUTPUT ${site_dir}/icon-${size}.png
    COMMAND ${KUVERO_RSVG_CONVERT} -w ${size} -h ${size} -o ${site_dir}/icon-${size}.png ${PROJECT_SOURCE_DIR}/web/icon.svg
    DEPENDS ${PROJECT_SOURCE_DIR}/web/icon.svg
    VERBATIM)
  list(APPEND site_icons ${site_dir}/icon-${size}.png)
endforeach()
add_custom_target(kuvero_site_icons ALL DEPENDS ${site_icons})

# The service worker, made anew at every build from the files as they are
# (it changes only when one of them does): each file's digest, and the
# build's version made of them.
set(offline_files ${site_files} hall-config.js kuvero.js kuvero.wasm icon-180.png icon-192.png icon-512.png)
add_custom_target(kuvero_service_worker ALL
  COMMAND ${CMAKE_COMMAND} -DSITE=${site_dir} "-DFILES=${offline_files}"
          -DTEMPLATE=${PROJECT_SOURCE_DIR}/web/service-worker.js.in -P ${PROJECT_SOURCE_DIR}/web/service-worker.cmake
  BYPRODUCTS ${site_dir}/service-worker.js
  VERBATIM)
add_dependencies(kuvero_service_worker kuvero_site kuvero_site_icons kuvero)
