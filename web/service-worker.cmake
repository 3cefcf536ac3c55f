# Writes the site's service worker: every file of the site with its
# SHA-256, and the build's version made of them all.
#     cmake -DSITE=dir -DFILES="a;b;..." -DTEMPLATE=in -P service-worker.cmake
set(lines "")
set(all "")
foreach(f IN LISTS FILES)
  file(SHA256 ${SITE}/${f} digest)
  string(APPEND lines "  '${f}': '${digest}',\n")
  string(APPEND all "${f} ${digest}\n")
endforeach()
string(SHA256 KUVERO_SITE_VERSION "${all}")
string(SUBSTRING ${KUVERO_SITE_VERSION} 0 16 KUVERO_SITE_VERSION)
string(REGEX REPLACE ",\n$" "" KUVERO_SITE_FILES "${lines}")
configure_file(${TEMPLATE} ${SITE}/service-worker.js @ONLY)
