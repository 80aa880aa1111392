# Which floor a source file is on, from its path relative to the project's
# root. Used to split the sources into the two libraries and by the check
# that every include points down (check_include_floors.cmake).

# The window's paths; everything else is engine.
set(window_path_pattern "^(src/(main|main_app|inject)\\.(h|cpp)$|src/router/|src/pages/|src/features/[^/]+/(presentation|view)/|src/features/map/|release_guard/src/(banner_strip|guarded_application)\\.)")

# The window's own floors, from the top. The widget kit is the lowest of them
# although its folder is under pages/.
set(shell_path_pattern "^src/((main|main_app|inject)\\.(h|cpp)$|router/)")
set(widget_kit_path_pattern "^src/pages/widgets/")
set(page_path_pattern "^src/pages/")

# Sets out_rank to the floor's height (0 the engine, 1 the widget kit, 2 the
# feature views, 3 the pages, 4 the shell) and out_name to its name.
function(vedurix_floor_of relative out_rank out_name)
  if(relative MATCHES "${shell_path_pattern}")
    set(rank 4)
    set(name "shell")
  elseif(relative MATCHES "${widget_kit_path_pattern}")
    set(rank 1)
    set(name "widget kit")
  elseif(relative MATCHES "${page_path_pattern}")
    set(rank 3)
    set(name "pages")
  elseif(relative MATCHES "${window_path_pattern}")
    set(rank 2)
    set(name "feature views")
  else()
    set(rank 0)
    set(name "engine")
  endif()
  set(${out_rank} ${rank} PARENT_SCOPE)
  set(${out_name} ${name} PARENT_SCOPE)
endfunction()
