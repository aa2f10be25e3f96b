# Most of a source file's compile time goes into Qt's, the standard library's and the test
# framework's headers and the templates they instantiate, the same in every file. A target's files
# are compiled in bundles of a few (one generated source that includes them), which does that work
# once per bundle. The bundles include their files by paths relative to the bundle, so every
# checkout writes the same bundles and the compiler cache serves them across checkouts. Files of
# one bundle share their anonymous namespaces, so two of them must not give a private name two
# meanings: what two files need alike is written once in a header they share, and a test file,
# whose helpers are many, puts its anonymous namespace inside a namespace named after the file.
# `-DPRAVIK_BUNDLE_SIZE=1` builds every file on its own, to check that each includes what it
# uses. A file with compile options of its own stays out of the bundles.
set(PRAVIK_BUNDLE_SIZE 6 CACHE STRING "Source files compiled together (1: each on its own)")

# GCC warns when a type of a file that is not the one compiled (a coroutine's frame, say) holds a
# type private to that file. In a bundle every file is an included one, and each is still compiled
# once, so the warning says nothing there.
function(pravik_write_bundle path content)
    file(CONFIGURE OUTPUT ${path} CONTENT "${content}")
    set_source_files_properties(${path} PROPERTIES
        COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

function(pravik_bundled_sources out name)
    set(sources ${ARGN})
    if(PRAVIK_BUNDLE_SIZE LESS_EQUAL 1)
        set(${out} ${sources} PARENT_SCOPE)
        return()
    endif()
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/bundles/${name})
    set(result ${sources})
    set(bundle "")
    set(count 0)
    set(index 0)
    foreach(source ${sources})
        get_source_file_property(own_definitions ${source} COMPILE_DEFINITIONS)
        if(NOT source MATCHES "\\.cpp$" OR own_definitions)
            continue()
        endif()
        get_filename_component(absolute ${source} ABSOLUTE)
        file(RELATIVE_PATH relative ${folder} ${absolute})
        string(APPEND bundle "#include \"${relative}\"\n")
        set_source_files_properties(${source} PROPERTIES HEADER_FILE_ONLY ON)
        math(EXPR count "${count} + 1")
        if(count EQUAL PRAVIK_BUNDLE_SIZE)
            pravik_write_bundle(${folder}/bundle_${index}.cpp "${bundle}")
            list(APPEND result ${folder}/bundle_${index}.cpp)
            math(EXPR index "${index} + 1")
            set(bundle "")
            set(count 0)
        endif()
    endforeach()
    if(count GREATER 0)
        pravik_write_bundle(${folder}/bundle_${index}.cpp "${bundle}")
        list(APPEND result ${folder}/bundle_${index}.cpp)
    endif()
    set(${out} ${result} PARENT_SCOPE)
endfunction()
