# `cmake --install build --prefix P`: the program as P/bin/brivo, its resources
# (skin, tray icon, licence texts, README) and the library it loads at run time
# (the PDF engine, with its reader process) together in P/lib/brivo, as build/resources holds them, and the
# desktop's launcher and icons. Not P/share/brivo: for one user P is ~/.local,
# and ~/.local/share/brivo is the user's data folder. The program finds
# P/lib/brivo from its own place (src/app/program_paths.h), so the folder is fixed
# whatever GNUInstallDirs would choose (lib64, lib/<triplet>), and the prefix can move.
install(TARGETS brivo RUNTIME DESTINATION bin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/files/ DESTINATION lib/brivo PATTERN .keep EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION lib/brivo)
if(TARGET brivo_licenses)
  install(DIRECTORY ${BRIVO_RESOURCES_DIR}/licenses DESTINATION lib/brivo)
endif()
if(TARGET brivo_pdf_engine)
  install(TARGETS brivo_pdf_engine LIBRARY DESTINATION lib/brivo)
endif()
# The engine's reader process: the library is only loaded there, so the two go together.
if(TARGET brivo_pdf_worker)
  install(TARGETS brivo_pdf_worker RUNTIME DESTINATION lib/brivo)
endif()

# The application menu's launcher and its icons (made by tools/skin/icons.mjs).
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/brivo.desktop DESTINATION share/applications)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/desktop/hicolor DESTINATION share/icons)
