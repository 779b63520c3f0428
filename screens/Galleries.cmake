# The gallery of screens that `make screens` draws, and the test that reads their texts, are
# built from the same sources: each screen folder's gallery/ and the libraries they draw with.
function(nimo_galleries target)
  file(GLOB galleries CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/framework/*/gallery/*.cpp
    ${PROJECT_SOURCE_DIR}/app/*/gallery/*.cpp
    ${PROJECT_SOURCE_DIR}/extensions/*/gallery/*.cpp)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/screens/Gallery.cpp ${PROJECT_SOURCE_DIR}/screens/Gallery.h
    ${galleries})
  target_link_libraries(${target} PRIVATE pantry platform Qt6::Widgets Qt6::DBus)
  # Screens of the app's parts that are built as libraries of their own, and the app's own
  # screens, drawn with the shell.
  foreach(part IN ITEMS nimo-preferences nimo-share-core nimo-library nimo-browser nimo-planning nimo-filescreens
                        nimo-cooking nimo-scanner nimo-shell)
    if(TARGET ${part})
      target_link_libraries(${target} PRIVATE ${part})
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
