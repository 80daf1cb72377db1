# The Windows packages of one build, made from its installed tree:
#
#   OUT_DIR/vysetcnf-VERSION-windows-ARCH.zip        the commands, the DLL, the
#       import library, the .def file, the header, the CMake package and the
#       README, the binaries stripped, each with a .gnu_debuglink
#   OUT_DIR/vysetcnf-VERSION-windows-ARCH-debug.zip  their debug information,
#       bin/NAME.debug, beside the binaries when both are unpacked in one place
#   OUT_DIR/vysetcnf-VERSION-windows-ARCH.msi        the same tree as the ZIP,
#       installed into Program Files\vysetcnf (packaging/windows/vysetcnf.wxs)
#
# cmake -DBUILD_DIR=... -DOUT_DIR=... -DVERSION=... -DARCH=x86_64|i686
#       -DOBJCOPY=... -DWIXL=... -DWXS=.../vysetcnf.wxs [-DWHAT=zip;msi]
#       [-DSTAGE=tree] [-DWORK_DIR=...] -P packages.cmake
#
# WHAT names the packages to make (both kinds by default).  STAGE, when
# given, is a tree already stripped (the stage/NAME folder of an earlier run),
# packed as it is: no install, no split; the ZIP of the debug files is then
# not made.  Every file is installed from the build by the components command,
# runtime and dev; the commands, the DLL, the header and the README must be
# among them.  The stripped tree, the debug files and the MSI's file list
# are made in WORK_DIR (OUT_DIR/work-ARCH by default).
cmake_minimum_required(VERSION 3.25)

foreach(v BUILD_DIR OUT_DIR VERSION ARCH)
  if(NOT DEFINED ${v} OR "${${v}}" STREQUAL "")
    message(FATAL_ERROR "packages.cmake: -D${v}=... is missing")
  endif()
endforeach()
if(NOT DEFINED WHAT)
  set(WHAT zip msi)
endif()
if(ARCH STREQUAL "x86_64")
  set(msi_arch x64)
elseif(ARCH STREQUAL "i686")
  set(msi_arch x86)
else()
  message(FATAL_ERROR "packages.cmake: no Windows installer for the processor ${ARCH}")
endif()

set(name vysetcnf-${VERSION}-windows-${ARCH})
if(NOT DEFINED WORK_DIR OR WORK_DIR STREQUAL "")
  set(WORK_DIR ${OUT_DIR}/work-${ARCH})
endif()
set(work ${WORK_DIR})

