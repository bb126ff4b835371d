# The program's full version, the one shown by `kvq --version`, the About box
# and the Debian package: the project version, and when built from a git
# checkout "+git<commits>.g<hash>" (".dirty" with changes not committed), so
# that every commit gives a newer Debian version.
#   kvq_full_version(<out-var> <project version> <source dir>)
# Also sets <out-var>_NUMBER (the commit count) and <out-var>_ID (what
# `git describe` names the checkout), both empty outside a checkout.
function(kvq_full_version out base src)
  set(full "${base}")
  set(number "")
  set(id "")
  find_program(KVQ_GIT git)
  if(KVQ_GIT AND EXISTS "${src}/.git")
    execute_process(COMMAND ${KVQ_GIT} -C ${src} rev-list --count HEAD OUTPUT_VARIABLE number
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed1)
    execute_process(COMMAND ${KVQ_GIT} -C ${src} rev-parse --short=7 HEAD OUTPUT_VARIABLE hash
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed2)
    execute_process(COMMAND ${KVQ_GIT} -C ${src} describe --always --dirty OUTPUT_VARIABLE id
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed3)
    if(failed1 OR failed2 OR failed3 OR number STREQUAL "" OR hash STREQUAL "")
      set(number "")
      set(id "")
    else()
      set(full "${base}+git${number}.g${hash}")
      if(id MATCHES "-dirty$")
        set(full "${full}.dirty")
      endif()
    endif()
  endif()
  set(${out} "${full}" PARENT_SCOPE)
  set(${out}_NUMBER "${number}" PARENT_SCOPE)
  set(${out}_ID "${id}" PARENT_SCOPE)
endfunction()
