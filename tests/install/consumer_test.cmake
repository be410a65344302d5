# Installs the build into a temporary prefix, runs the installed programs, configures and
# builds the outside program in tests/install/consumer and the two documented examples (the
# README's and docs/embedding.md's) against the installed package, runs them and checks
# their output; then does the same with the engine built as a shared library (a separate,
# unoptimized build of the library and the programs), whose exports are the public API
# alone. Called by ctest with BUILD_DIR, SOURCE_DIR, CXX, BUILD_TYPE and SANITIZE (the
# sanitizers the build was made with, if any) set.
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
          share/doc/quilvaron/templates.md share/doc/quilvaron/embedding.md share/doc/quilvaron/LICENSE share/man/man1/quilvaron-gen.1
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

# The installed programs start (their libraries are found) and work.
function(programs prefix_dir)
  file(WRITE ${work}/hello.tmpl "hello {{.}}")
  file(WRITE ${work}/hello.json "\"you\"")
  step(${prefix_dir}/bin/quilvaron-render -data ${work}/hello.json ${work}/hello.tmpl)
  if(NOT step_output STREQUAL "hello you")
    message(FATAL_ERROR "installed quilvaron-render printed: ${step_output}")
  endif()
  step(${prefix_dir}/bin/quilvaron-check ${work}/hello.tmpl)
  foreach(program quilvaron-gen quilvaron-lsp)
    execute_process(COMMAND ${prefix_dir}/bin/${program} --no-such-option RESULT_VARIABLE rc OUTPUT_VARIABLE out
                    ERROR_VARIABLE err)
    if(rc EQUAL 127 OR err MATCHES "error while loading shared libraries")
      message(FATAL_ERROR "installed ${program} does not start: ${err}")
    endif()
  endforeach()
endfunction()

