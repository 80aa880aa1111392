# Run by ctest (tests/CMakeLists.txt): drawn from their includes, the
# program's sources point only down the floors of cmake/floors.cmake: the
# engine includes nothing of the window, the widget kit nothing of the
# feature views, those nothing of the pages, and only the shell includes the
# composition root, the router or the program's entry.
#   ROOT  the project's source folder
# An include is looked up as the compiler does: beside the file, then in the
# library's include folders; one that is found nowhere (a generated header,
# a library's) is not ours and is passed over.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/floors.cmake)

file(GLOB_RECURSE sources LIST_DIRECTORIES false
     ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/release_guard/src/*.h ${ROOT}/release_guard/src/*.cpp)
list(LENGTH sources source_count)
if(source_count EQUAL 0)
  message(FATAL_ERROR "No sources under ${ROOT}/src")
endif()

set(include_folders ${ROOT}/src ${ROOT} ${ROOT}/release_guard/src)
set(failures "")
set(includes_seen 0)
foreach(source IN LISTS sources)
  file(RELATIVE_PATH relative ${ROOT} ${source})
  vedurix_floor_of(${relative} source_rank source_floor)
  get_filename_component(folder ${source} DIRECTORY)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
    set(found "")
    foreach(candidate_folder IN ITEMS ${folder} ${include_folders})
      if(EXISTS ${candidate_folder}/${included} AND NOT IS_DIRECTORY ${candidate_folder}/${included})
        get_filename_component(found ${candidate_folder}/${included} ABSOLUTE)
        break()
      endif()
    endforeach()
    if(NOT found)
      continue()
    endif()
    math(EXPR includes_seen "${includes_seen} + 1")
    file(RELATIVE_PATH found_relative ${ROOT} ${found})
    vedurix_floor_of(${found_relative} found_rank found_floor)
    if(found_rank GREATER source_rank)
      list(APPEND failures "${relative} (${source_floor}) includes ${found_relative} (${found_floor})")
    endif()
  endforeach()
endforeach()

if(includes_seen EQUAL 0)
  message(FATAL_ERROR "No include of the program's own headers found: the check does not read these sources")
endif()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Includes that point up a floor:\n  ${text}")
endif()
message(STATUS "${source_count} sources, ${includes_seen} includes of their own headers, all pointing down")
