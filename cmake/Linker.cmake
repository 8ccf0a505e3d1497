# lld links the suites' executables, each carrying the whole core (and in the sanitizer builds
# its instrumentation), several times faster than the default ld.bfd. Used where the compiler
# takes it; -DZARVI_LLD=OFF keeps the default linker.
option(ZARVI_LLD "Link with lld where the compiler supports it" ON)
if(ZARVI_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld ZARVI_HAVE_LLD)
  if(ZARVI_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
