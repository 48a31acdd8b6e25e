# POCO for morvik. The event run starts a whole process per USB event, and most of its start-up
# with Debian's shared POCO is the dynamic loader binding symbols. So by default POCO Foundation,
# XML, JSON, Util and Net are built once as static, position-independent libraries from Debian's
# source package of the installed libpoco-dev (Debian's patches applied), and reused by every
# later configure and every build folder on the machine: they are kept in a machine-wide cache
# (cmake/poco-cache.sh: MORVIK_POCO_CACHE, default /var/cache/morvik/poco), in a folder named
# after the key of the build (source version, flags, compiler), or in MORVIK_POCO_ROOT when that
# is given. Their dependencies pcre, zlib and expat come static from Debian's -dev packages.
#
# MORVIK_POCO selects: AUTO (static where the source package can be had, else Debian's shared
# POCO, said in one line), STATIC (static or fail), SHARED (Debian's shared POCO).
#
# Defines the targets Poco::Foundation, Poco::XML, Poco::JSON, Poco::Util, Poco::Net and sets
# MORVIK_POCO_STATIC to ON or OFF.

set(MORVIK_POCO AUTO CACHE STRING "POCO to link: AUTO, STATIC or SHARED")
set_property(CACHE MORVIK_POCO PROPERTY STRINGS AUTO STATIC SHARED)
set(MORVIK_POCO_COMPONENTS Foundation XML JSON Util Net)
set(MORVIK_POCO_ROOT "" CACHE PATH
    "Folder of the static POCO (empty: a folder of the machine-wide cache named after its key)")
set(MORVIK_POCO_CACHE "" CACHE PATH
    "The machine-wide POCO cache (empty: the MORVIK_POCO_CACHE environment variable, else /var/cache/morvik/poco)")

# Static archives of POCO's own dependencies, as Debian's shared POCO links them: pcre (8), zlib
# and expat, from their Debian -dev packages.
foreach(name pcre z expat)
  find_library(MORVIK_STATIC_${name} NAMES lib${name}.a)
endforeach()

# POCO's configure arguments for a static, position-independent build of the five components.
# Extra arguments are appended (a toolchain, for instance).
function(morvik_poco_arguments out)
  set(flags "-O2 -fstack-protector-strong -fstack-clash-protection -D_FORTIFY_SOURCE=2 -ffunction-sections -fdata-sections")
  set(arguments
    -DCMAKE_BUILD_TYPE=None "-DCMAKE_C_FLAGS=${flags}" "-DCMAKE_CXX_FLAGS=${flags}"
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DPOCO_UNBUNDLED=ON
    -DENABLE_TESTS=OFF -DCMAKE_INSTALL_LIBDIR=lib)
  foreach(component FOUNDATION XML JSON UTIL NET)
    list(APPEND arguments -DENABLE_${component}=ON)
  endforeach()
  foreach(component ENCODINGS MONGODB DATA DATA_SQLITE DATA_MYSQL DATA_POSTGRESQL DATA_ODBC
                    REDIS ZIP PAGECOMPILER PAGECOMPILER_FILE2PAGE ACTIVERECORD
                    ACTIVERECORD_COMPILER NETSSL CRYPTO JWT)
    list(APPEND arguments -DENABLE_${component}=OFF)
  endforeach()
  set(${out} ${arguments} ${ARGN} PARENT_SCOPE)
endfunction()

