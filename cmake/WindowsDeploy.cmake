# The Windows program's folder, as `cmake --install` lays it out (and the zip and the installer
# carry it): tapwright.exe with the Qt DLLs, the platform and style plugins in the sub-folders
# where Qt looks for them beside the program, the compiler's runtime DLLs, and the fonts that
# stand in for the form's Windows fonts where those are missing (Wine). The DLLs are copied
# stripped: the compiler's runtime ships with its debug information.
if(NOT WIN32 OR NOT TAPWRIGHT_BUILD_GUI)
  return()
endif()

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
if(MINGW)
  find_program(TAPWRIGHT_STRIP NAMES ${CMAKE_STRIP} x86_64-w64-mingw32-strip strip REQUIRED)
endif()

set(deploy_dir ${CMAKE_BINARY_DIR}/deploy)
set(deployed)

# One stripped copy of a DLL into deploy/<subdir>; the install rule below takes it from there.
function(tapwright_deploy_dll source subdir)
  get_filename_component(name ${source} NAME)
  set(output ${deploy_dir}/${subdir}/${name})
  if(TAPWRIGHT_STRIP)
    set(copy ${TAPWRIGHT_STRIP} --strip-unneeded -o ${output} ${source})
  else()
    set(copy ${CMAKE_COMMAND} -E copy ${source} ${output})  # MSVC keeps debug data apart
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${deploy_dir}/${subdir}
    COMMAND ${copy}
    DEPENDS ${source}
    VERBATIM)
  set(deployed ${deployed} ${output} PARENT_SCOPE)
  install(FILES ${output} DESTINATION ${subdir})
endfunction()

foreach(qt_target Qt6::Core Qt6::Gui Qt6::Widgets)
  get_target_property(dll ${qt_target} IMPORTED_LOCATION_RELEASE)
  if(NOT dll)
    get_target_property(dll ${qt_target} IMPORTED_LOCATION)
  endif()
  tapwright_deploy_dll(${dll} .)
endforeach()

# Plugins: the platform plugin is required; the Vista style is what Qt picks on Windows.
get_filename_component(qt_prefix ${Qt6_DIR}/../../.. ABSOLUTE)
foreach(plugin platforms/qwindows.dll styles/qwindowsvistastyle.dll)
  set(dll ${qt_prefix}/plugins/${plugin})
  if(NOT EXISTS ${dll})
    message(FATAL_ERROR "Qt for Windows lacks ${plugin} (looked in ${qt_prefix}/plugins)")
  endif()
  get_filename_component(subdir ${plugin} DIRECTORY)
  tapwright_deploy_dll(${dll} ${subdir})
endforeach()

# The runtime of the compiler, where the compiler keeps it.
if(MINGW)
  foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
      OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll}" OR NOT EXISTS "${dll}")
      find_file(dll_${runtime} ${runtime} PATHS /usr/${CMAKE_CXX_COMPILER_TARGET} ENV PATH
        PATH_SUFFIXES lib bin NO_CMAKE_FIND_ROOT_PATH)
      set(dll ${dll_${runtime}})
    endif()
    if(NOT EXISTS "${dll}")
      message(FATAL_ERROR "the compiler's runtime ${runtime} was not found")
    endif()
    tapwright_deploy_dll(${dll} .)
  endforeach()
endif()
add_custom_target(tapwright_deploy ALL DEPENDS ${deployed})

# The stand-in fonts, loaded by the program from its fonts folder when Windows lacks the form's
# own (Arial, MS Sans Serif, Comic Sans MS are on every Windows system; Wine has none of them).
set(TAPWRIGHT_STANDIN_FONTS
  /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf
  /usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf
  /usr/share/fonts/opentype/comic-neue/ComicNeue-Bold.otf
  CACHE STRING "fonts shipped in the Windows program's fonts folder")
foreach(font ${TAPWRIGHT_STANDIN_FONTS})
  if(EXISTS ${font})
    install(FILES ${font} DESTINATION fonts)
  else()
    message(WARNING "stand-in font ${font} not found; the Windows program ships without it")
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/NOTICE.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