# One date for the binaries' PE time stamps, which objcopy would otherwise
# set to the time it runs, and for the archives' entries, so that the same
# build gives the same binaries and debug files (and debug links):
# SOURCE_DATE_EPOCH's, or the first day of 2026.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} 1767225600)
endif()
string(TIMESTAMP mtime "%Y-%m-%d %H:%M:%S UTC" UTC)
file(MAKE_DIRECTORY ${OUT_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "packages.cmake: failed (${status}): ${line}\n${out}")
  endif()
endfunction()

# zip(ARCHIVE DIR): the files under DIR/name as name/..., in a fixed order
# and with the one date.
function(zip archive dir)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/${name}/*)
  list(SORT files)
  file(REMOVE ${archive})
  run(${CMAKE_COMMAND} -E chdir ${dir}
      ${CMAKE_COMMAND} -E tar cf ${archive} --format=zip "--mtime=${mtime}" -- ${files})
  message(STATUS "Made ${archive}")
endfunction()

if(DEFINED STAGE AND NOT STAGE STREQUAL "")
  set(tree ${STAGE})
else()
  if(NOT OBJCOPY)
    message(FATAL_ERROR "packages.cmake: -DOBJCOPY=... (the toolchain's objcopy) is missing")
  endif()
  set(tree ${work}/stage/${name})
  set(debug_tree ${work}/debug/${name})
  file(REMOVE_RECURSE ${work}/stage ${work}/debug)
  foreach(component command runtime dev)
    run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${tree} --component ${component})
  endforeach()
  foreach(f bin/vysetcnf.exe bin/vygetcnf.exe bin/libvysetcnfcom.dll include/vysetcnf.h README.md)
    if(NOT EXISTS ${tree}/${f})
      message(FATAL_ERROR "packages.cmake: ${BUILD_DIR} installs no ${f}: "
                          "is it built, with an install rule in a component command, runtime or dev?")
    endif()
  endforeach()

  # As Debian splits its packages' debug information into -dbgsym: the
  # debug sections go to NAME.debug, the binary is stripped (a DLL of what
  # relocation does not need) and names its debug file in a .gnu_debuglink
  # section, with the file's CRC, where gdb looks for it.
  file(GLOB_RECURSE binaries LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/*.exe ${tree}/*.dll)
  foreach(rel ${binaries})
    get_filename_component(dir ${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${debug_tree}/${dir})
    set(debug ${debug_tree}/${rel}.debug)
    if(rel MATCHES "\\.dll$")
      set(strip --strip-unneeded)
    else()
      set(strip --strip-all)
    endif()
    run(${OBJCOPY} --only-keep-debug ${tree}/${rel} ${debug})
    run(${OBJCOPY} ${strip} --add-gnu-debuglink=${debug} ${tree}/${rel})
  endforeach()
endif()

if("zip" IN_LIST WHAT)
  get_filename_component(parent ${tree} DIRECTORY)
  get_filename_component(base ${tree} NAME)
  if(NOT base STREQUAL name)
    message(FATAL_ERROR "packages.cmake: the tree to pack must be a folder named ${name}")
  endif()
  zip(${OUT_DIR}/${name}.zip ${parent})
  if(DEFINED debug_tree)
    zip(${OUT_DIR}/${name}-debug.zip ${work}/debug)
  endif()
endif()

if("msi" IN_LIST WHAT)
  if(NOT WIXL)
    message(FATAL_ERROR "packages.cmake: wixl, which makes the MSI, is not installed: "
                        "install the Debian package wixl (scripts/deps windows), then configure again")
  endif()
  if(NOT WXS)
    message(FATAL_ERROR "packages.cmake: -DWXS=.../vysetcnf.wxs is missing")
  endif()
  # The tree's folders under INSTALLDIR and a component for each file.  A
  # component's GUID follows from the processor and the file's place, so
  # that it stays the same from one version to the next.
  set(guid_namespace 6D0C5E2A-4B53-4F0E-9E61-2F6A7B1D3C58)
  if(msi_arch STREQUAL "x64")
    set(win64 yes)
  else()
    set(win64 no)
  endif()
  # wixl takes a file's source relative to where it runs (it refuses an
  # absolute one), so it runs in the work folder.
  file(RELATIVE_PATH source ${work} ${tree})
  set(xml "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n")
  string(APPEND xml "<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\n  <Fragment>\n")
  set(refs "")
  function(add_folder rel indent)
    if(rel STREQUAL "")
      set(abs ${tree})
    else()
      set(abs ${tree}/${rel})
    endif()
    file(GLOB entries RELATIVE ${abs} ${abs}/*)
    list(SORT entries)
    foreach(e ${entries})
      if(rel STREQUAL "")
        set(r ${e})
      else()
        set(r ${rel}/${e})
      endif()
      string(MAKE_C_IDENTIFIER "${r}" id)
      if(IS_DIRECTORY ${abs}/${e})
        if(r STREQUAL "bin")
          set(dir_id BINDIR)
        else()
          set(dir_id d_${id})
        endif()
        string(APPEND xml "${indent}<Directory Id=\"${dir_id}\" Name=\"${e}\">\n")
        add_folder(${r} "${indent}  ")
        string(APPEND xml "${indent}</Directory>\n")
      else()
        string(UUID guid NAMESPACE ${guid_namespace} NAME "${ARCH}/${r}" TYPE SHA1 UPPER)
        string(APPEND xml "${indent}<Component Id=\"c_${id}\" Guid=\"${guid}\" Win64=\"${win64}\">\n"
                          "${indent}  <File Id=\"f_${id}\" Name=\"${e}\" KeyPath=\"yes\""
                          " Source=\"${source}/${r}\"/>\n${indent}</Component>\n")
        string(APPEND refs "      <ComponentRef Id=\"c_${id}\"/>\n")
      endif()
    endforeach()
    set(xml "${xml}" PARENT_SCOPE)
    set(refs "${refs}" PARENT_SCOPE)
  endfunction()
  string(APPEND xml "    <DirectoryRef Id=\"INSTALLDIR\">\n")
  add_folder("" "      ")
  string(APPEND xml "    </DirectoryRef>\n    <ComponentGroup Id=\"Files\">\n${refs}"
                    "    </ComponentGroup>\n  </Fragment>\n</Wix>\n")
  file(MAKE_DIRECTORY ${work})
  file(WRITE ${work}/files.wxs "${xml}")

  set(msi ${OUT_DIR}/${name}.msi)
  file(REMOVE ${msi})
  run(${CMAKE_COMMAND} -E chdir ${work}
      ${WIXL} -a ${msi_arch} -D Version=${VERSION} -D Arch=${msi_arch} -o ${msi} ${WXS} files.wxs)

  # wixl knows no Environment element, so the PATH entry is added to the
  # database as WiX would write it: "=-*PATH" sets the system (*) variable
  # on install and removes (-) what it set on uninstall; "[~];" appends the
  # value to what is there.  WriteEnvironmentStrings and
  # RemoveEnvironmentStrings run where WiX puts them.
  get_filename_component(msibuild ${WIXL} DIRECTORY)
  find_program(MSIBUILD msibuild HINTS ${msibuild})
  if(NOT MSIBUILD)
    message(FATAL_ERROR "packages.cmake: msibuild, which completes the MSI, is not installed: "
                        "install the Debian package msitools (scripts/deps windows)")
  endif()
  file(WRITE ${work}/Environment.idt
       "Environment\tName\tValue\tComponent_\ns72\tl255\tL255\ts72\nEnvironment\tEnvironment\n"
       "PATH\t=-*PATH\t[~];[BINDIR]\tSystemPath\n")
  run(${CMAKE_COMMAND} -E chdir ${work} ${MSIBUILD} ${msi} -i Environment.idt)
  run(${MSIBUILD} ${msi} -q
      "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)")
  run(${MSIBUILD} ${msi} -q
      "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)")
  message(STATUS "Made ${msi}")
endif()
