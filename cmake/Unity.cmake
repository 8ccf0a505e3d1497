# Unity builds by folder: the sources of one folder in one target are
# compiled as one translation unit, so the headers and templates they share are parsed,
# instantiated and instrumented once per folder instead of once per file. Grouping by folder
# (rather than by batches in file-name order) keeps the groups the same however the targets
# are cut, and names defined in a source's anonymous namespace must differ within its folder.
#
# The program's start-up calls into the desktop shell, which the suites do not link: merged
# into its folder's unit it would bring those calls into every suite that uses that folder, so
# it stays a unit of its own.
set(ZARVI_UNITY_ALONE "/src/app/run\\.cpp$")
option(ZARVI_UNITY "Compile the sources of each folder as one translation unit" OFF)

function(zarvi_unity_by_folder dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.cpp$")
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${target_dir})
      if(path MATCHES "${ZARVI_UNITY_ALONE}")
        continue()
      endif()
      get_filename_component(folder ${path} DIRECTORY)
      file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${folder})
      string(MAKE_C_IDENTIFIER "folder_${folder}" group)
      set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    zarvi_unity_by_folder(${subdir})
  endforeach()
endfunction()

# After every folder has declared its targets.
if(ZARVI_UNITY)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zarvi_unity_by_folder ${PROJECT_SOURCE_DIR})
endif()