function(consumer prefix_dir build_dir)
  step(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${build_dir} -DCMAKE_PREFIX_PATH=${prefix_dir}
       -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
  step(${CMAKE_COMMAND} --build ${build_dir})
  step(${build_dir}/consumer)
  set(step_output "${step_output}" PARENT_SCOPE)
endfunction()
set(want [=[1:1 2:two 3:<no value> n+x+|m+x+|3
template: bad:1:7: executing "bad" at <.name.deeper>: can't evaluate field deeper in type json
bad:1:8 [bad] <.name.deeper> can't evaluate field deeper in type json
version 1.0.0
]=])

# A documented example: the first C++ block of a page, beside the first template block (as
# list.tmpl, when there is one), built against an install and run; it prints the text block
# that follows "it prints" or "which prints".
function(doc_block text fence out)
  string(FIND "${text}" "\n${fence}\n" at)
  if(at EQUAL -1)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(LENGTH "\n${fence}\n" skip)
  math(EXPR at "${at} + ${skip}")
  string(SUBSTRING "${text}" ${at} -1 rest)
  string(FIND "${rest}" "\n```\n" end)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${rest}" 0 ${end} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()
function(doc_example doc from prefix_dir dir)
  file(READ ${SOURCE_DIR}/${doc} text)
  string(FIND "${text}" "${from}" start)
  string(SUBSTRING "${text}" ${start} -1 text)
  doc_block("${text}" "```cpp" source)
  doc_block("${text}" "```tmpl" template)
  string(REGEX MATCH "[a-z]+ prints\n\n```text\n" printed "${text}")
  string(FIND "${text}" "${printed}" printed_at)
  string(SUBSTRING "${text}" ${printed_at} -1 text)
  doc_block("${text}" "```text" output)
  if(NOT source OR NOT output)
    message(FATAL_ERROR "${doc} has no example after \"${from}\"")
  endif()
  file(WRITE ${dir}/main.cpp "${source}")
  if(template)
    file(WRITE ${dir}/list.tmpl "${template}")
  endif()
  file(COPY ${SOURCE_DIR}/tests/install/consumer/CMakeLists.txt DESTINATION ${dir})
  step(${CMAKE_COMMAND} -S ${dir} -B ${dir}/build -DCMAKE_PREFIX_PATH=${prefix_dir}
       -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
  step(${CMAKE_COMMAND} --build ${dir}/build)
  execute_process(COMMAND ${dir}/build/consumer WORKING_DIRECTORY ${dir}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL output)
    message(FATAL_ERROR "the example of ${doc} exited ${rc} and printed:\n${out}${err}\nthe page says:\n${output}")
  endif()
endfunction()

# Everything a consumer meets in one install: the programs, the outside program, the two
# examples.
function(check_install prefix_dir name)
  programs(${prefix_dir})
  consumer(${prefix_dir} ${work}/${name}-consumer)
  if(NOT step_output STREQUAL want)
    message(FATAL_ERROR "consumer of the ${name} install printed:\n${step_output}\nwanted:\n${want}")
  endif()
  doc_example(README.md "## Embedding the engine" ${prefix_dir} ${work}/${name}-readme)
  doc_example(docs/embedding.md "**Types of your own.**" ${prefix_dir} ${work}/${name}-struct)
endfunction()
check_install(${prefix} static)

# The same program built with the compiler alone, from what pkg-config says of the package;
# the package names no standard, the consumer's own (C++20 or later) stands.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig:${prefix}/lib64/pkgconfig)
  step(${PKG_CONFIG} --cflags --libs quilvaron)
  if(step_output MATCHES "-std=")
    message(FATAL_ERROR "the package sets a C++ standard: ${step_output}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${step_output}")
  if(SANITIZE)  # an instrumented library needs the sanitizers' runtime
    list(APPEND flags -fsanitize=${SANITIZE})
  endif()
  step(${CXX} -std=c++20 ${SOURCE_DIR}/tests/install/consumer/main.cpp -o ${work}/consumer-pc ${flags})
  step(${work}/consumer-pc)
  if(NOT step_output STREQUAL want)
    message(FATAL_ERROR "consumer built with pkg-config printed:\n${step_output}")
  endif()
endif()

# The engine as a shared library, with the programs that use it (the tests need the static
# engine's internals and are left out).
set(shared ${work}/shared-prefix)
step(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${work}/shared-build -DCMAKE_CXX_COMPILER=${CXX} -DBUILD_SHARED_LIBS=ON
     -DQUILVARON_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0)
step(${CMAKE_COMMAND} --build ${work}/shared-build -j2)
step(${CMAKE_COMMAND} --install ${work}/shared-build --prefix ${shared})
file(GLOB shared_libs ${shared}/lib*/libquilvaron_template.so*)
file(GLOB static_libs ${shared}/lib*/libquilvaron_template.a)
if(NOT shared_libs OR static_libs)
  message(FATAL_ERROR "the shared build installed: ${shared_libs} ${static_libs}")
endif()

# The shared library exports the public API alone: every dynamic symbol it defines, read
# back in C++ form, is something of the namespace quilvaron (or its vtable or type
# information) outside the engine's own namespaces.
if(NM)
  file(GLOB library ${shared}/lib*/libquilvaron_template.so.*.*.*)
  step(${NM} -D --defined-only -C ${library})
  string(REPLACE "\n" ";" lines "${step_output}")
  set(exported 0)
  foreach(line ${lines})
    if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] (.+)$")
      continue()
    endif()
    set(symbol "${CMAKE_MATCH_1}")
    if(symbol MATCHES "quilvaron::(tmpl|json|util|unicode|detail)::" OR
       NOT symbol MATCHES "^((typeinfo|typeinfo name|vtable) for )?quilvaron::")
      message(FATAL_ERROR "the shared library exports what is not public API: ${symbol}")
    endif()
    math(EXPR exported "${exported} + 1")
  endforeach()
  if(exported LESS 50)
    message(FATAL_ERROR "the shared library exports only ${exported} symbols:\n${step_output}")
  endif()
endif()

set(BUILD_TYPE Debug)
check_install(${shared} shared)
file(REMOVE_RECURSE ${work})