# Configures, builds and installs the fetched POCO tree <source> with <arguments> (a list) into
# <install>, in the build folder <build>; each step logs to <build>.<step>.log. Sets <result> to
# an empty text on success, else to a one-line reason.
function(morvik_build_poco source build install arguments result)
  cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
  file(REMOVE_RECURSE ${build} ${install})
  set(configure -S ${source} -B ${build} -DCMAKE_INSTALL_PREFIX=${install} ${arguments})
  set(compile --build ${build} --parallel ${jobs})
  set(deploy --install ${build})
  # POCO is compiled by the project's compiler, which the cache's key names.
  set(configure -E env CXX=${CMAKE_CXX_COMPILER} ${CMAKE_COMMAND} ${configure})
  foreach(step configure compile deploy)
    execute_process(COMMAND ${CMAKE_COMMAND} ${${step}} OUTPUT_FILE ${build}.${step}.log
                    ERROR_FILE ${build}.${step}.log RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      set(${result} "POCO's ${step} step failed (see ${build}.${step}.log)" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  # Debian's patches leave the pcre finder out of the installation; the package's own
  # configuration looks for it beside itself.
  file(COPY ${source}/cmake/FindPCRE.cmake DESTINATION ${install}/lib/cmake/Poco)
  set(${result} "" PARENT_SCOPE)
endfunction()

# Sets <root> to the folder of the static POCO built with <key>: MORVIK_POCO_ROOT when given,
# else the cache's folder for the key. Sets <result> to an empty text, or to a one-line reason
# why there is none.
function(morvik_poco_root key root result)
  set(${result} "" PARENT_SCOPE)
  if(MORVIK_POCO_ROOT)
    set(${root} ${MORVIK_POCO_ROOT} PARENT_SCOPE)
    return()
  endif()
  set(environment "")
  if(MORVIK_POCO_CACHE)
    set(environment ${CMAKE_COMMAND} -E env MORVIK_POCO_CACHE=${MORVIK_POCO_CACHE})
  endif()
  execute_process(
    COMMAND ${environment} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/poco-cache.sh linux "${key}"
    OUTPUT_VARIABLE folder ERROR_VARIABLE reason RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    set(${result} "${reason}" PARENT_SCOPE)
  endif()
  set(${root} ${folder} PARENT_SCOPE)
endfunction()

# Makes the static POCO available and sets MORVIK_POCO_INSTALL to its installation. Sets
# <result> to an empty text when it is installed, else to a one-line reason why not.
function(morvik_provide_static_poco result)
  execute_process(
    COMMAND dpkg-query -W -f=\${source:Package}\t\${source:Version} libpoco-dev
    OUTPUT_VARIABLE installed RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT installed MATCHES "^([^\t]+)\t(.+)$")
    set(${result} "libpoco-dev is not installed" PARENT_SCOPE)
    return()
  endif()
  set(package ${CMAKE_MATCH_1})
  set(version ${CMAKE_MATCH_2})
  if(NOT MORVIK_STATIC_pcre OR NOT MORVIK_STATIC_z OR NOT MORVIK_STATIC_expat)
    set(${result} "no static pcre, zlib or expat library (libpcre3-dev, zlib1g-dev, libexpat1-dev)"
        PARENT_SCOPE)
    return()
  endif()

  morvik_poco_arguments(arguments
    -DPCRE_LIBRARY=${MORVIK_STATIC_pcre} -DZLIB_LIBRARY=${MORVIK_STATIC_z}
    -DEXPAT_LIBRARY=${MORVIK_STATIC_expat})
  # The installation is reused while it was made from the same source in the same way. The
  # cache's folder is named after the key and the compiler itself.
  set(key "${package}=${version} ${CMAKE_CXX_COMPILER_VERSION} ${arguments}")
  morvik_poco_root("${key} ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER}" root failure)
  if(failure)
    set(${result} "${failure}" PARENT_SCOPE)
    return()
  endif()
  # Build folders that share the root may be configured at the same time, on the whole machine.
  file(MAKE_DIRECTORY ${root})
  file(LOCK ${root} DIRECTORY GUARD FUNCTION TIMEOUT 1800)
  set(install ${root}/install)
  set(MORVIK_POCO_INSTALL ${install} PARENT_SCOPE)
  set(stamp ${install}/.built)
  if(EXISTS ${stamp})
    file(READ ${stamp} built)
    if(built STREQUAL key)
      set(${result} "" PARENT_SCOPE)
      return()
    endif()
  endif()
  # A source package that could not be had is not asked for again by every configure of this
  # build folder.
  set(unavailable ${CMAKE_BINARY_DIR}/poco-unavailable)
  if(EXISTS ${unavailable})
    file(READ ${unavailable} reason)
    string(FIND "${reason}" "${package} ${version}: " at)
    if(at EQUAL 0)
      string(STRIP "${reason}" reason)
      set(${result} "${reason}" PARENT_SCOPE)
      return()
    endif()
  endif()

  string(TIMESTAMP started "%s")
  execute_process(
    COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian-source.sh ${package} ${version}
            ${root}/source
    ERROR_VARIABLE reason RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    string(STRIP "${reason}" reason)
    string(REGEX REPLACE "\n.*" "" reason "${reason}")
    if(reason STREQUAL "")
      set(reason "${package} ${version}: the source package could not be fetched")
    endif()
    file(WRITE ${unavailable} "${reason}\n")
    set(${result} "${reason}" PARENT_SCOPE)
    return()
  endif()

  message(NOTICE "POCO: building Debian's ${package} ${version} as static libraries, once")
  morvik_build_poco(${root}/source/tree ${root}/build ${install} "${arguments}" failure)
  if(failure)
    set(${result} "${failure}" PARENT_SCOPE)
    return()
  endif()
  # POCO's build tree is only needed to make the installation.
  file(REMOVE_RECURSE ${root}/build)
  file(WRITE ${stamp} "${key}")
  string(TIMESTAMP finished "%s")
  math(EXPR seconds "${finished} - ${started}")
  message(NOTICE "POCO: static libraries ready in ${install} (${seconds} s)")
  set(${result} "" PARENT_SCOPE)
endfunction()

set(MORVIK_POCO_STATIC OFF)
if(NOT MORVIK_POCO STREQUAL SHARED)
  morvik_provide_static_poco(MORVIK_POCO_UNAVAILABLE)
  if(NOT MORVIK_POCO_UNAVAILABLE)
    set(MORVIK_POCO_STATIC ON)
  elseif(MORVIK_POCO STREQUAL STATIC)
    message(FATAL_ERROR "POCO: ${MORVIK_POCO_UNAVAILABLE}")
  else()
    message(NOTICE "POCO: ${MORVIK_POCO_UNAVAILABLE}; linking Debian's shared POCO instead")
  endif()
endif()

if(MORVIK_POCO_STATIC)
  # The package's configuration finds its dependencies through these: the static archives.
  set(PCRE_LIBRARY ${MORVIK_STATIC_pcre})
  set(ZLIB_LIBRARY ${MORVIK_STATIC_z})
  set(EXPAT_LIBRARY ${MORVIK_STATIC_expat})
  find_package(Poco REQUIRED CONFIG COMPONENTS ${MORVIK_POCO_COMPONENTS}
               PATHS ${MORVIK_POCO_INSTALL} NO_DEFAULT_PATH)
else()
  find_package(Poco REQUIRED COMPONENTS ${MORVIK_POCO_COMPONENTS})
endif()
