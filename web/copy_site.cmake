# cmake -DSOURCE=<repository> -DSITE=<site directory> -P copy_site.cmake
# Copies the page's files and every examples/NAME/notes.txt into the site and
# lists the example names, sorted, in examples/index.json.
cmake_minimum_required(VERSION 3.25)
file(GLOB page RELATIVE ${SOURCE}/web ${SOURCE}/web/*.html ${SOURCE}/web/*.js ${SOURCE}/web/*.css)
foreach(name IN LISTS page)
  file(COPY_FILE ${SOURCE}/web/${name} ${SITE}/${name} ONLY_IF_DIFFERENT)
endforeach()

file(GLOB scores RELATIVE ${SOURCE}/examples ${SOURCE}/examples/*/notes.txt)
list(SORT scores)
set(names "")
foreach(score IN LISTS scores)
  get_filename_component(name ${score} DIRECTORY)
  if(NOT name MATCHES "^[A-Za-z0-9._-]+$")
    message(FATAL_ERROR "example directory name ${name}: only letters, digits, '.', '_' and '-' fit a URL as they are")
  endif()
  file(MAKE_DIRECTORY ${SITE}/examples/${name})
  file(COPY_FILE ${SOURCE}/examples/${score} ${SITE}/examples/${score} ONLY_IF_DIFFERENT)
  list(APPEND names "\"${name}\"")
endforeach()
list(JOIN names ", " names)
file(CONFIGURE OUTPUT ${SITE}/examples/index.json CONTENT "[@names@]\n" @ONLY)
