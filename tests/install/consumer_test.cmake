# Installs the build into a temporary prefix, configures and builds the outside program in
# tests/install/consumer against the installed package, runs it and checks its output; then
# does the same with the engine built as a shared library (a separate, unoptimized build of
# the library alone). Called by ctest with BUILD_DIR, SOURCE_DIR, CXX, BUILD_TYPE and SANITIZE
# (the sanitizers the build was made with, if any) set.
set(work ${BUILD_DIR}/install-test)
set(prefix ${work}/prefix)

file(REMOVE_RECURSE ${work})

function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(f bin/quilvaron-gen bin/quilvaron-render bin/quilvaron-check bin/quilvaron-lsp include/quilvaron/template.h
          share/doc/quilvaron/templates.md share/doc/quilvaron/LICENSE share/man/man1/quilvaron-gen.1
          share/man/man7/quilvaron-templates.7 share/quilvaron/editors/vscode/package.json)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/*)
if(NOT headers STREQUAL "quilvaron/template.h")
  message(FATAL_ERROR "installed headers beyond the public one: ${headers}")
endif()

# Every global symbol the archive defines lives inside the quilvaron namespace (or is the
# standard library's, instantiated for it), so none can clash with a consumer's own. Read from
# the mangled names: a name of the quilvaron namespace carries "9quilvaron", one of the
# standard library "St" (or one of its short forms) or "9__gnu_cxx" right after its prefix.
find_program(NM nm)
if(NM)
  file(GLOB archive ${prefix}/lib*/libquilvaron_template.a)
  step(${NM} --defined-only --extern-only ${archive})
  string(REPLACE "\n" ";" lines "${step_output}")
  foreach(line ${lines})
    if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] ([^ ]+)$")
      continue()
    endif()
    set(symbol "${CMAKE_MATCH_1}")
    if(NOT symbol MATCHES "9quilvaron" AND
       NOT symbol MATCHES "^_Z(N|T[VIS]|GV|Z|ZN|GVZN)?[KVRO]*(St|Sa|Sb|Ss|Si|So|Sd|9__gnu_cxx)" AND
       NOT symbol MATCHES "^(_Z(nw|na|dl|da)|DW\\.ref\\.|__clang_call_terminate$)")
      execute_process(COMMAND c++filt ${symbol} OUTPUT_VARIABLE readable OUTPUT_STRIP_TRAILING_WHITESPACE)
      message(FATAL_ERROR "the archive defines a symbol outside the quilvaron namespace: ${symbol} (${readable})")
    endif()
  endforeach()
endif()

function(consumer prefix_dir build_dir)
  step(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${build_dir} -DCMAKE_PREFIX_PATH=${prefix_dir}
       -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
  step(${CMAKE_COMMAND} --build ${build_dir})
  step(${build_dir}/consumer)
  set(step_output "${step_output}" PARENT_SCOPE)
endfunction()
consumer(${prefix} ${work}/build)
set(want [=[1:1 2:two 3:<no value> n+x+|m+x+|3
template: bad:1:7: executing "bad" at <.name.deeper>: can't evaluate field deeper in type json
bad:1:7 [bad] <.name.deeper> can't evaluate field deeper in type json
version 1.0.0
]=])
if(NOT step_output STREQUAL want)
  message(FATAL_ERROR "consumer printed:\n${step_output}\nwanted:\n${want}")
endif()

# The same program built with the compiler alone, from what pkg-config says of the package.
# The README's embedding example, built the same way and run beside the template it shows;
# it prints what the README says it prints.
file(READ ${SOURCE_DIR}/README.md readme)
function(readme_block fence out)
  string(FIND "${readme}" "\n${fence}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README has no ${fence} block")
  endif()
  string(LENGTH "\n${fence}\n" skip)
  math(EXPR at "${at} + ${skip}")
  string(SUBSTRING "${readme}" ${at} -1 rest)
  string(FIND "${rest}" "\n```\n" end)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${rest}" 0 ${end} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()
readme_block("```cpp" example_source)
readme_block("```tmpl" example_template)
string(FIND "${readme}" "it prints\n" printed_at)
string(SUBSTRING "${readme}" ${printed_at} -1 readme)
readme_block("```text" example_output)
file(WRITE ${work}/readme/main.cpp "${example_source}")
file(WRITE ${work}/readme/list.tmpl "${example_template}")
file(COPY ${SOURCE_DIR}/tests/install/consumer/CMakeLists.txt DESTINATION ${work}/readme)
step(${CMAKE_COMMAND} -S ${work}/readme -B ${work}/readme/build -DCMAKE_PREFIX_PATH=${prefix}
     -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
step(${CMAKE_COMMAND} --build ${work}/readme/build)
execute_process(COMMAND ${work}/readme/build/consumer WORKING_DIRECTORY ${work}/readme
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL example_output)
  message(FATAL_ERROR "the README's example exited ${rc} and printed:\n${out}${err}\nthe README says:\n${example_output}")
endif()

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig:${prefix}/lib64/pkgconfig)
  step(${PKG_CONFIG} --cflags --libs quilvaron)
  separate_arguments(flags UNIX_COMMAND "${step_output}")
  if(SANITIZE)  # an instrumented library needs the sanitizers' runtime
    list(APPEND flags -fsanitize=${SANITIZE})
  endif()
  step(${CXX} ${SOURCE_DIR}/tests/install/consumer/main.cpp -o ${work}/consumer-pc ${flags})
  step(${work}/consumer-pc)
  if(NOT step_output STREQUAL want)
    message(FATAL_ERROR "consumer built with pkg-config printed:\n${step_output}")
  endif()
endif()

# The engine as a shared library: only the library is built and installed.
set(shared ${work}/shared-prefix)
step(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${work}/shared-build -DCMAKE_CXX_COMPILER=${CXX} -DBUILD_SHARED_LIBS=ON
     -DQUILVARON_TOOLS=OFF -DQUILVARON_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0)
step(${CMAKE_COMMAND} --build ${work}/shared-build -j2)
step(${CMAKE_COMMAND} --install ${work}/shared-build --prefix ${shared})
file(GLOB shared_libs ${shared}/lib*/libquilvaron_template.so*)
file(GLOB static_libs ${shared}/lib*/libquilvaron_template.a)
if(NOT shared_libs OR static_libs)
  message(FATAL_ERROR "the shared build installed: ${shared_libs} ${static_libs}")
endif()
set(BUILD_TYPE Debug)
consumer(${shared} ${work}/shared-consumer)
if(NOT step_output STREQUAL want)
  message(FATAL_ERROR "consumer of the shared library printed:\n${step_output}\nwanted:\n${want}")
endif()
file(REMOVE_RECURSE ${work})

