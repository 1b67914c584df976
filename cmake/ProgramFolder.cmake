# The program folder as it is delivered: the programs in bin/ with the files
# that go beside them (skins, the help page, Qt's Chinese translations).
# The build lays it out in bin/, and `cmake --install` lays out the same
# folder under <prefix>/${WREN_INSTALL_FOLDER}.
set(WREN_INSTALL_FOLDER "lib/wrenmms" CACHE STRING "Program folder under the install prefix")
set(WREN_PROGRAM_FOLDER ${CMAKE_BINARY_DIR}/bin)

# The shipped files have Chinese names, which a rule's outputs cannot carry
# through every generator: the folder is copied whole on every build (a few
# small files). Skins/ is laid anew so a skin removed from share/ leaves the
# skin menu too.
add_custom_target(wren_share_files
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${WREN_PROGRAM_FOLDER}/Skins
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/share ${WREN_PROGRAM_FOLDER}
  COMMENT "Copying skins and help beside the programs"
  VERBATIM)
set(WREN_PROGRAM_FILES)

# Qt's Chinese texts travel with the programs too, for a machine without them.
set(WREN_QT_TRANSLATION_HINTS /usr/share/qt6/translations)
if(TARGET Qt6::qmake)
  get_target_property(WREN_QMAKE Qt6::qmake LOCATION)
  if(WREN_QMAKE)
    execute_process(COMMAND ${WREN_QMAKE} -query QT_INSTALL_TRANSLATIONS
                    OUTPUT_VARIABLE WREN_QMAKE_TRANSLATIONS OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    list(PREPEND WREN_QT_TRANSLATION_HINTS ${WREN_QMAKE_TRANSLATIONS})
  endif()
endif()
find_path(WREN_QT_TRANSLATIONS qtbase_zh_CN.qm HINTS ${WREN_QT_TRANSLATION_HINTS} NO_DEFAULT_PATH)
set(WREN_TRANSLATION_FILES)
foreach(catalogue qtbase qtmultimedia qtserialport)
  set(source ${WREN_QT_TRANSLATIONS}/${catalogue}_zh_CN.qm)
  if(WREN_QT_TRANSLATIONS AND EXISTS ${source})
    add_custom_command(OUTPUT ${WREN_PROGRAM_FOLDER}/translations/${catalogue}_zh_CN.qm
      COMMAND ${CMAKE_COMMAND} -E make_directory ${WREN_PROGRAM_FOLDER}/translations
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${WREN_PROGRAM_FOLDER}/translations/
      DEPENDS ${source}
      VERBATIM)
    list(APPEND WREN_PROGRAM_FILES ${WREN_PROGRAM_FOLDER}/translations/${catalogue}_zh_CN.qm)
    list(APPEND WREN_TRANSLATION_FILES ${source})
  endif()
endforeach()

add_custom_target(wren_program_folder ALL DEPENDS ${WREN_PROGRAM_FILES}
                  COMMENT "Laying out the program folder")
add_dependencies(wren_program_folder wren_share_files)

foreach(program wrenmms mmsloom wrenupdate MmsGlance wrenxls)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${WREN_INSTALL_FOLDER})
  endif()
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/share/ DESTINATION ${WREN_INSTALL_FOLDER})
if(WREN_TRANSLATION_FILES)
  install(FILES ${WREN_TRANSLATION_FILES} DESTINATION ${WREN_INSTALL_FOLDER}/translations)
endif()
