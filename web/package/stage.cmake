# cmake -DSOURCE=<repository> -DSITE=<site directory> -DSTAGE=<directory> -DVERSION=<version> -P stage.cmake
# Lays out the npm package in STAGE afresh: the library module and what it
# imports from web/, its entry for require(), the WebAssembly module from the site, the
# package's own files, and LICENSE when the repository has one.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
foreach(name tonerender.js tonerender-functions.js tonerender-api.js wav-format.js)
  file(COPY_FILE ${SOURCE}/web/${name} ${STAGE}/${name})
endforeach()
foreach(name tonerender-module.js tonerender-module.wasm)
  file(COPY_FILE ${SITE}/${name} ${STAGE}/${name})
endforeach()
foreach(name README.md tonerender.d.ts tonerender.cjs)
  file(COPY_FILE ${SOURCE}/web/package/${name} ${STAGE}/${name})
endforeach()
# require()'s declarations are the ES module's: the same names, read by
# TypeScript as those of a CommonJS module for the .d.cts extension.
file(COPY_FILE ${SOURCE}/web/package/tonerender.d.ts ${STAGE}/tonerender.d.cts)
if(EXISTS ${SOURCE}/LICENSE)
  file(COPY_FILE ${SOURCE}/LICENSE ${STAGE}/LICENSE)
endif()
configure_file(${SOURCE}/web/package/package.json.in ${STAGE}/package.json @ONLY)
# The package's files are read, never run (emscripten marks its .wasm executable).
file(GLOB staged ${STAGE}/*)
file(CHMOD ${staged} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
